/*
 * Serves libzmq's authentication requests (ZAP) for one context and decides which CURVE clients
 * may connect. serve() runs on its own thread, collects each multipart request and passes it to
 * answer(), which checks the key against the allow-list and the internal clients' keys and sends
 * the reply. Refusals go through a process-wide throttle before they are logged.
 * read_curve_client_keys builds such a set of keys from a folder.
 */
#include "keldo/ext/zmq/zap_handler.h"

#include "keldo/exception.h"
#include "keldo/ext/zmq/control_client_part.h"
#include "keldo/ext/zmq/curve_keys.h"
#include "keldo/log/logger.h"

#include <zmq.h>

#include <array>
#include <chrono>
#include <map>
#include <mutex>
#include <system_error>
#include <vector>

namespace keldo::ext::zmq
{

namespace
{

constexpr auto refusal_report_interval = std::chrono::seconds(10);
// Addresses remembered for the throttle; more are forgotten all at once.
constexpr std::size_t remembered_addresses = 1024;

// Refusals are reported per peer address, process-wide, so that a client
// that keeps reconnecting cannot flood the log.
class Refusal_reports
{
  public:
    // The first refusal of an address is logged, later ones within 10 seconds are only counted.
    // With refusals at 0, 3, 5 and 12 seconds, those at 0 and 12 are logged, the latter mentioning
    // 2 more.
    void refused(const std::string& address)
    {
        const auto now = std::chrono::steady_clock::now();
        unsigned long suppressed = 0;
        {
            const std::lock_guard<std::mutex> lock(mutex_);
            // Only a new address can trigger the clearing, which keeps the map at 1024 entries at
            // most. Afterwards each address counts as new, so its next refusal is logged at once.
            if (reports_.size() >= remembered_addresses && reports_.count(address) == 0)
                reports_.clear();
            auto [entry, added] = reports_.try_emplace(address, Report{now, 0});
            if (!added)
            {
                if (now - entry->second.last < refusal_report_interval)
                {
                    ++entry->second.suppressed;
                    return;
                }
                suppressed = entry->second.suppressed;
                entry->second = Report{now, 0};
            }
        }
        // Built and logged after the lock is released, so that slow logging does not hold up other
        // threads.
        std::string text =
            "CURVE client refused from " + address + ": its public key is not on the client allow-list.";
        if (suppressed > 0)
            text += " " + std::to_string(suppressed) + " more refusals from this address were not logged.";
        KELDO_LOG(Warning, text);
    }

