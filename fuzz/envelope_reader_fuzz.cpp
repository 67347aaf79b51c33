// Arbitrary bytes for the envelope reader, three ways: as a whole carrier
// message, as the data of an entry of a real session, and as the wrapped key
// of an announcement. Nothing may crash; what does not decrypt is dropped.
#include "keldo/ext/openssl/crypto/evp_decryptor.h"
#include "keldo/ext/openssl/crypto/evp_seal_session.h"
#include "keldo/pb/container/v1/encryption/Encryption.pb.h"
#include "keldo/util/rsa_key_pair.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

namespace
{
namespace pbc = keldo::pb::container::v1;
namespace pbe = keldo::pb::container::v1::encryption;
using keldo::ext::openssl::crypto::Evp_decryptor;

// Holds one key pair, the iv and wrapped key of one seal made with it, and a decryptor given the
// matching private key, so a carrier built from iv and ek announces a session this decryptor can
// unwrap.
struct Session
{
    Session()
    {
        const auto keys = keldo::util::generate_rsa_key_pair();
        keldo::ext::openssl::crypto::Evp_seal_session seal(keys.first->pem);
        iv = seal.iv();
        ek = seal.encrypted_key();
        decryptor.set_setting("algorithm", "evp");
        decryptor.set_setting("private-key", keys.second->pem);
        decryptor.configure();
        // Computing the size walks the fields of a restored message, so a badly restored one shows
        // up here.
        decryptor.output().connect([](const std::shared_ptr<pbc::BaseType>& restored) { (void)restored->ByteSizeLong(); });
    }

    // A null pointer leaves its field unset, which protobuf keeps distinct from a field set to an
    // empty string.
    pbc::BaseType carrier(const std::string* iv_bytes, const std::string* ek_bytes, const std::string* data) const
    {
        pbc::BaseType c;
        c.set_sourceid("fuzz");
        auto& entry = *c.add_encryptions();
        entry.set_type(pbe::Encryption::ENC_EVP);
        auto& e = *entry.MutableExtension(pbe::EVP_Encryption::encryption);
        if (iv_bytes)
            e.set_iv(*iv_bytes);
        if (ek_bytes)
            e.set_ek(*ek_bytes);
        if (data)
            e.set_data(*data);
        return c;
    }

    std::string iv;
    std::string ek;
    Evp_decryptor decryptor;
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* bytes, std::size_t size)
{
    // Built on the first input only, as key generation is slow; the decryptor's state therefore
    // carries over from one input to the next.
    static Session session;
    const std::string input(reinterpret_cast<const char*>(bytes), size);
    pbc::BaseType parsed;
    if (parsed.ParsePartialFromString(input))
        session.decryptor.process(parsed);
    session.decryptor.process(session.carrier(&session.iv, &session.ek, &input));
    // Without iv and ek the entry announces nothing itself, and comes right after the carrier that
    // announced the real session.
    session.decryptor.process(session.carrier(nullptr, nullptr, &input));
    // The iv stays valid here, so the wrapped key is the part under test.
    session.decryptor.process(session.carrier(&session.iv, &input, &input));
    return 0;
}
