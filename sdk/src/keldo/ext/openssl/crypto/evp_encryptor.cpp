#include "keldo/ext/openssl/crypto/evp_encryptor.h"

#include "keldo/pb/container/time_coordinate.h"
#include "keldo/pb/container/v1/encryption/Encryption.pb.h"

#include <boost/lexical_cast.hpp>
#include <google/protobuf/io/coded_stream.h>
#include <google/protobuf/io/zero_copy_stream_impl_lite.h>

namespace keldo::ext::openssl::crypto
{

namespace pbe = keldo::pb::container::v1::encryption;

namespace
{

// Hands each serialized part to the session, which appends its ciphertext.
class Sealing_output final : public google::protobuf::io::CopyingOutputStream
{
  public:
    Sealing_output(Evp_seal_session& session, std::string& ciphertext)
        : session_(session), ciphertext_(ciphertext)
    {
    }

    bool Write(const void* buffer, int size) override
    {
        return session_.update(buffer, static_cast<std::size_t>(size), ciphertext_);
    }

  private:
    Evp_seal_session& session_;
    std::string& ciphertext_;
};

} // namespace

void Evp_encryptor::set_setting(const std::string& key, const std::string& value)
{
    const std::lock_guard<std::mutex> lock(mutex_);
    settings_[key] = value;
}

bool Evp_encryptor::configure()
{
    const std::lock_guard<std::mutex> lock(mutex_);
    if (const auto sync = settings_.find("session-sync"); sync != settings_.end())
    {
        try
        {
            session_sync_ = sync->second.empty() || sync->second[0] == '-'
                                ? 0
                                : boost::lexical_cast<std::uint64_t>(sync->second);
        }
        catch (const boost::bad_lexical_cast&)
        {
            session_sync_ = 0;
        }
    }
    const auto algorithm = settings_.find("algorithm");
    const auto key = settings_.find("public-key");
    if (algorithm == settings_.end() || algorithm->second != "evp" || key == settings_.end())
        return false;
    count_ = 0;
    session_ = std::make_unique<Evp_seal_session>(key->second);
    return session_->ready() && session_->errors().empty();
}

Evp_encryptor::Result Evp_encryptor::process(const Base_type& message)
{
    const std::lock_guard<std::mutex> lock(mutex_);
    if (!session_)
        return Result::skipped;
    // Above 2,147,483,647 bytes: keldo::Bad_cast_to.
    const std::size_t size = message.ByteSizeLong();
    detail::checked_length(size);

    auto carrier = std::make_shared<Base_type>();
    namespace container = keldo::pb::container;
    container::add_time_coordinate(*carrier, container::now_microseconds_since_epoch(),
                                   container::v1::coordinates::Time::Grabber,
                                   container::v1::coordinates::Time::UtcEpoch);
    carrier->set_sourceid(message.sourceid());
    auto& entry = *carrier->add_encryptions();
    entry.set_type(pbe::Encryption::ENC_EVP);
    auto& envelope = *entry.MutableExtension(pbe::EVP_Encryption::encryption);

    if (session_sync_ != 0 && count_ >= session_sync_)
        count_ = 0;
    // Serialized straight into the cipher and the cipher straight into the
    // carrier: a message of megabytes passes through memory once.
    std::string& data = *envelope.mutable_data();
    data.reserve(size + 16);
    bool serialized = false;
    {
        Sealing_output sink(*session_, data);
        google::protobuf::io::CopyingOutputStreamAdaptor adaptor(&sink, 65536);
        {
            google::protobuf::io::CodedOutputStream coded(&adaptor);
            serialized = message.SerializePartialToCodedStream(&coded) && !coded.HadError();
        }
        serialized = adaptor.Flush() && serialized;
    }
    if (!session_->errors().empty())
    {
        session_->restart();
        return Result::failed;
    }
    if (!serialized)
    {
        session_->restart();
        return Result::skipped;
    }
    if (!session_->finish(data))
        return Result::failed;
    if (count_ == 0)
    {
        envelope.set_iv(session_->iv());
        envelope.set_ek(session_->encrypted_key());
    }
    output_(carrier);
    ++count_;
    return Result::sent;
}

std::vector<std::string> Evp_encryptor::errors() const
{
    const std::lock_guard<std::mutex> lock(mutex_);
    return session_ ? session_->errors() : std::vector<std::string>();
}

} // namespace keldo::ext::openssl::crypto
