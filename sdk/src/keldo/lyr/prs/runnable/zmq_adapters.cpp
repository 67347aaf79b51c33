/*
 * Carries messages between the layer and ZeroMQ sockets, after deciding from a catalog entry's
 * options which adapter fits and turning the host in its Url into an address. Addresses are
 * resolved once, in the constructors, and each start uses the stored result. The sink's start
 * swaps in a newly bound client under a mutex that push also takes, while the source's start stays
 * inside the server's run until stop, called from another thread, ends it.
 */
#include "keldo/lyr/prs/runnable/zmq_adapters.h"

#include "keldo/exception.h"
#include "keldo/ext/zmq/bind_check.h"
#include "keldo/log/client_text.h"
#include "keldo/lyr/prs/message.h"
#include "keldo/message_text.h"
#include "keldo/net/network_interfaces.h"
#include "keldo/util/uri_parser.h"

#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <set>
#include <system_error>
#include <thread>
#include <vector>

namespace keldo::lyr::prs::runnable
{

namespace v1 = pb::controlmessages::v1;
using boost::property_tree::ptree;

namespace
{
bool has_behavior(const Output_catalog_entry& entry, const std::string& value)
{
    for (const auto& option : entry.options())
        if (option.key() == "network_behavior" && option.value() == value)
            return true;
    return false;
}

bool has_url_name_direction(const Output_catalog_entry& entry)
{
    return entry.has_url() && entry.has_name() && entry.has_direction();
}

ptree one_value_tree(const std::string& key, const std::string& value)
{
    ptree tree;
    // The key is split at each ".", so a dotted key becomes nested elements: "a.b" gives a child
    // "a" with a child "b".
    tree.put(ptree::path_type(key, '.'), value);
    return tree;
}

// Every address the resolver finds for the name, in its order; when none,
// the name without its last "."-separated label, until no "." is left.
std::vector<boost::asio::ip::address> resolve_host_with_fallback(std::string host)
{
    boost::asio::io_context context;
    boost::asio::ip::tcp::resolver resolver(context);
    for (;;)
    {
        // For "a.b.c" the names tried are "a.b.c", "a.b" and "a". Each round shortens the name, so
        // the loop ends; a failed lookup counts as nothing found and does not throw.
        std::vector<boost::asio::ip::address> found;
        boost::system::error_code error;
        const auto results =
            resolver.resolve(host, "", boost::asio::ip::resolver_base::address_configured, error);
        if (!error)
            for (const auto& result : results)
                found.push_back(result.endpoint().address());
        if (!found.empty())
            return found;
        const auto dot = host.rfind('.');
        if (dot == std::string::npos)
            return found;
        host.erase(dot);
    }
}

void write_endpoint_keys(Document_tree& tree, const Output_catalog_entry& entry, const std::string& resolved,
                         const char* category)
{
    add(tree, Document_key::endpoint_url, entry.url());
    add(tree, Document_key::endpoint_name, entry.name());
    add(tree, Document_key::endpoint_resolved, resolved);
    add(tree, Document_key::category_entry, category);
    add(tree, Document_key::weight, "15");
}
} // namespace

bool has_publish_subscribe_behavior(const Output_catalog_entry& entry)
{
    return has_behavior(entry, "Publish_subscribe_fast") || has_behavior(entry, "Publish_subscribe_slow");
}

bool is_zmq_source_entry(const Output_catalog_entry& entry)
{
    // The inequality is an exclusive or: an entry with both behaviours, or with neither, is no
    // source.
    return has_url_name_direction(entry) &&
           (has_behavior(entry, "pull") != has_publish_subscribe_behavior(entry));
}

bool is_zmq_sink_entry(const Output_catalog_entry& entry)
{
    return has_url_name_direction(entry) && has_behavior(entry, "subscribe") &&
           entry.direction() != v1::OutputCatalogEntry::OUTGOING;
}

std::string resolve_endpoint_host(const std::string& host)
{
    // The zeroed buffer and the length one short of its size keep the name terminated even if it
    // is cut.
    char name[1024] = {};
    if (::gethostname(name, sizeof(name) - 1) != 0)
        throw std::system_error(errno, std::system_category());
    // An exact comparison: another spelling or an alias of this machine's name goes to the
    // resolver.
    if (host == name)
        return "127.0.0.1";
    const auto found = resolve_host_with_fallback(host);
    // A default address_v4 is 0.0.0.0.
    return found.empty() ? boost::asio::ip::address_v4().to_string() : found.back().to_string();
}

std::string resolved_endpoint_address(const std::string& url)
{
    const util::Uri_parser parser(url);
    return util::make_endpoint_address(parser.scheme(), resolve_endpoint_host(parser.host()), parser.port());
}

std::string resolved_bind_address(const std::string& url)
{
    const util::Uri_parser parser(url);
    // A reader's ZeroMQ connect to a name takes its first IPv4 address.
    const auto found = resolve_host_with_fallback(parser.host());
    const auto v4 = std::find_if(found.begin(), found.end(), [](const auto& address) { return address.is_v4(); });
    const std::string host = v4 != found.end() ? v4->to_string()
                             : found.empty()   ? boost::asio::ip::address_v4().to_string()
                                               : found.back().to_string();
    return util::make_endpoint_address(parser.scheme(), host, parser.port());
}

bool names_another_machine(const std::string& url)
{
    const auto found = resolve_host_with_fallback(util::Uri_parser(url).host());
    // An unknown host is not reported as another machine.
    if (found.empty())
        return false;
    std::set<std::string> own;
    for (const auto& interface : net::list_network_interfaces())
        for (const auto& address : interface.addresses())
            if (address.has_ip4())
                own.insert(address.ip4());
    // One loopback or own address among those found is enough to make the answer false.
    return std::none_of(found.begin(), found.end(), [&own](const boost::asio::ip::address& address)
                        { return address.is_loopback() || own.count(address.to_string()) != 0; });
}

Zmq_sink_adapter::Zmq_sink_adapter(const std::shared_ptr<const Output_catalog_entry>& entry,
                                   std::weak_ptr<msg::Message_router> router,
                                   const std::optional<std::string>& system_endpoint)
    : router_(std::move(router))
{
    if (!entry)
        throw Invalid_pointer();
    entry_ = *entry;
    // The lookups may block, so they come before the write handle on the document is opened.
    resolved_ = resolved_bind_address(entry_.url());
    system_elsewhere_ = system_endpoint && names_another_machine(*system_endpoint);
    auto tree = document()->write();
    write_endpoint_keys(*tree, entry_, resolved_, "networksink");
    append_element(*tree, key(Document_key::query),
                   one_value_tree(key(Document_key::endpoint_name), entry_.name()));
    append_element(*tree, key(Document_key::in),
                   one_value_tree(key(Document_key::endpoint_name), entry_.name()));
    append_element(*tree, key(Document_key::out), one_value_tree("no", "output"));
}

Zmq_sink_adapter::~Zmq_sink_adapter() = default;

void Zmq_sink_adapter::start()
{
    // The last socket is closed first: it holds the address that the new one
    // binds. Pushes meanwhile find no client and are dropped, without waiting.
    std::unique_ptr<Client> previous;
    {
        // The lock covers just the move, so the old socket is closed outside it and a push does
        // not wait for that.
        const std::lock_guard<std::mutex> lock(client_mutex_);
        previous = std::move(client_);
    }
    previous.reset();
    // A sink made anew when the layer is rebuilt can start before the sink it
    // replaces is gone (a finishing job may still hold it, and its socket the
    // address): the address is waited for, a bounded time, before binding.
    const auto deadline = std::chrono::steady_clock::now() + bind_wait;
    // Tries every 50 ms, so about 40 times within bind_wait. After the deadline the client is made
    // all the same, and its connected() tells whether the bind worked.
    while (ext::zmq::bind_failure(ZMQ_PUB, resolved_) && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    auto client = std::make_unique<Client>(ZMQ_PUB, resolved_, 10000, 250, Client::Hook(), Client::Hook());
    // Read before the move below, which leaves the local pointer empty.
    const bool bound = client->connected();
    {
        const std::lock_guard<std::mutex> lock(client_mutex_);
        // Stored even when unbound; push checks connected() before it sends.
        client_ = std::move(client);
    }
    if (!bound)
        report_error(format("The ZeroMQ sink '%s' cannot publish: no socket could be bound at %s.",
                            log::client_text(entry_.name()), resolved_)
                         .str());
    else if (system_elsewhere_ && util::Uri_parser(resolved_).host().rfind("127.", 0) == 0)
        // Bound, but where the system's reader, on its own machine, never looks.
        report_error(format("The ZeroMQ sink '%s' publishes at %s, a loopback address, while the system "
                            "runs on another machine: its Network Reader cannot reach it. Set the reader's "
                            "host to an address of this machine.",
                            log::client_text(entry_.name()), resolved_)
                         .str());
}

void Zmq_sink_adapter::report_error(const std::string& text) const
{
    // The router is not kept alive by the adapter; once it is gone the report is dropped.
    if (const auto router = router_.lock())
        router->dispatch(msg::make_log_message("Zmq Sink Adapter", "Error", text), 0);
}

// The client stays held while it sends, so that a start cannot close it
// under a push; a PUB send never waits.
void Zmq_sink_adapter::push(Source_push<Safe_message>*, const Safe_message& value)
{
    if (!unmuted_ || !value)
        return;
    // Lock order: the adapter's mutex first, then the client's own. start takes the adapter's
    // mutex to remove the client, so it waits for a send in progress.
    const std::lock_guard<std::mutex> lock(client_mutex_);
    if (!client_)
        return;
    const std::lock_guard<std::mutex> client_lock(client_->mutex());
    // The result is ignored: a message that cannot be sent is lost, not kept for later.
    if (client_->connected())
        (void)client_->send(value);
}

Zmq_source_adapter::Zmq_source_adapter(const std::shared_ptr<const Output_catalog_entry>& entry,
                                       std::int64_t max_message_size)
    : max_message_size_(max_message_size)
{
    if (!entry)
        throw Invalid_pointer();
    entry_ = *entry;
    // type() and start() both depend on this value: a "pull" entry gets 0, is non-blocking and
    // opens no socket.
    kind_ = has_publish_subscribe_behavior(entry_) ? publish_subscribe : 0;
    resolved_ = resolved_endpoint_address(entry_.url());
    auto tree = document()->write();
    write_endpoint_keys(*tree, entry_, resolved_, "networksource");
    append_element(*tree, key(Document_key::query), one_value_tree("no", "input"));
    // Copied out once, so id() needs no access to the document; the text stands in when the
    // document has no id.
    id_ = get_optional(*tree, Document_key::ids_id).value_or("Zmq_source_adapter::unkwown id");
}

Zmq_source_adapter::~Zmq_source_adapter() = default;

void Zmq_source_adapter::start()
{
    if (kind_ != publish_subscribe)
        return;
    // The receiver is called on this thread only, inside run, which ends
    // before the adapter can go (its runner holds it).
    auto receiver =
        std::make_shared<Receiver>([this](keldo::msg::zmq::Base_type_handle data) { on_data(data); });
    auto server =
        std::make_shared<Server>(ZMQ_SUB, resolved_, std::move(receiver), poll_timeout_ms, Server::Settings{},
                                 -1, std::make_shared<ext::zmq::Zmq_composer>());
    // The limit is set before run, so it holds from the first frame.
    server->set_max_message_size(max_message_size_);
    {
        // Shared with stop under the mutex, while the local pointer keeps the server alive for the
        // whole of run.
        const std::lock_guard<std::mutex> lock(server_mutex_);
        server_ = server;
    }
    // Called without the mutex, since it blocks until stopped and stop needs that mutex to reach
    // the server.
    server->run();
}

void Zmq_source_adapter::stop()
{
    std::shared_ptr<Server> server;
    {
        // The pointer is copied under the lock and used outside it, so the server cannot vanish
        // during the call even if a new start replaces it.
        const std::lock_guard<std::mutex> lock(server_mutex_);
        server = server_;
    }
    if (server)
        server->stop();
}

void Zmq_source_adapter::on_data(const keldo::msg::zmq::Base_type_handle& data)
{
    // Frames that arrive while muted are dropped, not queued; the subscription itself goes on.
    if (unmuted_)
        emit(data);
}

} // namespace keldo::lyr::prs::runnable
