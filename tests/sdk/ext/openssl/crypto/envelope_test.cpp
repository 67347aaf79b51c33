// The envelope format against independent implementations: what the
// encryptor writes is opened by `openssl pkeyutl` and `openssl enc` and shown
// by `protoc --decode`; a carrier made by those tools is restored by the
// decryptor. Keys come from `openssl genrsa`, `openssl rsa` and the service's
// own key pair generator.
#include "keldo/exception.h"
#include "keldo/ext/openssl/crypto/evp_decryptor.h"
#include "keldo/ext/openssl/crypto/evp_encryptor.h"
#include "keldo/ext/openssl/crypto/evp_open_session.h"
#include "keldo/ext/openssl/crypto/evp_seal_session.h"
#include "keldo/pb/container/v1/coordinates/Time.pb.h"
#include "keldo/pb/container/v1/encryption/Encryption.pb.h"
#include "keldo/util/rsa_key_pair.h"

#include "support/command_output.h"
#include "support/data/hex_text.h"
#include "support/file_text.h"
#include "support/temporary_folder.h"

#include <google/protobuf/util/message_differencer.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

namespace keldo::test
{
namespace
{
namespace fs = std::filesystem;
namespace pbc = keldo::pb::container::v1;
namespace pbe = keldo::pb::container::v1::encryption;
using keldo::ext::openssl::crypto::Evp_decryptor;
using keldo::ext::openssl::crypto::Evp_encryptor;
using keldo::ext::openssl::crypto::Evp_open_session;
using keldo::ext::openssl::crypto::Evp_seal_session;

// Gives the status of the shell, 0 when the command succeeded. Error output is dropped, so a
// failing tool shows only through the checked status.
int run(const std::string& command)
{
    return std::system((command + " 2>/dev/null").c_str());
}

// The key texts of one 2048-bit RSA key in every form the system reads.
struct Keys
{
    std::string pkcs8_private;
    std::string pkcs1_private;
    std::string pkcs1_public;
    std::string spki_public;
    // A P-256 pair, not a form of the RSA key above. It is well-formed PEM of the wrong kind, for
    // the cases in which a session must refuse a key.
    std::string ec_private;
    std::string ec_public;
};

// Makes one set of keys and one folder per suite, since key generation is slow, and gives the
// tests a plain message, an encryptor run and access to the envelope in a carrier. The tests of a
// suite share the folder and reuse names such as plain.bin, so each test has to write a file
// before reading it.
class Envelope : public ::testing::Test
{
  protected:
    static void SetUpTestSuite()
    {
        folder_ = new Temporary_folder;
        const auto at = [](const char* name) { return (folder_->path() / name).string(); };
        // This key has to come first: the next three commands only rewrite it in other encodings.
        // All RSA texts therefore belong to one key, and what is sealed with either public form
        // opens with either private form.
        ASSERT_EQ(run("openssl genrsa -out " + at("pkcs8.pem") + " 2048"), 0);
        ASSERT_EQ(run("openssl rsa -in " + at("pkcs8.pem") + " -traditional -out " + at("pkcs1.pem")), 0);
        ASSERT_EQ(
            run("openssl rsa -in " + at("pkcs8.pem") + " -RSAPublicKey_out -out " + at("pkcs1_pub.pem")), 0);
        ASSERT_EQ(run("openssl rsa -in " + at("pkcs8.pem") + " -pubout -out " + at("spki_pub.pem")), 0);
        ASSERT_EQ(run("openssl genpkey -algorithm EC -pkeyopt ec_paramgen_curve:P-256 -out " + at("ec.pem")),
                  0);
        ASSERT_EQ(run("openssl pkey -in " + at("ec.pem") + " -pubout -out " + at("ec_pub.pem")), 0);
        // The initializers follow the declaration order of Keys. All members are strings, so a
        // swapped pair would compile and hand a test the wrong key form.
        keys_ = new Keys{file_text(at("pkcs8.pem")),     file_text(at("pkcs1.pem")),
                         file_text(at("pkcs1_pub.pem")), file_text(at("spki_pub.pem")),
                         file_text(at("ec.pem")),        file_text(at("ec_pub.pem"))};
    }
    static void TearDownTestSuite()
    {
        delete keys_;
        delete folder_;
    }

