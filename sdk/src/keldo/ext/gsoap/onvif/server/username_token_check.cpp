/*
 * Decides for each request whether it may be served, using the WS-Security UsernameToken with a
 * password digest. check_request looks at the operation's tag first, lets a short list of
 * operations through without a token, and passes the others to verify. verify tests form, age and
 * digest in that order and remembers the nonce last, so only tokens with a matching password take
 * up room in the table. The table and its expiry index are shared between calls and guarded by
 * mutex_. Refusals are logged with their reason, but the client gets one and the same fault.
 */
#include "keldo/ext/gsoap/onvif/server/username_token_check.h"

#include "keldo/ext/gsoap/util/faults.h"
#include "keldo/ext/jsn/protobuf_json.h"
#include "keldo/log/client_text.h"
#include "keldo/log/logger.h"
#include "keldo/res/credentials_manager_subject.h"
#include "keldo/util/uri_parser.h"

#include "wsseapi.h"

#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/sha.h>

#include <boost/date_time/posix_time/posix_time_duration.hpp>

#include <cstdlib>
#include <cstring>
#include <ctime>

namespace keldo::ext::gsoap::onvif::server
{

namespace
{
const char* const password_digest_type =
    "http://docs.oasis-open.org/wss/2004/01/oasis-200401-wss-username-token-profile-1.0#PasswordDigest";
const char* const base64_binary_type =
    "http://docs.oasis-open.org/wss/2004/01/oasis-200401-wss-soap-message-security-1.0#Base64Binary";
// Also the mark by which check_request tells a full table from the other refusals, so verify must
// hand out exactly this text.
const std::string nonce_table_full = "nonce table full";

// Operations a client may need before it can log in. The date and time matter most: a client whose
// clock is off must learn the server's time to write a Created value that is not stale.
const char* const pre_authentication_operations[] = {
    "tds:GetSystemDateAndTime", "tds:GetServices",         "tds:GetServiceCapabilities",
    "tds:GetCapabilities",      "trt:GetServiceCapabilities", "tptz:GetServiceCapabilities",
    "tmd:GetServiceCapabilities", "tev:GetServiceCapabilities",
};

std::int64_t system_clock_seconds()
{
    return static_cast<std::int64_t>(std::time(nullptr));
}

// The bytes of a nonce written as canonical Base64 (no blanks, line breaks or
// missing padding: one text per byte string), or none. A replay must not pass
// as a new nonce by being written another way, since the digest covers the
// bytes and not their text.
std::optional<std::string> canonical_nonce(const char* text)
{
    const std::string written(text);
    try
    {
        // Decoding and encoding again must give the same text. A nonce ending in "AB==" carries
        // the same final byte as one ending in "AA==", so at most the second spelling can pass.
        std::string bytes = keldo::ext::jsn::base64_decode(written);
        if (bytes.size() < Username_token_check::min_nonce_bytes ||
            keldo::ext::jsn::base64_encode(bytes) != written)
            return std::nullopt;
        return bytes;
    }
    catch (const std::exception&)
    {
        return std::nullopt;
    }
}
} // namespace

// Keeps only scheme, host and port; the rest of the device address plays no part in choosing
// credentials.
Credential_uri_matcher::Credential_uri_matcher(const std::string& device_uri)
{
    const keldo::util::Uri_parser parser(device_uri);
    scheme_ = parser.scheme();
    host_ = parser.host();
    port_ = parser.port();
}

bool Credential_uri_matcher::operator()(const std::string& record_uri) const
{
    const keldo::util::Uri_parser record(record_uri);
    // An empty part on either side counts as a match. A record without a port fits a device on
    // 8080, while one with port 554 does not.
    const auto differ = [](const std::string& a, const std::string& b)
    { return !a.empty() && !b.empty() && a != b; };
    return !differ(scheme_, record.scheme()) && !differ(host_, record.host()) && !differ(port_, record.port());
}

// The returned source asks the store anew on each call, so changed credentials take effect without
// a new check object. Copies of the source share one matcher. A null subject yields no
// credentials, and then no token can be accepted.
Credentials_source store_credentials(std::shared_ptr<keldo::res::Credentials_manager_subject> subject,
                                     const std::string& host, int port)
{
    auto matcher = std::make_shared<const Credential_uri_matcher>("http://" + host + ":" + std::to_string(port));
    return [subject = std::move(subject), matcher]() -> Credentials
    {
        if (!subject)
            return {};
        const auto access = subject->read();
        return access->credentials_matching([&](const std::string& url) { return (*matcher)(url); });
    };
}

// Needs soap->tag to have been filled by soap_peek_element. An empty tag is never exempt.
bool is_pre_authentication_request(struct soap* soap)
{
    if (!soap->tag[0])
        return false;
    for (const char* operation : pre_authentication_operations)
        if (soap_match_tag(soap, soap->tag, operation) == SOAP_OK)
            return true;
    return false;
}

Username_token_check::Username_token_check(Credentials_source credentials, Clock clock, std::size_t max_nonces)
    : credentials_(std::move(credentials)), clock_(clock ? std::move(clock) : Clock(system_clock_seconds)),
      max_nonces_(max_nonces), refusal_throttle_(boost::posix_time::seconds(10)),
      full_throttle_(boost::posix_time::seconds(10))
{
}

bool Username_token_check::has_credentials() const
{
    return credentials_ && !credentials_().empty();
}

// On false, reason says why, and user holds the claimed name if there was one. That name is
// unproven and serves only for the log.
bool Username_token_check::verify(struct soap* soap, std::string& user, std::string& reason)
{
    user.clear();
    const _wsse__UsernameToken* token = soap_wsse_UsernameToken(soap, nullptr);
    if (!token || !token->Username)
    {
        reason = "no token";
        return false;
    }
    user = token->Username;
    if (!token->Password || !token->Password->__item || !token->Password->Type ||
        std::strcmp(token->Password->Type, password_digest_type) != 0)
    {
        reason = "password text";
        return false;
    }
    if (!token->Nonce || !token->Nonce->__item || !token->wsu__Created ||
        (token->Nonce->EncodingType && std::strcmp(token->Nonce->EncodingType, base64_binary_type) != 0))
    {
        reason = "not accepted";
        return false;
    }
    time_t created = 0;
    const std::int64_t now = clock_();
    // The distance counts both ways, so a client clock may run ahead as well as behind by up to
    // window_seconds, that limit included.
    if (soap_s2dateTime(soap, token->wsu__Created, &created) != SOAP_OK ||
        std::llabs(static_cast<long long>(now - static_cast<std::int64_t>(created))) > window_seconds)
    {
        // A failed date parse leaves its error in the context. It is cleared so that the refusal
        // is answered by the fault from check_request.
        soap->error = SOAP_OK;
        reason = "stale";
        return false;
    }
    const std::optional<std::string> nonce = canonical_nonce(token->Nonce->__item);
    // A SHA-1 digest has 20 bytes, which Base64 writes as 28 characters: 7 groups of 3 bytes make
    // 21, less one for the padding. The 4 spare bytes let a text without padding decode to 21 and
    // be refused by its length.
    unsigned char supplied[SHA_DIGEST_LENGTH + 4] = {};
    int supplied_length = 0;
    if (!nonce || std::strlen(token->Password->__item) != 28 ||
        !soap_base642s(soap, token->Password->__item, reinterpret_cast<char*>(supplied), sizeof supplied,
                       &supplied_length) ||
        supplied_length != SHA_DIGEST_LENGTH)
    {
        soap->error = SOAP_OK;
        reason = "not accepted";
        return false;
    }
    const std::size_t created_length = std::strlen(token->wsu__Created);
    bool accepted = false;
    // Several records may carry the same user name, so a digest that does not match moves on to
    // the next one. An unknown name and a wrong password end with the same reason.
    for (const auto& [name, password] : credentials_ ? credentials_() : Credentials())
    {
        if (name != user)
            continue;
        // The digest covers the decoded nonce bytes, the Created text exactly as it was sent, and
        // the password. Writing the parsed time out again could change the text and break the
        // match.
        std::string input = *nonce;
        input.append(token->wsu__Created, created_length);
        input += password;
        unsigned char digest[EVP_MAX_MD_SIZE];
        unsigned int digest_length = 0;
        const bool hashed =
            EVP_Digest(input.data(), input.size(), digest, &digest_length, EVP_sha1(), nullptr) == 1;
        // The buffer holds the clear password, and freeing a string does not wipe its memory.
        OPENSSL_cleanse(input.data(), input.size());
        // CRYPTO_memcmp takes the same time wherever the first difference lies, which memcmp does
        // not promise.
        if (hashed && digest_length == SHA_DIGEST_LENGTH &&
            CRYPTO_memcmp(digest, supplied, SHA_DIGEST_LENGTH) == 0)
        {
            accepted = true;
            break;
        }
    }
    if (!accepted)
    {
        reason = "not accepted";
        return false;
    }
    switch (remember_nonce(*nonce, static_cast<std::int64_t>(created), now))
    {
    case Nonce_verdict::fresh:
        return true;
    case Nonce_verdict::replayed:
        reason = "replayed";
        return false;
    case Nonce_verdict::table_full:
        reason = nonce_table_full;
        return false;
    }
    return false;
}

// Looks up and inserts under one lock, so of two simultaneous requests with the same nonce only
// one is fresh. The user is not part of the key: a nonce used by one user counts as replayed for
// another.
Username_token_check::Nonce_verdict Username_token_check::remember_nonce(const std::string& nonce,
                                                                         std::int64_t created, std::int64_t now)
{
    std::lock_guard<std::mutex> lock(mutex_);
    // Expired entries go first, so they neither count as replays nor fill the table. With a window
    // of, say, 60 seconds, a token created at 1000 is kept through 1060 and dropped at 1061, when
    // verify would already call it stale.
    while (!nonces_by_expiry_.empty() && nonces_by_expiry_.begin()->first < now)
    {
        nonces_.erase(nonces_by_expiry_.begin()->second);
        nonces_by_expiry_.erase(nonces_by_expiry_.begin());
    }
    if (nonces_.count(nonce))
        return Nonce_verdict::replayed;
    // Forgetting a nonce that could still pass would let its token be sent
    // again: a full table refuses the new token instead.
    if (nonces_.size() >= max_nonces_)
        return Nonce_verdict::table_full;
    nonces_.insert(nonce);
    nonces_by_expiry_.emplace(created + window_seconds, nonce);
    return Nonce_verdict::fresh;
}

std::size_t Username_token_check::remembered_nonces() const
{
    std::lock_guard<std::mutex> lock(mutex_);
    return nonces_.size();
}

int Username_token_check::check_request(struct soap* soap, const std::string& log_prefix)
{
    // Reads the tag of the operation without consuming the element, so the dispatch that follows
    // still finds it. The security header is deleted on each way out, and after verify only its
    // copied texts are used.
    if (soap_peek_element(soap) != SOAP_OK)
    {
        soap_wsse_delete_Security(soap);
        return soap->error != SOAP_OK ? soap->error : util::soap_no_method;
    }
    if (is_pre_authentication_request(soap))
    {
        soap_wsse_delete_Security(soap);
        return util::soap_ok;
    }
    std::string user;
    std::string reason;
    const bool accepted = verify(soap, user, reason);
    soap_wsse_delete_Security(soap);
    if (accepted)
        return util::soap_ok;
    const bool full = reason == nonce_table_full;
    keldo::log::Log_record_header header(full ? keldo::log::Severity::Warning : keldo::log::Severity::Info);
    // A full table has its own throttle, so a run of ordinary refusals cannot silence that
    // warning.
    keldo::log::apply_log_throttle(header, full ? full_throttle_ : refusal_throttle_);
    if (header.enabled && full)
        keldo::log::log_message(header, log_prefix + ": Refused a request from " +
                                            std::string(soap->host[0] ? soap->host : "unknown peer") + ": " +
                                            std::to_string(max_nonces_) +
                                            " nonces of tokens that could still pass are remembered, no new "
                                            "token is accepted until the oldest are too old to pass.");
    else if (header.enabled)
    {
        // Without a token the reason is the whole story.
        const std::string why =
            user.empty() ? reason : "user '" + keldo::log::client_text(user) + "', " + reason;
        keldo::log::log_message(header, log_prefix + ": Refused a request from " +
                                            std::string(soap->host[0] ? soap->host : "unknown peer") + " (" +
                                            why + ").");
    }
    return util::respond_with_sender_fault(soap, "ter:NotAuthorized", "Sender not Authorized");
}

} // namespace keldo::ext::gsoap::onvif::server
