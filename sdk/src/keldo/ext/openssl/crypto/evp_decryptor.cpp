#include "keldo/ext/openssl/crypto/evp_decryptor.h"

#include "keldo/pb/container/v1/encryption/Encryption.pb.h"

#include <exception>

namespace keldo::ext::openssl::crypto
{

namespace pbe = keldo::pb::container::v1::encryption;

namespace
{
constexpr std::size_t iv_size = 16;
}

void Evp_decryptor::set_setting(const std::string& key, const std::string& value)
{
    const std::lock_guard<std::mutex> lock(mutex_);
    settings_[key] = value;
}

bool Evp_decryptor::configure()
{
    const std::lock_guard<std::mutex> lock(mutex_);
    configured_ = false;
    const auto algorithm = settings_.find("algorithm");
    if (algorithm != settings_.end() && algorithm->second == "evp" && settings_.count("private-key") != 0)
        configured_ = true;
    return configured_;
}

Evp_decryptor::Report Evp_decryptor::process(const Base_type& carrier)
{
    const std::lock_guard<std::mutex> lock(mutex_);
    Report report;
    for (const auto& entry : carrier.encryptions())
    {
        if (entry.type() != pbe::Encryption::ENC_EVP)
            continue;
        const pbe::EVP_Encryption* envelope = nullptr;
        try
        {
            if (entry.HasExtension(pbe::EVP_Encryption::encryption))
                envelope = &entry.GetExtension(pbe::EVP_Encryption::encryption);
        }
        catch (const std::exception&)
        {
            envelope = nullptr;
        }
        if (!envelope || !configured_)
            continue;
        handle_entry(envelope->has_iv() ? &envelope->iv() : nullptr,
                     envelope->has_ek() ? &envelope->ek() : nullptr,
                     envelope->has_data() ? &envelope->data() : nullptr, report);
    }
    return report;
}

void Evp_decryptor::handle_entry(const std::string* iv, const std::string* ek, const std::string* data,
                                 Report& report)
{
    // A writer always sends 16 IV bytes; any other length announces nothing.
    if (iv && ek && iv->size() == iv_size && (!session_ || !session_->matches(*iv, *ek)))
    {
        const auto key = settings_.find("private-key");
        session_ = std::make_unique<Evp_open_session>(key != settings_.end() ? key->second : std::string(),
                                                      *iv, *ek);
        if (!session_->usable())
            ++report.failed_sessions;
    }
    if (!data)
        return;
    if (!session_ || !session_->decrypt(*data, plaintext_))
    {
        ++report.dropped;
        return;
    }
    auto restored = std::make_shared<Base_type>();
    if (!restored->ParsePartialFromString(plaintext_) || !restored->IsInitialized())
    {
        ++report.dropped;
        return;
    }
    output_(restored);
    ++report.restored;
}

} // namespace keldo::ext::openssl::crypto
