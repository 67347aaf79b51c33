/*
 * Runs a Socket.IO session over an unencrypted WebSocket, on a network thread whose asio handlers
 * do the connecting, reading, writing and timing. Callers on other threads change atomic settings,
 * swap listeners under a lock, post work to that thread or add encoded emits to a bounded queue it
 * empties. An attempt goes through name lookup, TCP connect, WebSocket handshake, Engine.IO open
 * and Socket.IO connect before emits may flow. Received frames are decoded and handed to listeners
 * on the same thread. A lost connection is replaced by a fresh one after a growing delay, until
 * the allowed attempts run out.
 */
#include "keldo/ext/sio/sio_client.h"

#include "keldo/log/client_text.h"
#include "keldo/log/counting_throttle.h"
#include "keldo/log/logger.h"
#include "keldo/message_text.h"
#include "keldo/util/uri_parser.h"

#include <boost/asio/connect.hpp>
#include <boost/asio/executor_work_guard.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/core/tcp_stream.hpp>
#include <boost/beast/websocket/error.hpp>
#include <boost/beast/websocket/stream.hpp>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <deque>
#include <map>
#include <mutex>
#include <optional>
#include <thread>

namespace keldo::ext::sio
{

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace websocket = beast::websocket;
using Error_code = boost::system::error_code;

namespace
{

void warn(const std::string& text)
{
    KELDO_LOG(Warning, "Socket.IO client: " + keldo::log::client_text(text));
}

struct Address
{
    std::string host;
    std::string port;
    std::string target;
};

std::optional<Address> read_address(const std::string& url)
{
    // The optional lets the parser be built inside the try block and still be used after it; a URL
    // that makes the constructor throw becomes an empty result.
    std::optional<util::Uri_parser> parsed;
    try
    {
        parsed.emplace(url);
    }
    catch (const std::exception&)
    {
        return std::nullopt;
    }
    const util::Uri_parser& parser = *parsed;
    const std::string scheme = parser.scheme();
    // The stream type is plain TCP without TLS, so https and wss are refused here.
    if (scheme != "http" && scheme != "ws")
        return std::nullopt;
    Address address;
    address.host = parser.host();
    if (address.host.empty())
        return std::nullopt;
    address.port = parser.port().empty() ? "80" : parser.port();
    // A bare host or a lone slash means the default Socket.IO path; another path is kept, for
    // servers mounted elsewhere.
    std::string path = parser.path();
    if (path.empty() || path == "/")
        path = "/socket.io/";
    address.target = path + "?EIO=4&transport=websocket";
    return address;
}

} // namespace

// One connection attempt: its stream, the protocol's own packets waiting to
// be written (the emits wait in the core's send queue) and its timers.
struct Connection
{
    // The fields have no lock, because handlers on the network thread are what touches them.
    // Handlers hold the connection by shared pointer, so one that finishes late still finds it
    // alive.
    explicit Connection(asio::io_context& io) : ws(io), handshake_timer(io), ping_timer(io), close_timer(io)
    {
    }

    websocket::stream<beast::tcp_stream> ws;
    beast::flat_buffer buffer;
    std::deque<std::shared_ptr<const std::string>> outgoing;
    // Stays true from the first async_write until next_text has nothing left, because a Beast
    // stream allows one outstanding write at a time.
    bool writing = false;
    // Set once by end and never cleared. Completion handlers test it first, so that a late result
    // cannot revive or report a finished connection.
    bool ended = false;
    // The two stages of opening: engine_open follows the Engine.IO open packet and permits pings
    // and messages, open follows the server's Socket.IO connect reply and permits events and
    // emits.
    bool engine_open = false;
    bool open = false;
    bool closing = false;
    std::int64_t ping_deadline_ms = 0;
    asio::steady_timer handshake_timer;
    asio::steady_timer ping_timer;
    asio::steady_timer close_timer;
};

// Must be owned by a shared_ptr, because posted work and handlers keep the core alive through
// shared_from_this. Three separate mutexes guard the thread handle, the listeners and the send
// queue.
class Client_core : public std::enable_shared_from_this<Client_core>
{
  public:
    Client_core() : resolver_(io_), reconnect_timer_(io_) {}

