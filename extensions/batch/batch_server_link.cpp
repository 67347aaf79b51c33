#include "batch_server_link.h"

#include "keldo/cmp/rpc_request.h"
#include "keldo/ext/zmq/control_client_part.h"
#include "keldo/log/log_stream.h"
#include "keldo/log/logger.h"
#include "keldo/pb/controlmessages/v1/RPC.pb.h"
#include "keldo/util/uri_parser.h"

#include <boost/date_time/posix_time/posix_time.hpp>

#include <chrono>
#include <iostream>
#include <stdexcept>

namespace keldo::xtn::batch
{

namespace pbc = keldo::pb::controlmessages::v1;
using Running_state = pbc::GetRunningStateResponseMessage;

namespace
{

boost::posix_time::ptime now_utc()
{
    return boost::posix_time::microsec_clock::universal_time();
}

std::int64_t microseconds_since_epoch(const boost::posix_time::ptime& time)
{
    static const boost::posix_time::ptime epoch(boost::gregorian::date(1970, 1, 1));
    return (time - epoch).total_microseconds();
}

// Decimal digits with an optional sign; anything else throws.
long long parse_port(const std::string& text)
{
    std::size_t at = 0;
    bool negative = false;
    if (at < text.size() && (text[at] == '+' || text[at] == '-'))
        negative = text[at++] == '-';
    if (at == text.size())
        throw std::invalid_argument("bad lexical cast: source type value could not be interpreted as target");
    long long value = 0;
    for (; at < text.size(); ++at)
    {
        if (text[at] < '0' || text[at] > '9' || value > 100000000000LL)
            throw std::invalid_argument(
                "bad lexical cast: source type value could not be interpreted as target");
        value = value * 10 + (text[at] - '0');
    }
    return negative ? -value : value;
}

} // namespace

std::string batch_log_text(const std::string& text)
{
    return format("%s: %s", single_source_type(), text).str();
}

Batch_server_link::~Batch_server_link()
{
    running = false;
    wake_watchdog();
    if (listener)
        listener->stop();
    {
        const std::lock_guard<std::mutex> lock(wait_mutex_);
        ended_ = true;
    }
    state_changed.notify_all();
    if (listener_thread.joinable())
        listener_thread.join();
    if (watchdog_thread.joinable())
        watchdog_thread.join();
}

void Batch_server_link::begin_recording()
{
    const std::lock_guard<std::mutex> lock(wait_mutex_);
    ended_ = false;
    seen_active_ = false;
    no_pipeline_in_a_row_ = 0;
}

void Batch_server_link::wait_for_end()
{
    std::unique_lock<std::mutex> lock(wait_mutex_);
    state_changed.wait(lock, [this] { return ended_; });
}

void Batch_server_link::wake_watchdog()
{
    {
        const std::lock_guard<std::mutex> lock(watchdog_mutex_);
    }
    watchdog_wake_.notify_all();
}

// A STOPPED counts once this recording's pipeline was seen initialised or
// running, so that the previous pipeline's end, reported before the new set
// took effect, ends nothing; NO_PIPELINE counts then as well, or when it is
// reported twice in a row (a set that left the service without pipeline).
void Batch_server_link::note_state(std::int32_t state)
{
    bool notify = false;
    {
        const std::lock_guard<std::mutex> lock(wait_mutex_);
        switch (state)
        {
        case Running_state::RUNNINGSTATE_INITIALIZED:
        case Running_state::RUNNINGSTATE_RUNNING:
            seen_active_ = true;
            no_pipeline_in_a_row_ = 0;
            break;
        case Running_state::RUNNINGSTATE_STOPPED:
            no_pipeline_in_a_row_ = 0;
            notify = seen_active_;
            break;
        case Running_state::RUNNINGSTATE_NO_PIPELINE:
            ++no_pipeline_in_a_row_;
            notify = seen_active_ || no_pipeline_in_a_row_ >= 2;
            break;
        default:
            break;
        }
        if (notify)
            ended_ = true;
    }
    if (notify)
        state_changed.notify_all();
}

msg::zmq::Message_handle send_request_of_type(Batch_server_link& link, Control_client& client,
                                              pbc::MessageType type)
{
    auto message = std::make_shared<pbc::MessageBase>();
    message->mutable_request()->set_id(++link.counter);
    message->mutable_request()->set_type(type);
    return client.send_request(std::make_shared<Reader_writer_safe<pbc::MessageBase>>(std::move(message)),
                               client.reply_timeout_ms());
}

bool has_response(const msg::zmq::Message_handle& reply)
{
    return reply && reply->read()->has_response();
}

bool send_simple_request(Batch_server_link& link, Control_client& client, pbc::MessageType type)
{
    return has_response(send_request_of_type(link, client, type));
}

void log_running_state(const Batch_server_link& link)
{
    const char* text = "";
    switch (link.last_running_state.load())
    {
    case Running_state::RUNNINGSTATE_NO_PIPELINE:
        text = "RUNNINGSTATE_NO_PIPELINE ";
        break;
    case Running_state::RUNNINGSTATE_RUNNING:
        text = "RUNNINGSTATE_RUNNING ";
        break;
    case Running_state::RUNNINGSTATE_INITIALIZED:
        text = "RUNNINGSTATE_INITIALIZED ";
        break;
    case Running_state::RUNNINGSTATE_STOPPED:
        text = "RUNNINGSTATE_STOPPED ";
        break;
    default:
        break;
    }
    KELDO_LOG(Info, batch_log_text(text));
}

void update_running_state(Batch_server_link& link, Control_client& client, Batch_job_status status)
{
    const auto now = now_utc();
    link.last_update = microseconds_since_epoch(now);
    KELDO_LOG(Info, format("%s: %s %s", single_source_type(), "Update State  @ ",
                           boost::posix_time::to_simple_string(now)));
    const auto reply = send_request_of_type(link, client, pbc::GET_RUNNING_STATE);
    std::int32_t state = 0;
    {
        const auto message = reply->read();
        if (!message->has_response() || message->response().type() != pbc::GET_RUNNING_STATE ||
            !message->response().HasExtension(Running_state::GetRunningStateResponse))
            return;
        state = message->response().GetExtension(Running_state::GetRunningStateResponse).state();
    }
    if (state == link.last_running_state)
        KELDO_LOG(Debug, batch_log_text(" *** no state change detected *** "));
    link.last_running_state = state;
    log_running_state(link);
    switch (state)
    {
    case Running_state::RUNNINGSTATE_NO_PIPELINE:
        KELDO_LOG(Info, batch_log_text("No pipeline."));
        break;
    case Running_state::RUNNINGSTATE_RUNNING:
        if (status == Batch_job_status::cancel)
        {
            KELDO_LOG(Info, batch_log_text("Stop pipeline, cancel received."));
            send_simple_request(link, client, pbc::STOP_PIPELINE);
        }
        else
            KELDO_LOG(Info, batch_log_text("Pipeline running."));
        break;
    case Running_state::RUNNINGSTATE_INITIALIZED:
        // The template's own start of recording comes only once the pipeline
        // runs, later than the reader's first record.
        if (link.record_from_start)
        {
            KELDO_LOG(Info, batch_log_text("Start recording."));
            send_simple_request(link, client, pbc::START_RECORDING);
        }
        KELDO_LOG(Info, batch_log_text("Start pipeline."));
        send_simple_request(link, client, pbc::START_PIPELINE);
        break;
    case Running_state::RUNNINGSTATE_STOPPED:
        KELDO_LOG(Info, batch_log_text("Pipeline stopped."));
        break;
    default:
        break;
    }
    link.note_state(state);
}

void on_service_events(Batch_server_link& link, Control_client& client, const Atomic_job_status& status,
                       const msg::zmq::Message_handle& message)
{
    int updates = 0;
    {
        const auto events = message->read();
        for (const auto& event : events->events())
            if (event.type() == pbc::events::NEW_PIPELINE_STATE)
                ++updates;
    }
    for (int i = 0; i < updates; ++i)
        update_running_state(link, client, status);
}

void run_watchdog(std::atomic<bool>& running, Batch_server_link& link, Control_client& client,
                  const Atomic_job_status& status)
{
    if (!running)
        return;
    for (;;)
    {
        {
            std::unique_lock<std::mutex> lock(link.watchdog_mutex_);
            link.watchdog_wake_.wait_for(lock, std::chrono::seconds(5), [&] { return !running; });
        }
        if (!running)
            return;
        const std::int64_t last = link.last_update;
        if (last != not_a_date_time && microseconds_since_epoch(now_utc()) - last > 4'000'000)
        {
            KELDO_LOG(Debug, batch_log_text("Check status: "));
            update_running_state(link, client, status);
        }
    }
}

std::string events_endpoint_of(const std::string& endpoint)
{
    const util::Uri_parser uri(endpoint);
    try
    {
        const long long port = parse_port(uri.port());
        return uri.scheme() + "://" + uri.host() + ":" + std::to_string(port + 1);
    }
    catch (const std::exception& e)
    {
        KELDO_LOG_STREAM(Warning) << e.what() << std::endl;
        return {};
    }
}

msg::zmq::Message_handle make_queue_request(const Batch_job& job)
{
    cmp::Rpc_request_builder builder(23, "keldo::xtn::batch::Batch_runnable");
    builder.add_request(1, "batch-run");
    const auto text = [](const std::optional<std::filesystem::path>& path)
    { return path ? path->string() : std::string(); };
    builder.add_input("batch-pipeline-file", text(job.pipeline_file));
    builder.add_input("batch-src-folder", text(job.source));
    builder.add_input("batch-dst-folder", text(job.destination));
    builder.add_input("batch-filename", text(job.filename));
    return std::make_shared<Reader_writer_safe<pbc::MessageBase>>(builder.release());
}

bool queue_batch_job(const Batch_job& job)
{
    std::cout << batch_info_text(job) << std::endl;
    const auto request = make_queue_request(job);
    Control_client client(ZMQ_REQ, job.server.value_or(std::string()), 10000, 250, {}, {},
                          ext::zmq::control_client_settings());
    const auto reply = client.send_request(request, 10000);
    if (reply == request)
        return false;
    const auto message = reply->read();
    if (!message->has_response() || message->response().errors_size() != 0)
        return false;
    bool clean = true;
    cmp::for_each_rpc_response(*message, [&](const pbc::RPCResponse& response)
                               { clean = clean && response.errors_size() == 0; });
    return clean;
}

} // namespace keldo::xtn::batch
