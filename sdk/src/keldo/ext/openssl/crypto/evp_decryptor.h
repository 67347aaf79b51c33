// The reader of envelope-encrypted messages: visits the ENC_EVP entries of a
// carrier in order, keeps the session of the last announcement (IV and
// wrapped key), and restores each entry's data into a new container, which
// it emits. A reader that joins a running stream restores nothing until the
// next announcement.
//
// Settings: "algorithm" ("evp") and "private-key" (PEM text, may be empty).
#pragma once

#include "keldo/catching_combiner.h"
#include "keldo/ext/openssl/crypto/evp_open_session.h"
#include "keldo/pb/container/v1/BaseType.pb.h"

#include <boost/signals2/signal.hpp>

#include <cstddef>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace keldo::ext::openssl::crypto
{

class Evp_decryptor
{
  public:
    using Base_type = keldo::pb::container::v1::BaseType;
    using Output = boost::signals2::signal<void(const std::shared_ptr<Base_type>&),
                                           keldo::detail::Catching_combiner<void>>;

    // What one carrier gave, for the owner's log.
    struct Report
    {
        std::size_t restored = 0;
        // Entries with data that gave nothing: no usable session, data that
        // does not decrypt, or plaintext that is no complete container.
        std::size_t dropped = 0;
        // Announcements whose session could not be set up.
        std::size_t failed_sessions = 0;
    };

    void set_setting(const std::string& key, const std::string& value);

    // True when "algorithm" is "evp" and "private-key" is set; the key itself
    // is read when a session is announced.
    bool configure();

    // Emits every restored message on output(), whose slots run on this
    // thread while the decryptor's mutex is held; the decryptor lets go of it
    // afterwards, so a slot may keep it.
    Report process(const Base_type& carrier);

    Output& output() { return output_; }

  private:
    void handle_entry(const std::string* iv, const std::string* ek, const std::string* data, Report& report);

    mutable std::mutex mutex_;
    Output output_;
    std::map<std::string, std::string> settings_;
    std::unique_ptr<Evp_open_session> session_;
    std::string plaintext_;
    bool configured_ = false;
};

} // namespace keldo::ext::openssl::crypto