    // Settings and listeners.
    std::atomic<unsigned> reconnect_attempts{0xFFFFFFFFu};
    std::atomic<unsigned> reconnect_delay_ms{5000};
    std::atomic<unsigned> reconnect_delay_max_ms{25000};
    std::atomic<std::uint64_t> max_message_bytes{Client::default_max_message_bytes};
    std::atomic<std::uint64_t> max_queued_bytes{Client::default_max_queued_bytes};

    // The member pointer picks one of on_open_, on_close_ and on_fail_, so that one locked setter
    // serves all three. An empty function switches the callback off.
    void set_connection_listener(std::function<void()> Client_core::*which, std::function<void()> listener)
    {
        const std::lock_guard<std::mutex> lock(listener_mutex_);
        this->*which = std::move(listener);
    }
    void clear_connection_listeners()
    {
        const std::lock_guard<std::mutex> lock(listener_mutex_);
        on_open_ = nullptr;
        on_close_ = nullptr;
        on_fail_ = nullptr;
    }
    void set_listener(const std::string& name, Socket::Listener listener)
    {
        const std::lock_guard<std::mutex> lock(listener_mutex_);
        listeners_[name] = std::move(listener);
    }
    void remove_listener(const std::string& name)
    {
        const std::lock_guard<std::mutex> lock(listener_mutex_);
        listeners_.erase(name);
    }
    void clear_listeners()
    {
        const std::lock_guard<std::mutex> lock(listener_mutex_);
        listeners_.clear();
    }

    bool opened() const { return opened_; }

    // Starts the network thread for this URL. While an earlier connect has not been closed the
    // call does nothing, even with another URL and even after the reconnect attempts have run out.
    void connect(const std::string& url)
    {
        const std::lock_guard<std::mutex> lock(thread_mutex_);
        if (thread_.joinable())
        {
            if (!closing_requested_)
                return;
            // Listeners run on the network thread, and a thread cannot join itself, so a connect
            // made there returns without starting anything.
            if (thread_.get_id() == std::this_thread::get_id())
                return;
            thread_.join();
        }
        // A run that ended for lack of work leaves the io_context stopped; without the restart the
        // new thread's run would return at once.
        io_.restart();
        // No network thread exists at this point, so its own fields can be set without a lock.
        // Only the URL copy for drop reports needs one, since emitting threads may read it.
        closing_requested_ = false;
        url_ = url;
        {
            const std::lock_guard<std::mutex> queue_lock(queue_mutex_);
            reported_url_ = url;
        }
        attempts_made_ = 0;
        // The guard keeps run from returning while nothing is pending, for instance after the last
        // allowed attempt has failed. It is released in finish.
        work_.emplace(asio::make_work_guard(io_));
        asio::post(io_, [self = shared_from_this()] { self->attempt(); });
        thread_ = std::thread([this] { io_.run(); });
    }

    // Asks for the shutdown and returns. The flag makes repeated calls harmless and tells a later
    // connect that it may join the old thread and start again.
    void close()
    {
        const std::lock_guard<std::mutex> lock(thread_mutex_);
        if (!thread_.joinable() || closing_requested_)
            return;
        closing_requested_ = true;
        asio::post(io_, [self = shared_from_this()] { self->shut_down(); });
    }

    // Closes and waits for the network thread to end. Called on that thread, from a listener, it
    // only makes the request.
    void sync_close()
    {
        close();
        // The handle is moved out under the lock and joined after it is released, so a listener
        // that calls close in the meantime does not block on thread_mutex_ and hold up the join.
        std::thread network;
        {
            const std::lock_guard<std::mutex> lock(thread_mutex_);
            if (thread_.joinable() && thread_.get_id() != std::this_thread::get_id())
                network = std::move(thread_);
        }
        if (network.joinable())
            network.join();
    }

    // After the network thread has ended: runs what is still queued (emits
    // posted meanwhile), which only drops it, so that nothing holds the core.
    void drain()
    {
        io_.restart();
        io_.poll();
    }