    static const Keys& keys() { return *keys_; }
    fs::path file(const std::string& name) const { return folder_->path() / name; }

    // Builds the plaintext message. Its Time coordinate has the source Device and a stamp chosen
    // by the caller, so a test can tell it from the Grabber coordinate that the encryptor puts on
    // the carrier.
    static std::shared_ptr<pbc::BaseType> message(const std::string& source_id, std::uint64_t stamp)
    {
        auto m = std::make_shared<pbc::BaseType>();
        m->set_sourceid(source_id);
        auto& c = *m->add_coordinates();
        c.set_mytype(pbc::coordinates::Coordinate::Time);
        auto& t = *c.MutableExtension(pbc::coordinates::Time::coordinate);
        t.set_source(pbc::coordinates::Time::Device);
        t.set_format(pbc::coordinates::Time::UtcEpoch);
        t.set_stamp(stamp);
        // The buffer makes the serialized message span several AES blocks, which the test with the
        // damaged block needs.
        m->add_data()->set_buffer(std::string(100, 'x'));
        return m;
    }

    // Runs the messages through one new encryptor, so they share its session, and returns the
    // carriers in the order they were emitted. The callback is connected before the first process
    // call; a carrier emitted earlier would be lost.
    static std::vector<std::shared_ptr<pbc::BaseType>> encrypt(const std::string& public_key,
                                                               const std::string& sync,
                                                               const std::vector<pbc::BaseType>& messages)
    {
        Evp_encryptor encryptor;
        encryptor.set_setting("algorithm", "evp");
        encryptor.set_setting("public-key", public_key);
        encryptor.set_setting("session-sync", sync);
        EXPECT_TRUE(encryptor.configure());
        std::vector<std::shared_ptr<pbc::BaseType>> carriers;
        encryptor.output().connect([&](const std::shared_ptr<pbc::BaseType>& c) { carriers.push_back(c); });
        for (const auto& m : messages)
            EXPECT_EQ(encryptor.process(m), Evp_encryptor::Result::sent);
        return carriers;
    }

    // Returns a reference into the carrier, which must have at least one encryption entry and
    // outlive the result.
    static const pbe::EVP_Encryption& envelope(const pbc::BaseType& carrier)
    {
        return carrier.encryptions(0).GetExtension(pbe::EVP_Encryption::encryption);
    }

