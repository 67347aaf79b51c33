#include "http_grabber.h"

#include "keldo/exception.h"
#include "keldo/ext/jsn/protobuf_json.h"
#include "keldo/http/client/multipart_reader.h"
#include "keldo/log/counting_throttle.h"

#include <boost/asio/bind_executor.hpp>
#include <boost/asio/error.hpp>
#include <boost/asio/post.hpp>

#include <algorithm>
#include <future>
#include <optional>
#include <sstream>
#include <utility>

namespace keldo::ptc::http
{

namespace asio = boost::asio;
using boost::system::error_code;

namespace
{

// How long stop waits for the pool to drop the client's work.
constexpr std::chrono::milliseconds stop_bound{std::chrono::seconds(5)};

std::string error_text(const error_code& error)
{
    return std::string(error.category().name()) + ":" + std::to_string(error.value());
}

} // namespace

// The client's state. Completions hold it, so it outlives the client object
// while one may still run; everything but the settings is touched on the
// strand only.
class Http_grabber::Core : public std::enable_shared_from_this<Core>
{
  public:
    Body_signal body;
    Message_signal message;

    std::string url;
    util::Uri_parser parser;
    std::string name;
    std::shared_ptr<Http_method_handler> handler;
    std::shared_ptr<ext::bst::asio::Io_service_context> pool;
    std::optional<Strand> strand;
    std::unique_ptr<asio::steady_timer> retry_timer;
    asio::ip::tcp::endpoint endpoint;
    Timing timing;
    std::shared_ptr<Pending_operations> pending = std::make_shared<Pending_operations>();

    bool resolve();
    void start();
    void stop();
    std::string compose_request() const;
    void pace(const Timing& with)
    {
        pacer_ = keldo::http::Reconnect_pacer(with.failure_pause, with.longest_failure_pause);
    }

  private:
    using Connection = std::shared_ptr<Http_lw_connection>;
    using Step = void (Core::*)(const Connection&, const error_code&, std::size_t);

    // A completion of the connection's work (the connection runs it on the
    // strand): it does nothing once the client stopped, started again or
    // moved on to another connection.
    template <typename Body> auto current(const Connection& connection, Body body)
    {
        return [self = shared_from_this(), connection, generation = generation_,
                body](auto&&... arguments) mutable
        {
            if (self->is_current(connection, generation))
                body(*self, arguments...);
        };
    }
    Http_lw_connection::Read_completion step(const Connection& connection, Step member)
    {
        return current(connection,
                       [connection, member](Core& self, const error_code& error, std::size_t transferred)
                       { (self.*member)(connection, error, transferred); });
    }
    bool is_current(const Connection& connection, std::uint64_t generation) const
    {
        return generation == generation_ && connection == connection_;
    }

    void emit(const std::string& text) { message(text); }
    void report_overrun(std::string text);
    void tell_overruns(const log::Counting_throttle::Report& report);
    void report_receive_error(std::string text);
    void tell_receive_errors(const log::Counting_throttle::Report& report);
    // The last text of a repeated line, or with the counts the line stands for.
    void tell_repeated(const log::Counting_throttle::Report& report, const std::string& text);
    // After an exchange that failed: a new connection at once when the
    // exchange delivered bodies and overran nothing, else after a pause.
    void reconnect(bool overrun);
    void halt();
    void drop_connection();
    void connect();
    void connect_after(std::chrono::microseconds delay);
    void on_connect(const Connection& connection, const error_code& error);
    void on_request_sent(const Connection& connection, const error_code& error);
    void on_response_headers(const Connection& connection, const error_code& error,
                             const keldo::http::client::Response_status& status);
    void read_part_headers(const Connection& connection);
    void on_part_headers(const Connection& connection, const error_code& error, std::size_t);
    void on_body(const Connection& connection, const error_code& error, std::size_t transferred);