    // Emits wait in one queue that any thread adds to and the network
    // thread takes from; a posted kick starts the writing when it is idle.
    // The queue's bytes stay within the bound whatever the network thread
    // is doing (writing to a server that does not read, or running a
    // listener): the oldest emits go first.
    void send(std::shared_ptr<const std::string> text)
    {
        // An early way out without the lock. The connection may still end just after this test;
        // the kick posted below then finds no open connection and clears the queue.
        if (!opened_)
            return;
        std::uint64_t dropped = 0;
        bool kick = false;
        {
            const std::lock_guard<std::mutex> lock(queue_mutex_);
            // The size is added before the pointer is moved into the queue, as text is empty
            // afterwards.
            queued_bytes_ += text->size();
            queued_.push_back(std::move(text));
            const std::uint64_t limit = max_queued_bytes;
            // Drops from the front until the bytes fit, but keeps the newest emit even when it
            // alone exceeds the limit. With a limit of 100 and 60 and 30 bytes waiting, an emit of
            // 50 makes 140; dropping the 60 leaves 80.
            while (queued_bytes_ > limit && queued_.size() > 1)
            {
                queued_bytes_ -= queued_.front()->size();
                queued_.pop_front();
                ++dropped;
            }
            // One pending kick serves all emits added before it runs, so a burst does not post a
            // handler for each of them.
            kick = !kick_posted_;
            kick_posted_ = true;
        }
        // Counted after the queue lock is released, because tell_drops takes the same
        // non-recursive mutex.
        if (dropped > 0)
            drops_.count(dropped);
        if (kick)
            asio::post(io_, [self = shared_from_this()] { self->kick(); });
    }

    std::uint64_t dropped_emits() const { return drops_.total(); }

  private:
    // Copies the listener under the lock and runs it without, so that it may replace or clear
    // listeners itself. A listener being replaced on another thread can therefore still run once
    // more.
    void call(std::function<void()> Client_core::*which)
    {
        std::function<void()> listener;
        {
            const std::lock_guard<std::mutex> lock(listener_mutex_);
            listener = this->*which;
        }
        if (listener)
            listener();
    }

    void attempt()
    {
        if (shutting_down_)
            return;
        // The URL stays the same between attempts, so an unusable one is reported as a failure
        // straight away, with no retry.
        const auto address = read_address(url_);
        if (!address)
        {
            warn("cannot connect to '" + url_ + "': only http:// addresses with a host are served.");
            call(&Client_core::on_fail_);
            return;
        }
        // Each attempt gets its own stream, buffer and flags. Handlers of an earlier attempt keep
        // their own connection and cannot disturb this one.
        auto connection = std::make_shared<Connection>(io_);
        connection_ = connection;
        // This timer spans the whole opening, from name lookup to the Socket.IO connect reply, so
        // a server that accepts the socket and then stays silent is given up too.
        connection->handshake_timer.expires_after(std::chrono::milliseconds(Client::handshake_timeout_ms));
        connection->handshake_timer.async_wait(
            [self = shared_from_this(), connection](const Error_code& error)
            {
                // The test of open covers a timer that expired just as the connect reply arrived,
                // when cancelling comes too late to stop the handler.
                if (error || connection->ended || connection->open)
                    return;
                warn("the opening handshake with " + self->url_ + " timed out.");
                self->lose(connection);
            });
        // The address is copied into the handlers because the local one is gone by the time the
        // lookup finishes.
        resolver_.async_resolve(
            address->host, address->port,
            [self = shared_from_this(), connection, address = *address](
                const Error_code& error, const asio::ip::tcp::resolver::results_type& results)
            {
                if (connection->ended)
                    return;
                if (error)
                    return self->lose(connection);
                beast::get_lowest_layer(connection->ws)
                    .async_connect(results,
                                   [self, connection, address](const Error_code& connect_error,
                                                               const asio::ip::tcp::endpoint&)
                                   {
                                       if (connection->ended)
                                           return;
                                       if (connect_error)
                                           return self->lose(connection);
                                       self->handshake(connection, address);
                                   });
            });
    }

    void handshake(const std::shared_ptr<Connection>& connection, const Address& address)
    {
        // Sends small packets such as pongs and short events at once instead of letting TCP hold
        // them back to merge them.
        beast::get_lowest_layer(connection->ws).socket().set_option(asio::ip::tcp::no_delay(true));
        websocket::stream_base::timeout timeout{};
        timeout.handshake_timeout = std::chrono::milliseconds(Client::handshake_timeout_ms);
        // Beast's idle timeout and its own pings are off; the Engine.IO heartbeat, watched by
        // ping_timer, detects a dead connection instead.
        timeout.idle_timeout = websocket::stream_base::none();
        timeout.keep_alive_pings = false;
        connection->ws.set_option(timeout);
        // Read once per connection, so a changed limit takes effect at the next handshake.
        connection->ws.read_message_max(static_cast<std::size_t>(max_message_bytes.load()));
        // Sends each message as one WebSocket frame instead of splitting it.
        connection->ws.auto_fragment(false);
        connection->ws.async_handshake(address.host + ":" + address.port, address.target,
                                       [self = shared_from_this(), connection](const Error_code& error)
                                       {
                                           if (connection->ended)
                                               return;
                                           if (error)
                                               return self->lose(connection);
                                           self->read(connection);
                                       });
    }

