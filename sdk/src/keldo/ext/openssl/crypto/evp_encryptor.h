// The writer of envelope-encrypted messages: each container it is given
// leaves, serialized and encrypted under one session, inside a new carrier
// container (its source id in the clear, a Time coordinate of the moment of
// encryption and one ENC_EVP entry). The session's IV and wrapped key travel
// in the first carrier and in every session_sync-th one after it.
//
// Settings: "algorithm" ("evp"), "public-key" (PEM text), "session-sync"
// (decimal; 0: only the first carrier announces the session).
#pragma once

#include "keldo/catching_combiner.h"
#include "keldo/ext/openssl/crypto/evp_seal_session.h"
#include "keldo/pb/container/v1/BaseType.pb.h"

#include <boost/signals2/signal.hpp>

#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace keldo::ext::openssl::crypto
{

class Evp_encryptor
{
  public:
    using Base_type = keldo::pb::container::v1::BaseType;
    using Output = boost::signals2::signal<void(const std::shared_ptr<Base_type>&),
                                           keldo::detail::Catching_combiner<void>>;

    enum class Result
    {
        sent,
        // Nothing configured, or the input does not serialize.
        skipped,
        // The session could not encrypt it: the message is lost.
        failed,
    };

    void set_setting(const std::string& key, const std::string& value);

    // A new session (and count 0) from the settings; true when it is ready.
    bool configure();

    // Emits the carrier on output(), whose slots run on this thread while the
    // encryptor's mutex is held; the encryptor lets go of it afterwards, so a
    // slot may keep it.
    Result process(const Base_type& message);

    Output& output() { return output_; }

    // The failed OpenSSL calls of the current session.
    std::vector<std::string> errors() const;

  private:
    mutable std::mutex mutex_;
    Output output_;
    std::map<std::string, std::string> settings_;
    std::unique_ptr<Evp_seal_session> session_;
    std::uint64_t count_ = 0;
    std::uint64_t session_sync_ = 0;
};

} // namespace keldo::ext::openssl::crypto