  private:
    static inline Temporary_folder* folder_ = nullptr;
    static inline Keys* keys_ = nullptr;
};

TEST_F(Envelope, reads_every_rsa_key_form_and_refuses_others)
{
    const auto generated = util::generate_rsa_key_pair();
    const struct
    {
        const char* name;
        std::string public_key;
        std::string private_key;
    } pairs[] = {
        {"PKCS#1 public, PKCS#8 private", keys().pkcs1_public, keys().pkcs8_private},
        {"SubjectPublicKeyInfo public, PKCS#1 private", keys().spki_public, keys().pkcs1_private},
        {"the service's key pair generator", generated.first->pem, generated.second->pem},
    };
    for (const auto& pair : pairs)
    {
        SCOPED_TRACE(pair.name);
        // The sealing side makes the IV and the wrapped key itself; the opening side gets both
        // with the private key. The round trip thus proves that the two key texts of a pair belong
        // together.
        Evp_seal_session seal(pair.public_key);
        ASSERT_TRUE(seal.ready());
        EXPECT_TRUE(seal.errors().empty());
        EXPECT_EQ(seal.iv().size(), 16u);
        // RSA output is as long as the modulus: 2048 bits are 256 bytes. The size also shows that
        // the service's generator makes 2048-bit keys.
        EXPECT_EQ(seal.encrypted_key().size(), 256u);
        EXPECT_TRUE(Evp_open_session::reads_as_private_key(pair.private_key));
        Evp_open_session open(pair.private_key, seal.iv(), seal.encrypted_key());
        ASSERT_TRUE(open.usable());
        std::string ciphertext, plaintext;
        ASSERT_TRUE(seal.encrypt("attack at dawn", ciphertext));
        ASSERT_TRUE(open.decrypt(ciphertext, plaintext));
        EXPECT_EQ(plaintext, "attack at dawn");
        EXPECT_TRUE(open.matches(seal.iv(), seal.encrypted_key()));
        // Fifteen correct bytes of the IV must not count as a match, so a comparison of prefixes
        // would fail here.
        EXPECT_FALSE(open.matches(seal.iv().substr(0, 15), seal.encrypted_key()));
    }

    // A private key contains the public numbers too, but its text is still refused where a public
    // key is expected.
    for (const std::string& text :
         {std::string(), std::string("no key"), keys().ec_public, keys().pkcs8_private})
        EXPECT_FALSE(Evp_seal_session(text).ready());
    // The IV and the wrapped key are genuine, so only the key text can make the opening sessions
    // below unusable.
    Evp_seal_session seal(keys().pkcs1_public);
    for (const std::string& text :
         {std::string(), std::string("no key"), keys().ec_private, keys().spki_public})
    {
        EXPECT_FALSE(Evp_open_session::reads_as_private_key(text));
        Evp_open_session open(text, seal.iv(), seal.encrypted_key());
        EXPECT_FALSE(open.usable());
        std::string plaintext;
        // The input is exactly one block of 16 bytes, so its length is no reason for the refusal.
        EXPECT_FALSE(open.decrypt("0123456789abcdef", plaintext));
    }
}

TEST_F(Envelope, pads_every_message_to_whole_blocks_and_refuses_lengths_openssl_cannot_take)
{
    // One pair of sessions serves all sizes. This works because each encrypt call starts again
    // from the same IV and leaves no state that the next message depends on.
    Evp_seal_session seal(keys().pkcs1_public);
    Evp_open_session open(keys().pkcs1_private, seal.iv(), seal.encrypted_key());
    // The padding adds 1 to 16 bytes and is never left out: 15 bytes grow by 1 to 16, while 16
    // bytes get a whole extra block and become 32. For 1000 bytes it adds 8, giving 63 blocks or
    // 1008 bytes. An empty message still yields one block.
    const struct
    {
        std::size_t plaintext;
        std::size_t ciphertext;
    } cases[] = {{0, 16}, {1, 16}, {15, 16}, {16, 32}, {17, 32}, {1000, 1008}};
    for (const auto& c : cases)
    {
        std::string ciphertext, plaintext;
        ASSERT_TRUE(seal.encrypt(std::string(c.plaintext, 'a'), ciphertext));
        EXPECT_EQ(ciphertext.size(), c.ciphertext) << c.plaintext;
        ASSERT_TRUE(open.decrypt(ciphertext, plaintext));
        EXPECT_EQ(plaintext, std::string(c.plaintext, 'a'));
    }
    using keldo::ext::openssl::crypto::detail::checked_length;
    // OpenSSL takes lengths as int. The largest 32-bit int passes unchanged, and one more has to
    // throw instead of turning negative.
    EXPECT_EQ(checked_length(2147483647u), 2147483647);
    EXPECT_THROW(checked_length(2147483648u), keldo::Bad_cast_to);
}

TEST_F(Envelope, openssl_opens_what_the_encryptor_writes)
{
    const auto input = message("camera-7", 1234567);
    // The same message goes in twice, so that the two ciphertexts can be compared byte for byte
    // below.
    const auto carriers = encrypt(keys().pkcs1_public, "100", {*input, *input});
    ASSERT_EQ(carriers.size(), 2u);

    // The carrier: source id in the clear, one Time coordinate of the
    // encryption, one ENC_EVP entry and nothing else.
    const auto& carrier = *carriers[0];
    EXPECT_EQ(carrier.sourceid(), "camera-7");
    ASSERT_EQ(carrier.coordinates_size(), 1);
    const auto& time = carrier.coordinates(0).GetExtension(pbc::coordinates::Time::coordinate);
    EXPECT_EQ(time.source(), pbc::coordinates::Time::Grabber);
    EXPECT_EQ(time.format(), pbc::coordinates::Time::UtcEpoch);
    // The stamp of the plaintext must not show on the carrier, where it would be readable without
    // the key.
    EXPECT_NE(time.stamp(), 1234567u);
    EXPECT_FALSE(carrier.coordinates(0).has_systemcoordinate());
    // Sizes are not negative, so a sum of 0 means that each of the three lists is empty.
    EXPECT_EQ(carrier.data_size() + carrier.sensors_size() + carrier.commands_size(), 0);
    ASSERT_EQ(carrier.encryptions_size(), 1);
    EXPECT_EQ(carrier.encryptions(0).type(), pbe::Encryption::ENC_EVP);
    EXPECT_FALSE(carrier.encryptions(0).has_sourceid());
    const auto& first = envelope(carrier);
    ASSERT_EQ(first.ek().size(), 256u);
    ASSERT_EQ(first.iv().size(), 16u);
    // The second message announces nothing, yet decrypts alone with the same
    // key and IV: every message is a whole CBC encryption of its own.
    const auto& second = envelope(*carriers[1]);
    EXPECT_FALSE(second.has_iv() || second.has_ek());
    // Equal plaintext, key and IV give equal ciphertext only if the encryption restarts for each
    // message. Had the second continued the CBC chain of the first, the data would differ.
    EXPECT_EQ(second.data(), first.data());

    // The wrapped key is opened first, with the private key and PKCS#1 padding. The 32 bytes that
    // come out are the AES-256 key for both messages.
    write_text(file("ek.bin"), first.ek());
    ASSERT_EQ(run("openssl pkeyutl -decrypt -inkey " + file("pkcs8.pem").string() +
                  " -pkeyopt rsa_padding_mode:pkcs1 -in " + file("ek.bin").string() + " -out " +
                  file("k.bin").string()),
              0);
    const std::string key = file_text(file("k.bin"));
    ASSERT_EQ(key.size(), 32u);
    // Both messages are decrypted with the IV of the first, as the second carries none.
    for (const auto* e : {&first, &second})
    {
        write_text(file("data.bin"), e->data());
        ASSERT_EQ(run("openssl enc -d -aes-256-cbc -K " + hex_text(key) + " -iv " + hex_text(first.iv()) +
                      " -in " + file("data.bin").string() + " -out " + file("plain.bin").string()),
                  0);
        pbc::BaseType restored;
        ASSERT_TRUE(restored.ParseFromString(file_text(file("plain.bin"))));
        EXPECT_TRUE(google::protobuf::util::MessageDifferencer::Equals(restored, *input));
    }
    // Reads plain.bin as the last pass of the loop left it, so protoc shows the second message.
    // The redirection must stay at the end of the command, after the schema file.
    const auto shown = command_output_lines(std::string(KELDO_TEST_PROTOC) + " -I " + KELDO_TEST_PROTO_ROOT +
                                            " --decode keldo.pb.container.v1.BaseType"
                                            " keldo/pb/container/v1/BaseType.proto < " +
                                            file("plain.bin").string());
    ASSERT_FALSE(shown.empty());
    EXPECT_EQ(shown[0], "SourceId: \"camera-7\"");
}

TEST_F(Envelope, the_decryptor_restores_a_carrier_made_with_openssl)
{
    // The opposite direction: the command line tools make the key, the IV, the wrapped key and the
    // ciphertext, and only the decryptor under test puts them together again.
    const auto input = message("from-openssl", 42);
    write_text(file("plain.bin"), input->SerializeAsString());
    ASSERT_EQ(run("openssl rand -out " + file("k.bin").string() + " 32"), 0);
    ASSERT_EQ(run("openssl rand -out " + file("iv.bin").string() + " 16"), 0);
    const std::string key = file_text(file("k.bin"));
    const std::string iv = file_text(file("iv.bin"));
    ASSERT_EQ(run("openssl pkeyutl -encrypt -pubin -inkey " + file("spki_pub.pem").string() +
                  " -pkeyopt rsa_padding_mode:pkcs1 -in " + file("k.bin").string() + " -out " +
                  file("ek.bin").string()),
              0);
    // The -K and -iv options take hexadecimal text and use the key directly. No password
    // derivation or salt header is involved, so data.bin holds nothing but ciphertext.
    ASSERT_EQ(run("openssl enc -aes-256-cbc -K " + hex_text(key) + " -iv " + hex_text(iv) + " -in " +
                  file("plain.bin").string() + " -out " + file("data.bin").string()),
              0);

    pbc::BaseType carrier;
    carrier.set_sourceid("carrier");
    auto& entry = *carrier.add_encryptions();
    entry.set_type(pbe::Encryption::ENC_EVP);
    auto& e = *entry.MutableExtension(pbe::EVP_Encryption::encryption);
    e.set_iv(iv);
    e.set_ek(file_text(file("ek.bin")));
    e.set_data(file_text(file("data.bin")));

    // Each private key form gets a decryptor of its own, so the second pass cannot profit from a
    // session opened in the first.
    for (const auto* private_key : {&keys().pkcs8_private, &keys().pkcs1_private})
    {
        Evp_decryptor decryptor;
        decryptor.set_setting("algorithm", "evp");
        decryptor.set_setting("private-key", *private_key);
        ASSERT_TRUE(decryptor.configure());
        std::vector<std::shared_ptr<pbc::BaseType>> restored;
        decryptor.output().connect([&](const std::shared_ptr<pbc::BaseType>& m) { restored.push_back(m); });
        // The output signal fires during process, so the restored message can be checked as soon
        // as the call returns.
        const auto report = decryptor.process(carrier);
        EXPECT_EQ(report.restored, 1u);
        ASSERT_EQ(restored.size(), 1u);
        EXPECT_TRUE(google::protobuf::util::MessageDifferencer::Equals(*restored[0], *input));
    }
}

TEST_F(Envelope, configuration_needs_the_evp_algorithm_and_a_key_setting)
{
    Evp_decryptor decryptor;
    EXPECT_FALSE(decryptor.configure());
    decryptor.set_setting("algorithm", "evp");
    EXPECT_FALSE(decryptor.configure());
    // An empty private key is accepted, since here only the presence of the setting counts; the
    // encryptor below refuses an empty public key.
    decryptor.set_setting("private-key", "");
    EXPECT_TRUE(decryptor.configure());
    // The algorithm name is case-sensitive, and a configure call judges the current settings even
    // after an earlier one succeeded.
    decryptor.set_setting("algorithm", "EVP");
    EXPECT_FALSE(decryptor.configure());

    Evp_encryptor encryptor;
    encryptor.set_setting("algorithm", "evp");
    encryptor.set_setting("public-key", "");
    EXPECT_FALSE(encryptor.configure());
    // A refused encryptor can be repaired: setting a readable key and calling configure again is
    // enough.
    encryptor.set_setting("public-key", keys().spki_public);
    EXPECT_TRUE(encryptor.configure());
    EXPECT_EQ(encryptor.process(*message("a", 1)), Evp_encryptor::Result::sent);
}

// An envelope made by the openssl command alone: a fresh random AES-256 key
// wrapped with `openssl pkeyutl`, the plaintext encrypted with `openssl enc`
// from the IV given (a fresh one when empty).
struct Openssl_envelope
{
    std::string iv;
    std::string ek;
    // The AES key in the clear, kept so that encrypt_with can make data for this envelope. It
    // never goes into a carrier; add_entry copies only iv and ek.
    std::string key;
};

// Builds carriers entry by entry to test how the decryptor keeps sessions. seal makes an envelope,
// encrypt_with encrypts a message for it, add_entry puts the result into a carrier, and
// restored_ids runs the carriers and lists the source ids that come out. The inherited suite setup
// gives this suite its own folder and keys.
class Envelope_session : public Envelope
{
  protected:
    Openssl_envelope seal(const std::string& iv = std::string())
    {
        // seal and encrypt_with draw on one counter, so no two calls in a test share file names: a
        // first seal writes k1, iv1 and ek1, and an encrypt_with after it p2 and d2. The counter
        // starts anew with each test, which overwrites the files of the one before.
        const std::string at = std::to_string(++count_);
        Openssl_envelope made;
        EXPECT_EQ(run("openssl rand -out " + file("k" + at).string() + " 32"), 0);
        made.key = file_text(file("k" + at));
        made.iv = iv;
        if (made.iv.empty())
        {
            EXPECT_EQ(run("openssl rand -out " + file("iv" + at).string() + " 16"), 0);
            made.iv = file_text(file("iv" + at));
        }
        EXPECT_EQ(run("openssl pkeyutl -encrypt -pubin -inkey " + file("spki_pub.pem").string() +
                      " -pkeyopt rsa_padding_mode:pkcs1 -in " + file("k" + at).string() + " -out " +
                      file("ek" + at).string()),
                  0);
        made.ek = file_text(file("ek" + at));
        return made;
    }
    std::string encrypt_with(const Openssl_envelope& envelope, const pbc::BaseType& plain)
    {
        const std::string at = std::to_string(++count_);
        write_text(file("p" + at), plain.SerializeAsString());
        EXPECT_EQ(run("openssl enc -aes-256-cbc -K " + hex_text(envelope.key) + " -iv " + hex_text(envelope.iv) +
                      " -in " + file("p" + at).string() + " -out " + file("d" + at).string()),
                  0);
        return file_text(file("d" + at));
    }
    static void add_entry(pbc::BaseType& carrier, pbe::Encryption::EncType type, const Openssl_envelope* session,
                          const std::string& data)
    {
        auto& entry = *carrier.add_encryptions();
        entry.set_type(type);
        auto& e = *entry.MutableExtension(pbe::EVP_Encryption::encryption);
        // Without a session the iv and ek fields stay unset, not merely empty. The entry then
        // looks like the later messages of the encryptor, which rely on a session announced
        // before.
        if (session)
        {
            e.set_iv(session->iv);
            e.set_ek(session->ek);
        }
        e.set_data(data);
    }
    // Returns the source ids in the order of arrival. The optional counter is added to and never
    // reset, so it has to be initialized by the caller and runs on over several calls.
    static std::vector<std::string> restored_ids(Evp_decryptor& decryptor, const std::vector<pbc::BaseType>& carriers,
                                                 std::size_t* failed_sessions = nullptr)
    {
        std::vector<std::string> ids;
        auto connection = decryptor.output().connect(
            [&](const std::shared_ptr<pbc::BaseType>& m) { ids.push_back(m->sourceid()); });
        for (const auto& carrier : carriers)
        {
            const auto report = decryptor.process(carrier);
            if (failed_sessions)
                *failed_sessions += report.failed_sessions;
        }
        // The callback refers to the local list, which ends with this function. A connection left
        // in place would write to a dead object when the decryptor is used again.
        connection.disconnect();
        return ids;
    }