    void read(const std::shared_ptr<Connection>& connection)
    {
        connection->ws.async_read(
            connection->buffer, [self = shared_from_this(), connection](const Error_code& error, std::size_t)
            { self->on_read(connection, error); });
    }

    // Handles one message and then asks for the next, so there is one read at a time and packets
    // are handled in order of arrival.
    void on_read(const std::shared_ptr<Connection>& connection, const Error_code& error)
    {
        if (connection->ended)
            return;
        if (error)
        {
            if (error == websocket::error::message_too_big)
                warn(format("a message above %s bytes from %s ended the connection.",
                            std::to_string(max_message_bytes.load()), url_)
                         .str());
            return lose(connection);
        }
        // Binary messages fall through to the consume below and are skipped.
        if (connection->ws.got_text())
        {
            const auto data = connection->buffer.cdata();
            // The view points into the read buffer, so the buffer is consumed only after the
            // packet has been handled.
            const std::string_view text(static_cast<const char*>(data.data()), data.size());
            try
            {
                handle_frame(connection, text);
            }
            catch (const std::exception& e)
            {
                warn(format("closing the connection to %s after a malformed packet: %s", url_, e.what())
                         .str());
                connection->buffer.consume(connection->buffer.size());
                return lose(connection);
            }
        }
        connection->buffer.consume(connection->buffer.size());
        // Handling the packet may have ended the connection, for instance on a close packet; a new
        // read must not be started then.
        if (!connection->ended)
            read(connection);
    }

    // Throws Packet_error for packets out of order, which on_read turns into a lost connection.
    void handle_frame(const std::shared_ptr<Connection>& connection, std::string_view text)
    {
        const auto packet = decode_engine_packet(text);
        switch (packet.type)
        {
        case Engine_packet_type::open:
        {
            if (connection->engine_open)
                throw Packet_error("A second Engine.IO open packet.");
            const auto parameters = decode_open(packet.data);
            connection->engine_open = true;
            // The server pings at its interval, so silence for interval plus timeout counts as a
            // loss: 25000 and 20000 ms give a deadline of 45000 ms.
            connection->ping_deadline_ms = parameters.ping_interval_ms + parameters.ping_timeout_ms;
            arm_ping_timer(connection);
            queue(connection, std::make_shared<const std::string>(encode_connect()));
            break;
        }
        case Engine_packet_type::ping:
            if (!connection->engine_open)
                throw Packet_error("An Engine.IO ping before the open packet.");
            arm_ping_timer(connection);
            queue(connection, std::make_shared<const std::string>(encode_pong()));
            break;
        case Engine_packet_type::close:
            warn("the server " + url_ + " closed the session.");
            lose(connection);
            break;
        case Engine_packet_type::message:
            if (!connection->engine_open)
                throw Packet_error("An Engine.IO message before the open packet.");
            handle_socket_packet(connection, decode_socket_packet(packet.data));
            break;
        case Engine_packet_type::pong:
        case Engine_packet_type::upgrade:
        case Engine_packet_type::noop:
            break;
        }
    }

