// The check of an ONVIF server's clients: every request except the four
// pre-authentication operations (GetSystemDateAndTime, GetServices,
// GetServiceCapabilities, GetCapabilities) carries a WS-Security
// UsernameToken with a password digest, Base64(SHA-1(nonce + created +
// password)), whose Created time lies within 5 minutes of the server's clock
// and whose nonce (canonical Base64 of 16 or more bytes, remembered as its
// bytes) the server has not seen in that window. A nonce is remembered as
// long as its Created time could still pass; when the table of nonces is
// full, new tokens are refused (a replay is never let through by forgetting
// a nonce early). The accepted credentials are read anew for every request.
#pragma once

#include "keldo/log/log_throttle.h"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <unordered_set>
#include <utility>
#include <vector>

struct soap;

namespace keldo::res
{
class Credentials_manager_subject;
}

namespace keldo::ext::gsoap::onvif::server
{

// (user name, password) pairs.
using Credentials = std::vector<std::pair<std::string, std::string>>;
using Credentials_source = std::function<Credentials()>;

// Whether a credentials record's URL applies to a device address: scheme,
// host and port must agree where both sides name them (an empty part on
// either side matches anything).
class Credential_uri_matcher
{
  public:
    explicit Credential_uri_matcher(const std::string& device_uri);
    bool operator()(const std::string& record_uri) const;

  private:
    std::string scheme_;
    std::string host_;
    std::string port_;
};

// The credentials of the process's store that apply to the device service
// at "http://<host>:<port>", read under the store's reader lock at each call.
Credentials_source store_credentials(std::shared_ptr<keldo::res::Credentials_manager_subject> subject,
                                     const std::string& host, int port);

// Whether the body element of the request being served (after its envelope
// and header have been read) is one of the pre-authentication operations.
bool is_pre_authentication_request(struct soap* soap);

class Username_token_check
{
  public:
    // Seconds since 1970.
    using Clock = std::function<std::int64_t()>;
    static constexpr std::int64_t window_seconds = 300;
    // About 170 requests with a token a second over the whole window.
    static constexpr std::size_t default_max_nonces = 100000;
    // A Nonce is canonical Base64 of at least this many bytes.
    static constexpr std::size_t min_nonce_bytes = 16;

    explicit Username_token_check(Credentials_source credentials, Clock clock = nullptr,
                                  std::size_t max_nonces = default_max_nonces);

    // Whether the store holds any credentials for this device.
    bool has_credentials() const;

    // Checks the UsernameToken of the request being served. On refusal the
    // reason is one of "no token", "password text", "stale", "replayed",
    // "not accepted"; user is the token's user name (empty without token).
    bool verify(struct soap* soap, std::string& user, std::string& reason);

    // The check before dispatch: pre-authentication operations pass, any
    // other request needs a valid token; a refused one is answered with
    // env:Sender / ter:NotAuthorized "Sender not Authorized" and logged (Info,
    // throttled) with the user name and peer. Returns 0 when the request may
    // be dispatched, else the gSOAP error with the fault set. A full table of
    // nonces is a Warning (throttled) of its own. The token's
    // Security header is removed, so the answer never echoes it.
    int check_request(struct soap* soap, const std::string& log_prefix);

    std::size_t remembered_nonces() const;

  private:
    enum class Nonce_verdict
    {
        fresh,
        replayed,
        table_full,
    };
    // Remembers the nonce until the Created time can no longer pass.
    Nonce_verdict remember_nonce(const std::string& nonce, std::int64_t created, std::int64_t now);

    Credentials_source credentials_;
    Clock clock_;
    std::size_t max_nonces_;
    mutable std::mutex mutex_;
    // (the time after which the nonce's Created no longer passes, nonce)
    std::set<std::pair<std::int64_t, std::string>> nonces_by_expiry_;
    std::unordered_set<std::string> nonces_;
    keldo::log::Log_throttle refusal_throttle_;
    keldo::log::Log_throttle full_throttle_;
};

} // namespace keldo::ext::gsoap::onvif::server