  private:
    struct Report
    {
        std::chrono::steady_clock::time_point last;
        unsigned long suppressed;
    };
    std::mutex mutex_;
    std::map<std::string, Report> reports_;
};

Refusal_reports& refusal_reports()
{
    static Refusal_reports reports;
    return reports;
}

std::string text_of(const ::zmq::message_t& part)
{
    return std::string(static_cast<const char*>(part.data()), part.size());
}

} // namespace

std::set<std::string> read_curve_client_keys(const std::filesystem::path& folder)
{
    std::set<std::string> keys;
    std::error_code error;
    std::filesystem::directory_iterator entry(folder, error);
    if (error)
        throw util::Filesystem_exception(
            format("Cannot list the CURVE client key folder '%s': %s", folder.string(), error.message()));
    for (const std::filesystem::directory_iterator end; entry != end; entry.increment(error))
    {
        if (error)
            throw util::Filesystem_exception(
                format("Cannot list the CURVE client key folder '%s': %s", folder.string(), error.message()));
        // Subfolders and other special entries are passed over without a warning.
        if (!entry->is_regular_file(error))
            continue;
        // Stays empty when the file cannot be read, and so fails the length check below and gets
        // the same warning as a malformed key. One bad file does not stop the others from being
        // read.
        std::string key;
        try
        {
            key = read_curve_key_file(entry->path());
        }
        catch (const util::Filesystem_exception&)
        {
        }
        if (is_valid_curve_key(key))
            keys.insert(key);
        else
            KELDO_LOG(Warning,
                      format("The CURVE client key file '%s' does not hold one 40-character Z85 key; "
                             "it is skipped.",
                             entry->path().string()));
    }
    return keys;
}

Zap_handler::Zap_handler(::zmq::context_t& context, std::optional<std::set<std::string>> client_keys)
    : context_(&context), socket_(context, ZMQ_REP), client_keys_(std::move(client_keys))
{
    socket_.set(::zmq::sockopt::linger, 0);
    // The fixed name at which libzmq looks for an authentication handler, within the same context
    // only. Bound before the thread starts, so a failure reaches the caller as an exception.
    socket_.bind("inproc://zeromq.zap.01");
    thread_ = std::thread([this] { serve(); });
}

Zap_handler::~Zap_handler()
{
    // The thread notices the flag after at most one 100 ms poll once it is idle. Closing waits for
    // the join, because the socket belongs to that thread until then.
    running_ = false;
    thread_.join();
    socket_.close();
}

void Zap_handler::serve()
{
    while (running_)
    {
        try
        {
            ::zmq::pollitem_t item{socket_.handle(), 0, ZMQ_POLLIN, 0};
            if (zmq_poll(&item, 1, 100) <= 0 || !(item.revents & ZMQ_POLLIN))
                continue;
            std::vector<::zmq::message_t> request;
            // Multipart messages arrive whole, so after a successful poll the remaining parts can
            // be read without waiting.
            for (bool more = true; more;)
            {
                ::zmq::message_t part;
                if (!socket_.recv(part, ::zmq::recv_flags::dontwait))
                    break;
                more = part.more();
                request.push_back(std::move(part));
            }
            answer(request);
        }
        catch (const std::exception& e)
        {
            // The socket stays; an unanswered request fails that handshake only.
            log::log_exception(log::Severity::Warning, e);
        }
    }
}

void Zap_handler::answer(std::vector<::zmq::message_t>& request)
{
    // Version, request id, domain, address, identity, mechanism, credentials.
    // A request of another form is refused too: the REP socket must answer
    // every request to receive the next.
    const bool well_formed = request.size() >= 6 && text_of(request[0]) == "1.0";
    const std::string address = well_formed ? text_of(request[3]) : std::string("unknown");
    // The allow-list concerns CURVE alone: other mechanisms are admitted here, and so is every
    // CURVE client when no list was given. An empty list is different, as it admits only internal
    // clients.
    bool admitted = well_formed && (text_of(request[5]) != "CURVE" || !client_keys_);
    // Reaching this with a well-formed request means that client_keys_ holds a set, so it can be
    // dereferenced. The credentials are the raw 32-byte key; as Z85 text it has 32 / 4 * 5 = 40
    // characters, the form in which both key sets store it.
    if (well_formed && !admitted && request.size() >= 7 && request[6].size() == 32)
    {
        std::array<char, curve_key_length + 1> key{};
        if (zmq_z85_encode(key.data(), static_cast<const std::uint8_t*>(request[6].data()), 32) != nullptr)
            admitted = client_keys_->count(key.data()) != 0 || is_internal_client_key(key.data());
    }
    if (!admitted)
        refusal_reports().refused(address);

    // Version, request id, status code, status text, user id and metadata. The id is echoed so
    // that libzmq can match the reply, and is empty if the request had none.
    const std::array<std::string, 6> reply{"1.0",
                                           request.size() > 1 ? text_of(request[1]) : std::string(),
                                           admitted ? "200" : "400",
                                           admitted ? "OK" : "Client key not allowed",
                                           std::string(),
                                           std::string()};
    // All parts but the last carry sndmore; the sixth completes the reply and lets the REP socket
    // receive again.
    for (std::size_t i = 0; i < reply.size(); ++i)
        socket_.send(::zmq::buffer(reply[i]),
                     i + 1 < reply.size() ? ::zmq::send_flags::sndmore : ::zmq::send_flags::none);
}

} // namespace keldo::ext::zmq