    void handle_socket_packet(const std::shared_ptr<Connection>& connection, const Socket_packet& packet)
    {
        // Only the default namespace is joined, so packets for others are ignored.
        if (packet.nsp != "/")
            return;
        switch (packet.type)
        {
        case Socket_packet_type::connect:
            // A repeated connect reply must not call the open listener twice.
            if (connection->open)
                return;
            connection->open = true;
            connection->handshake_timer.cancel();
            // A session that opened starts the count afresh, so the next loss begins again with
            // the shortest delay.
            attempts_made_ = 0;
            // Set before the listener is called, so that emits made inside it are accepted.
            opened_ = true;
            call(&Client_core::on_open_);
            break;
        case Socket_packet_type::connect_error:
            warn("the server " + url_ + " refused the connection to its namespace.");
            lose(connection);
            break;
        case Socket_packet_type::disconnect:
            warn("the server " + url_ + " disconnected the namespace.");
            lose(connection);
            break;
        case Socket_packet_type::event:
        {
            if (!connection->open)
                return;
            const Event event = decode_event(packet);
            Socket::Listener listener;
            {
                // As in call, the listener is copied out and runs unlocked, so it may add or
                // remove listeners, its own included.
                const std::lock_guard<std::mutex> lock(listener_mutex_);
                const auto it = listeners_.find(event.name);
                if (it != listeners_.end())
                    listener = it->second;
            }
            if (listener)
                listener(event);
            break;
        }
        case Socket_packet_type::binary_event:
        case Socket_packet_type::binary_ack:
            warn("ignored a packet with binary attachments from " + url_ + ".");
            break;
        case Socket_packet_type::ack:
            break;
        }
    }

    // Setting a new expiry cancels the previous wait, whose handler then sees an error and
    // returns. Calling this at each ping thus pushes the deadline forward.
    void arm_ping_timer(const std::shared_ptr<Connection>& connection)
    {
        connection->ping_timer.expires_after(std::chrono::milliseconds(connection->ping_deadline_ms));
        connection->ping_timer.async_wait(
            [self = shared_from_this(), connection](const Error_code& error)
            {
                if (error || connection->ended)
                    return;
                warn(format("no ping from %s within %s ms; the connection counts as lost.", self->url_,
                            std::to_string(connection->ping_deadline_ms))
                         .str());
                self->lose(connection);
            });
    }

    // For protocol packets, on the network thread. If a write is under way, its completion handler
    // picks the packet up.
    void queue(const std::shared_ptr<Connection>& connection, std::shared_ptr<const std::string> text)
    {
        connection->outgoing.push_back(std::move(text));
        if (!connection->writing)
            write_next(connection);
    }

    void kick()
    {
        {
            const std::lock_guard<std::mutex> lock(queue_mutex_);
            // Cleared before any emit is taken, so one added from now on posts its own kick and is
            // not left waiting.
            kick_posted_ = false;
        }
        const auto connection = connection_;
        if (!connection || !connection->open || connection->closing)
            return clear_queue();
        if (!connection->writing)
            write_next(connection);
    }

    // What was emitted for a connection that ended, or before it opened,
    // goes with it, as an emit while the client is not open does.
    void clear_queue()
    {
        const std::lock_guard<std::mutex> lock(queue_mutex_);
        queued_.clear();
        queued_bytes_ = 0;
    }

    // The protocol's packets first (a pong must not wait behind emits), then
    // the oldest emit; none once the connection is closing.
    std::shared_ptr<const std::string> next_text(Connection& connection)
    {
        // Taken even while closing, because the disconnect packet is sent this way.
        if (!connection.outgoing.empty())
        {
            auto text = std::move(connection.outgoing.front());
            connection.outgoing.pop_front();
            return text;
        }
        if (connection.closing || !connection.open)
            return nullptr;
        const std::lock_guard<std::mutex> lock(queue_mutex_);
        if (queued_.empty())
            return nullptr;
        auto text = std::move(queued_.front());
        queued_.pop_front();
        queued_bytes_ -= text->size();
        return text;
    }

    // Writes one text and calls itself on completion until nothing is left. When a closing
    // connection has run dry, its disconnect packet has gone out and the WebSocket close can
    // follow.
    void write_next(const std::shared_ptr<Connection>& connection)
    {
        if (connection->ended)
            return;
        auto text = next_text(*connection);
        if (!text)
        {
            connection->writing = false;
            if (connection->closing)
                close_stream(connection);
            return;
        }
        connection->writing = true;
        connection->ws.text(true);
        // The handler holds text because async_write refers to its bytes until the write
        // completes.
        connection->ws.async_write(
            asio::buffer(*text),
            [self = shared_from_this(), connection, text](const Error_code& error, std::size_t)
            {
                if (connection->ended)
                    return;
                if (error)
                    return self->lose(connection);
                self->write_next(connection);
            });
    }

    // The result does not matter: the connection ends whether or not the server answers the close.
    void close_stream(const std::shared_ptr<Connection>& connection)
    {
        connection->ws.async_close(websocket::close_code::normal,
                                   [self = shared_from_this(), connection](const Error_code&)
                                   { self->end(connection); });
    }