    bool running_ = false;
    std::uint64_t generation_ = 0;
    std::uint64_t retries_ = 0;
    std::string request_;
    Connection connection_;
    // Bodies the current connection delivered.
    std::uint64_t bodies_ = 0;
    keldo::http::Reconnect_pacer pacer_;
    // The overrun messages, one line per interval; the last text stands for them.
    std::string overrun_text_;
    log::Counting_throttle overruns_{overrun_report_interval,
                                     [this](const log::Counting_throttle::Report& report)
                                     { tell_overruns(report); }};
    // A camera that ends each connection after a part gets a new one at
    // once, as often as it likes: its lines go the same way.
    std::string receive_error_text_;
    log::Counting_throttle receive_errors_{overrun_report_interval,
                                           [this](const log::Counting_throttle::Report& report)
                                           { tell_receive_errors(report); }};
};

std::string Http_grabber::Core::compose_request() const
{
    std::ostringstream out;
    const std::string path = parser.path();
    const std::string query = parser.query();
    const std::string port = parser.port();
    const std::string user_info = parser.user_info();
    out << "GET " << (path.empty() ? "/" : path) << (query.empty() ? "" : "?" + query) << " HTTP/1.1\r\n";
    out << "Host: " << parser.host() << (port.empty() ? "" : ":" + port) << "\r\n";
    if (!user_info.empty())
        out << "Authorization: Basic " << ext::jsn::base64_encode(user_info) << "\r\n";
    out << "User-Agent: KeldoHTTPGrabber/1.0\r\n";
    if (handler)
        handler->write_request_headers(out);
    out << "\r\n";
    return out.str();
}

bool Http_grabber::Core::resolve()
{
    if (!pool)
        throw Invalid_pointer();
    asio::ip::tcp::resolver resolver(*pool->io_service());
    const std::string port = parser.port();
    error_code error;
    const auto results = resolver.resolve(parser.host(), port.empty() ? "http" : port, error);
    if (error || results.empty())
    {
        emit(error ? error.message() : std::string("Host not found"));
        return false;
    }
    for (const auto& entry : results)
        endpoint = entry.endpoint();
    return true;
}

void Http_grabber::Core::start()
{
    if (!pool)
        return;
    asio::post(*strand,
               [self = shared_from_this()]
               {
                   self->halt();
                   self->running_ = true;
                   self->retries_ = 0;
                   self->request_ = self->compose_request();
                   self->connect();
               });
}

void Http_grabber::Core::stop()
{
    if (!pool)
        return;
    // On the strand (a slot that stops the client), or with no thread left
    // to run the strand, nothing else runs meanwhile.
    if (strand->running_in_this_thread() || pool->io_service()->stopped())
    {
        halt();
        return;
    }
    auto done = std::make_shared<std::promise<void>>();
    auto halted = done->get_future();
    asio::post(*strand,
               [self = shared_from_this(), done]
               {
                   self->halt();
                   done->set_value();
               });
    if (halted.wait_for(stop_bound) == std::future_status::ready)
        pending->wait_idle(stop_bound);
}

void Http_grabber::Core::halt()
{
    running_ = false;
    ++generation_;
    if (retry_timer)
        retry_timer->cancel();
    drop_connection();
    overruns_.close();
    receive_errors_.close();
    pacer_.succeeded();
}

void Http_grabber::Core::report_overrun(std::string text)
{
    overrun_text_ = std::move(text);
    overruns_.count();
}

void Http_grabber::Core::tell_overruns(const log::Counting_throttle::Report& report)
{
    if (report.closing)
        emit(name + ": " + std::to_string(report.total) + " exchange(s) overran a receive bound in all.");
    else
        tell_repeated(report, overrun_text_);
}

void Http_grabber::Core::report_receive_error(std::string text)
{
    receive_error_text_ = std::move(text);
    receive_errors_.count();
}

void Http_grabber::Core::tell_receive_errors(const log::Counting_throttle::Report& report)
{
    if (report.closing)
        emit(name + ": " + std::to_string(report.total) + " exchange(s) ended while receiving an image in all.");
    else
        tell_repeated(report, receive_error_text_);
}

void Http_grabber::Core::tell_repeated(const log::Counting_throttle::Report& report, const std::string& text)
{
    if (report.count == 1)
        emit(text);
    else
        emit(text + " (" + std::to_string(report.count) + " times, " + std::to_string(report.total) + " in all)");
}

void Http_grabber::Core::reconnect(bool overrun)
{
    if (!overrun && bodies_ > 0)
    {
        connect();
        return;
    }
    drop_connection();
    connect_after(pacer_.failed());
}

void Http_grabber::Core::drop_connection()
{
    if (connection_)
        connection_->close();
    connection_.reset();
}

void Http_grabber::Core::connect()
{
    drop_connection();
    bodies_ = 0;
    connection_ = std::make_shared<Http_lw_connection>(*pool->io_service(), *strand, pending, timing.bounds);
    connection_->connect(endpoint,
                         current(connection_, [connection = connection_](Core& self, const error_code& error)
                                 { self.on_connect(connection, error); }));
}

void Http_grabber::Core::on_connect(const Connection& connection, const error_code& error)
{
    if (error)
    {
        emit(error_text(error));
        drop_connection();
        ++retries_;
        if (retries_ >= maximum_retries)
        {
            emit(name + ": connection to " + parser.host() + " failed " + std::to_string(maximum_retries) +
                 " times. Giving up.");
            return;
        }
        const std::uint64_t delay = std::uint64_t{1} << retries_;
        emit(name + ": connection to " + parser.host() + " failed, retrying in " + std::to_string(delay) +
             " seconds...");
        connect_after(timing.retry_unit * delay);
        return;
    }
    retries_ = 0;
    connection->send(request_, current(connection, [connection](Core& self, const error_code& sent)
                                       { self.on_request_sent(connection, sent); }));
}

void Http_grabber::Core::connect_after(std::chrono::microseconds delay)
{
    retry_timer->expires_after(delay);
    retry_timer->async_wait(asio::bind_executor(*strand,
                                                [self = shared_from_this(), generation = generation_,
                                                 token = pending->token()](const error_code& timer_error)
                                                {
                                                    if (!timer_error && generation == self->generation_)
                                                        self->connect();
                                                }));
}

void Http_grabber::Core::on_request_sent(const Connection& connection, const error_code& error)
{
    if (error)
    {
        emit(name + " error sending http request: " + error_text(error));
        reconnect(false);
        return;
    }
    connection->read_head(
        current(connection, [connection](Core& self, const error_code& head_error,
                                         const keldo::http::client::Response_status& status, std::size_t)
                { self.on_response_headers(connection, head_error, status); }));
}

void Http_grabber::Core::on_response_headers(const Connection& connection, const error_code& error,
                                             const keldo::http::client::Response_status& status)
{
    if (error)
    {
        const bool overrun = error == asio::error::message_size;
        if (overrun)
            report_overrun(name + ": response headers exceed " +
                           std::to_string(connection->bounds().header_limit) + " bytes");
        else
            emit(name + " error receiving http headers: " + error_text(error));
        reconnect(overrun);
        return;
    }
    if (!status.well_formed)
    {
        emit(name + ": invalid status '" + status.reason + "', httpVersion = " + status.version +
             " code = " + std::to_string(status.code));
        drop_connection();
        return;
    }
    if (status.code != 200)
    {
        emit(name + ": invalid status code " + std::to_string(status.code) + "\n");
        drop_connection();
        return;
    }
    if (!handler->parse_headers(*connection))
    {
        emit(name + ": could not parse HTTP headers");
        drop_connection();
        return;
    }
    if (status.chunked)
        connection->use_chunked_transfer(header_limit);
    if (handler->has_part_headers())
        read_part_headers(connection);
    else
        handler->read_body(*connection, step(connection, &Core::on_body));
}

void Http_grabber::Core::read_part_headers(const Connection& connection)
{
    connection->read_until("\r\n\r\n", connection->bounds().header_limit,
                           step(connection, &Core::on_part_headers));
}

void Http_grabber::Core::on_part_headers(const Connection& connection, const error_code& error, std::size_t)
{
    if (error)
    {
        const bool overrun = error == asio::error::message_size;
        if (overrun)
            report_overrun(name + ": part headers exceed " +
                           std::to_string(connection->bounds().header_limit) + " bytes");
        reconnect(overrun);
        return;
    }
    keldo::http::client::Multipart_reader::pass_part_headers(connection->input());
    handler->read_body(*connection, step(connection, &Core::on_body));
}

void Http_grabber::Core::on_body(const Connection& connection, const error_code& error,
                                 std::size_t transferred)
{
    if (!running_)
        return;
    if (error && handler->is_read_error_fatal(error))
    {
        const bool overrun = error == asio::error::message_size;
        if (overrun)
            report_overrun(name + ": image exceeds " + std::to_string(connection->bounds().body_limit) +
                           " bytes");
        else
            report_receive_error(name + ": error receiving image: " + error.message());
        reconnect(overrun);
        return;
    }
    auto& buffer = connection->buffer();
    const auto extent = handler->body(buffer.data(), std::min(transferred, buffer.size()));
    ++bodies_;
    pacer_.succeeded();
    body(buffer.data(), extent.size);
    // A slot may have stopped the client.
    if (!running_ || connection != connection_)
        return;
    buffer.consume(extent.consumed);
    if (handler->reads_next_part())
        read_part_headers(connection);
    else
        connect();
}

// ---------------------------------------------------------------------------

Http_grabber::Http_grabber() : core_(std::make_shared<Core>()) {}

Http_grabber::~Http_grabber()
{
    stop();
}

void Http_grabber::set_url(std::string url)
{
    core_->parser = util::Uri_parser(url);
    core_->url = std::move(url);
}

void Http_grabber::set_name(std::string name)
{
    core_->name = std::move(name);
}

void Http_grabber::set_method_handler(std::shared_ptr<Http_method_handler> handler)
{
    core_->handler = std::move(handler);
}

void Http_grabber::set_io_service_context(std::shared_ptr<ext::bst::asio::Io_service_context> pool)
{
    if (!pool)
        throw Invalid_pointer();
    core_->strand.emplace(pool->io_service()->get_executor());
    core_->retry_timer = std::make_unique<asio::steady_timer>(*pool->io_service());
    core_->pool = std::move(pool);
}

void Http_grabber::set_timing(const Timing& timing)
{
    core_->timing = timing;
    core_->pace(timing);
}

bool Http_grabber::resolve()
{
    return core_->resolve();
}

void Http_grabber::start()
{
    core_->start();
}

void Http_grabber::stop()
{
    core_->stop();
}

Http_grabber::Body_signal& Http_grabber::body_signal()
{
    return core_->body;
}

Http_grabber::Message_signal& Http_grabber::message_signal()
{
    return core_->message;
}

const std::string& Http_grabber::name() const
{
    return core_->name;
}

std::string url_without_user_info(const std::string& url)
{
    const auto slashes = url.find("//");
    const std::size_t start = slashes == std::string::npos ? 0 : slashes + 2;
    const std::size_t end = std::min(url.find_first_of("/?#", start), url.size());
    const auto at = url.find_last_of('@', end == 0 ? 0 : end - 1);
    if (at == std::string::npos || at < start || at >= end)
        return url;
    return url.substr(0, start) + url.substr(at + 1);
}

} // namespace keldo::ptc::http