  private:
    int count_ = 0;
};

// The same iv and ek keep the opened session; another ek opens a new one.
// With a key that opens nothing, each opening shows as one failed session.
TEST_F(Envelope_session, the_same_iv_and_ek_keep_one_session_and_another_ek_opens_a_new_one)
{
    const Openssl_envelope first = seal();
    // The second envelope takes over the IV of the first but has a key and ek of its own, so only
    // the ek can tell the decryptor that a new session is needed.
    const Openssl_envelope second = seal(first.iv);
    std::vector<pbc::BaseType> carriers(3);
    add_entry(carriers[0], pbe::Encryption::ENC_EVP, &first, encrypt_with(first, *message("a", 1)));
    add_entry(carriers[1], pbe::Encryption::ENC_EVP, &first, encrypt_with(first, *message("b", 2)));
    add_entry(carriers[2], pbe::Encryption::ENC_EVP, &second, encrypt_with(second, *message("c", 3)));

    Evp_decryptor decryptor;
    decryptor.set_setting("algorithm", "evp");
    decryptor.set_setting("private-key", keys().pkcs8_private);
    ASSERT_TRUE(decryptor.configure());
    EXPECT_EQ(restored_ids(decryptor, carriers), (std::vector<std::string>{"a", "b", "c"}));

    Evp_decryptor keyless;
    keyless.set_setting("algorithm", "evp");
    // An EC key passes configure, which does not check that the key is usable. The failure appears
    // only when a session is to be opened.
    keyless.set_setting("private-key", keys().ec_private);
    ASSERT_TRUE(keyless.configure());
    std::size_t failed = 0;
    EXPECT_TRUE(restored_ids(keyless, {carriers[0], carriers[1]}, &failed).empty());
    // Two carriers with the same iv and ek count one failure: the failed session is remembered and
    // not tried again. The third carrier has another ek and raises the count to 2.
    EXPECT_EQ(failed, 1u);
    EXPECT_TRUE(restored_ids(keyless, {carriers[2]}, &failed).empty());
    EXPECT_EQ(failed, 2u);
}

TEST_F(Envelope_session, entries_give_their_messages_in_order_and_unknown_entries_are_passed_over)
{
    const Openssl_envelope session = seal();
    pbc::BaseType carrier;
    carrier.set_sourceid("carrier");
    add_entry(carrier, pbe::Encryption::ENC_EVP, &session, encrypt_with(session, *message("first", 1)));
    // An unknown kind, even with a well-made envelope, is none of the decryptor's.
    add_entry(carrier, pbe::Encryption::ENC_UNKOWN, &session, encrypt_with(session, *message("unknown", 2)));
    // This entry has no iv or ek and depends on the session of the first entry. It comes out only
    // if the unknown entry between them leaves that session in place.
    add_entry(carrier, pbe::Encryption::ENC_EVP, nullptr, encrypt_with(session, *message("second", 3)));

    Evp_decryptor decryptor;
    decryptor.set_setting("algorithm", "evp");
    decryptor.set_setting("private-key", keys().pkcs1_private);
    ASSERT_TRUE(decryptor.configure());
    EXPECT_EQ(restored_ids(decryptor, {carrier}), (std::vector<std::string>{"first", "second"}));
}

TEST_F(Envelope_session, a_damaged_last_block_gives_nothing_and_one_more_error_text)
{
    const Openssl_envelope made = seal();
    std::string data = encrypt_with(made, *message("a", 1));
    Evp_open_session session(keys().pkcs8_private, made.iv, made.ek);
    ASSERT_TRUE(session.usable());
    std::string plain;
    // The intact data has to decrypt first, so that the failure below can come only from the
    // changed byte. The number of errors is taken afterwards, as the list grows over the life of
    // the session.
    ASSERT_TRUE(session.decrypt(data, plain));
    const std::size_t errors = session.errors().size();
    // The last byte of the block before the last makes the padding length
    // one above 16, which no decryption accepts.
    ASSERT_GE(data.size(), 32u);
    // In CBC a change in one ciphertext block is XORed into the next plaintext block at the same
    // position. Index size - 17 is the last byte of the block before the last, so it hits the
    // padding length: 5 becomes 0x50, or 80, and every value from 1 to 16 ends up above 16.
    data[data.size() - 17] ^= 0x55;
    plain.clear();
    EXPECT_FALSE(session.decrypt(data, plain));
    EXPECT_EQ(session.errors().size(), errors + 1);
    EXPECT_FALSE(session.errors().back().empty());
}

} // namespace
} // namespace keldo::test