    // Ends one connection: its pending operations finish with errors that
    // the handlers ignore.
    void end(const std::shared_ptr<Connection>& connection)
    {
        if (connection->ended)
            return;
        connection->ended = true;
        connection->handshake_timer.cancel();
        connection->ping_timer.cancel();
        connection->close_timer.cancel();
        // The shutdown may fail, for instance on a socket that never connected; the close after it
        // cancels what is pending either way.
        Error_code ignored;
        beast::get_lowest_layer(connection->ws)
            .socket()
            .shutdown(asio::ip::tcp::socket::shutdown_both, ignored);
        beast::get_lowest_layer(connection->ws).close();
        // Guards the queue of a newer connection from being cleared by the end of an older one.
        if (connection_ == connection)
        {
            connection_.reset();
            clear_queue();
        }
        // The close listener is called for sessions that had opened, not for failed attempts. It
        // finds opened_ already false.
        const bool was_open = connection->open;
        connection->open = false;
        opened_ = false;
        if (was_open)
            call(&Client_core::on_close_);
        if (shutting_down_ && !connection_)
            finish();
    }

    // Ends the connection and plans the next attempt. The delay doubles with each loss up to the
    // maximum: with 5000 and 25000 ms the waits are 5000, 10000, 20000 and then 25000.
    void lose(const std::shared_ptr<Connection>& connection)
    {
        if (connection->ended)
            return;
        end(connection);
        if (shutting_down_)
            return;
        if (attempts_made_ >= reconnect_attempts)
        {
            call(&Client_core::on_fail_);
            return;
        }
        const std::uint64_t base = reconnect_delay_ms;
        // A 32-bit delay shifted by at most 20 bits stays below 2^52, so the 64-bit product cannot
        // overflow however many attempts were made.
        const std::uint64_t shift = std::min<std::uint64_t>(attempts_made_, 20);
        const std::uint64_t delay = std::min<std::uint64_t>(base << shift, reconnect_delay_max_ms.load());
        ++attempts_made_;
        reconnect_timer_.expires_after(std::chrono::milliseconds(delay));
        reconnect_timer_.async_wait(
            [self = shared_from_this()](const Error_code& error)
            {
                if (!error)
                    self->attempt();
            });
    }

    // Without an open session there is nothing to say goodbye to and the end comes at once.
    // Otherwise the disconnect packet goes first, then the WebSocket close.
    void shut_down()
    {
        shutting_down_ = true;
        reconnect_timer_.cancel();
        resolver_.cancel();
        const auto connection = connection_;
        if (!connection)
            return finish();
        if (!connection->open)
            return end(connection);
        // Set before the packet is queued, so that waiting emits are passed over and write_next
        // knows to close the stream afterwards.
        connection->closing = true;
        // Limits the polite goodbye to one second, in case the server no longer reads or answers.
        connection->close_timer.expires_after(std::chrono::seconds(1));
        connection->close_timer.async_wait(
            [self = shared_from_this(), connection](const Error_code& error)
            {
                if (!error)
                    self->end(connection);
            });
        queue(connection, std::make_shared<const std::string>(encode_disconnect()));
    }

    // The network thread ends once the cancelled operations have finished.
    void finish()
    {
        shutting_down_ = false;
        clear_queue();
        drops_.close();
        work_.reset();
    }

    // Uses the locked reported_url_ rather than url_, which belongs to the network thread. The
    // closing report gives the total; the others give the new drops and the total so far.
    void tell_drops(const log::Counting_throttle::Report& report) const
    {
        std::string url;
        {
            const std::lock_guard<std::mutex> lock(queue_mutex_);
            url = reported_url_;
        }
        const std::string limit = std::to_string(max_queued_bytes.load());
        if (report.closing)
            warn(format("dropped %s emit(s) in all that %s did not read in time (send queue limit %s bytes).",
                        std::to_string(report.total), url, limit)
                     .str());
        else
            warn(format("%s does not read what is sent to it: dropped %s emit(s) beyond %s queued bytes (%s "
                        "so far).",
                        url, std::to_string(report.count), limit, std::to_string(report.total))
                     .str());
    }

    // Declared before the resolver and the timer, which are built on it and must be destroyed
    // before it.
    asio::io_context io_;
    asio::ip::tcp::resolver resolver_;
    asio::steady_timer reconnect_timer_;
    std::optional<asio::executor_work_guard<asio::io_context::executor_type>> work_;
    std::thread thread_;
    std::mutex thread_mutex_;
    bool closing_requested_ = false;

    // Network thread only.
    std::string url_;
    std::shared_ptr<Connection> connection_;
    unsigned attempts_made_ = 0;
    bool shutting_down_ = false;

    std::atomic<bool> opened_{false};

    // The send queue of emits (any thread adds, the network thread takes).
    mutable std::mutex queue_mutex_;
    std::deque<std::shared_ptr<const std::string>> queued_;
    std::uint64_t queued_bytes_ = 0;
    bool kick_posted_ = false;
    std::string reported_url_;
    log::Counting_throttle drops_{std::chrono::seconds(10),
                                  [this](const log::Counting_throttle::Report& report)
                                  { tell_drops(report); }};

    std::mutex listener_mutex_;
    std::function<void()> on_open_;
    std::function<void()> on_close_;
    std::function<void()> on_fail_;
    std::map<std::string, Socket::Listener> listeners_;

    // Client passes pointers to the private listener members to set_connection_listener.
    friend class Client;
};

// There is one listener per event name; a second call with the same name replaces the first.
void Socket::on(const std::string& name, Listener listener)
{
    core_->set_listener(name, std::move(listener));
}

void Socket::off(const std::string& name)
{
    core_->remove_listener(name);
}

void Socket::off_all()
{
    core_->clear_listeners();
}

void Socket::emit(const std::string& name, const std::string& text)
{
    emit(name, std::vector<Message_ptr>{Message::make_text(text)});
}

void Socket::emit(const std::string& name, bool value)
{
    emit(name, std::vector<Message_ptr>{Message::make_bool(value)});
}

// Encodes on the caller's thread, so the network thread only has to write the finished text. The
// other overloads end here with a single argument.
void Socket::emit(const std::string& name, const std::vector<Message_ptr>& arguments)
{
    core_->send(std::make_shared<const std::string>(encode_event(name, arguments)));
}

Client::Client() : core_(std::make_shared<Client_core>()), socket_(core_) {}

// The thread must have ended before the drain. Handlers left in the core's own io_context hold the
// core by shared pointer, a cycle that would keep it alive.
Client::~Client()
{
    core_->sync_close();
    core_->drain();
}

// Counts retries after the first attempt: with 2, the third loss in a row calls the fail listener;
// with 0, the first does.
void Client::set_reconnect_attempts(unsigned attempts)
{
    core_->reconnect_attempts = attempts;
}

void Client::set_reconnect_delay(unsigned milliseconds)
{
    core_->reconnect_delay_ms = milliseconds;
}

void Client::set_reconnect_delay_max(unsigned milliseconds)
{
    core_->reconnect_delay_max_ms = milliseconds;
}

void Client::set_max_message_bytes(std::uint64_t bytes)
{
    core_->max_message_bytes = bytes;
}

// Read at each emit, so a lower limit trims the queue when the next emit is added.
void Client::set_max_queued_bytes(std::uint64_t bytes)
{
    core_->max_queued_bytes = bytes;
}

std::uint64_t Client::dropped_emits() const
{
    return core_->dropped_emits();
}

// Runs on the network thread, as do the other listeners; while it runs, no packets are read and no
// pings answered.
void Client::set_open_listener(std::function<void()> listener)
{
    core_->set_connection_listener(&Client_core::on_open_, std::move(listener));
}

void Client::set_close_listener(std::function<void()> listener)
{
    core_->set_connection_listener(&Client_core::on_close_, std::move(listener));
}

void Client::set_fail_listener(std::function<void()> listener)
{
    core_->set_connection_listener(&Client_core::on_fail_, std::move(listener));
}

void Client::clear_con_listeners()
{
    core_->clear_connection_listeners();
}

void Client::clear_socket_listeners()
{
    core_->clear_listeners();
}

void Client::connect(const std::string& url)
{
    core_->connect(url);
}

bool Client::opened() const
{
    return core_->opened();
}

void Client::close()
{
    core_->close();
}

void Client::sync_close()
{
    core_->sync_close();
}

} // namespace keldo::ext::sio
