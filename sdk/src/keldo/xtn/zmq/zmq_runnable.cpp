#include "keldo/xtn/zmq/zmq_runnable.h"

#include "keldo/cmp/system_services.h"
#include "keldo/ext/jsn/protobuf_json.h"
#include "keldo/ext/zmq/zmq_composer.h"
#include "keldo/pb/controlmessages/v1/ControlMessages.pb.h"
#include "keldo/pb/controlmessages/v1/Discovery.pb.h"
#include "keldo/pb/controlmessages/v1/Events.pb.h"
#include "keldo/pb/controlmessages/v1/Service.pb.h"
#include "keldo/pb/protobuf_extensions.h"
#include "keldo/system_type.h"
#include "keldo/util/uri_parser.h"

#include <zmq.h>

#include <cstdio>
#include <map>
#include <sstream>
#include <thread>
#include <vector>

namespace keldo::xtn::zmq
{

namespace pbc = keldo::pb::controlmessages::v1;

namespace
{

const std::string control_urn = "keldo:service/control";
const std::string events_urn = "keldo:service/events";

// The discoverer may not be reading: a message that cannot be queued at once
// is dropped rather than holding up the passes.
void send_without_waiting(::zmq::context_t&, ::zmq::socket_t& socket)
{
    socket.set(::zmq::sockopt::sndtimeo, 0);
}

Zmq_runnable::Message_handle make_handle(pbc::MessageBase message)
{
    return std::make_shared<Reader_writer_safe<pbc::MessageBase>>(
        std::make_shared<pbc::MessageBase>(std::move(message)));
}

} // namespace

// The blocking runnable's loop, run for the fetcher.
class Zmq_runnable::Loop final : public run::Blocking_runnable
{
  public:
    explicit Loop(Zmq_runnable& owner) : Blocking_runnable(period_seconds, run_after_period), owner_(owner) {}

  protected:
    void run_once() override { owner_.run_once(); }

  private:
    Zmq_runnable& owner_;
};

Zmq_runnable::Zmq_runnable(std::shared_ptr<qmdnsengine::Discovered_service_queue> queue,
                           std::string control_endpoint, std::string discoverer_endpoint)
    : queue_(std::move(queue)), control_endpoint_(std::move(control_endpoint)),
      discoverer_endpoint_(std::move(discoverer_endpoint)),
      discoverer_client_(ZMQ_PUSH, discoverer_endpoint_, reply_timeout_ms, settle_time_ms,
                         send_without_waiting),
      dropped_throttle_(boost::posix_time::seconds(10)), loop_(std::make_unique<Loop>(*this))
{
    keldo::pb::ensure_protobuf_extensions_linked();
    add_capability("system_v2_service");
}

Zmq_runnable::~Zmq_runnable() = default;

int Zmq_runnable::type() const
{
    return keldo::run::Runnable::blocking;
}

void Zmq_runnable::start()
{
    stopping_ = false;
    loop_->start();
}

// A pass may be waiting for a silent system: the wait ends with the stop,
// and so do the records still queued.
void Zmq_runnable::stop()
{
    stopping_ = true;
    loop_->end_running();
    {
        const std::lock_guard<std::mutex> lock(fetch_mutex_);
        for (Client* client : fetching_)
            client->interrupt();
    }
    loop_->stop();
}

std::int32_t Zmq_runnable::next_request_id(std::int32_t count)
{
    const std::lock_guard<std::mutex> lock(counter_mutex_);
    const std::int32_t first = request_counter_ + 1;
    request_counter_ += count;
    return first;
}

void Zmq_runnable::run_once()
{
    std::vector<std::thread> fetches;
    for (std::size_t i = 0; i < max_fetches_at_once; ++i)
        fetches.emplace_back([this, i] { fetch_while_queued(i < max_fetches_at_once / 2); });
    for (auto& fetch : fetches)
        fetch.join();
    // Those still silent when the runnable stops are dropped with it.
    const std::lock_guard<std::mutex> lock(fetch_mutex_);
    if (stopping_)
        silent_.clear();
}

void Zmq_runnable::fetch_while_queued(bool may_ask_again)
{
    while (!stopping_)
    {
        std::optional<Record> record = queue_ ? queue_->pop() : std::nullopt;
        std::optional<std::int32_t> message_id;
        {
            const std::lock_guard<std::mutex> lock(fetch_mutex_);
            if (!record && may_ask_again)
                if (auto silent = silent_.pop())
                {
                    record = std::move(silent->record);
                    message_id = silent->message_id;
                }
            if (!record)
            {
                // Done when no other fetch may still queue a silent system.
                if (busy_ == 0 && (silent_.empty() || !may_ask_again))
                    return;
            }
            else
                ++busy_;
        }
        if (!record)
        {
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
            continue;
        }
        fetch_and_publish(*record, message_id);
        const std::lock_guard<std::mutex> lock(fetch_mutex_);
        --busy_;
    }
}

void Zmq_runnable::fetch_and_publish(const Record& record, std::optional<std::int32_t> message_id)
{
    const bool first = !message_id;
    std::optional<std::int32_t> fetch_id;
    if (first)
    {
        report_step(record, 0);
        // The system's message takes one id, its first fetch the next.
        message_id = next_request_id(2);
        fetch_id = *message_id + 1;
    }
    const auto answer = fetch_services(record, first ? first_reply_timeout_ms : reply_timeout_ms, fetch_id);
    if (first && !answer->read()->has_response())
    {
        // Asked again later; when there is no room, the system that gives
        // way is published without services.
        std::optional<Silent> gave_way;
        {
            const std::lock_guard<std::mutex> lock(fetch_mutex_);
            gave_way = silent_.push(record.source, {record, *message_id});
        }
        if (gave_way)
        {
            pbc::MessageBase unanswered;
            unanswered.mutable_request()->set_type(pbc::GET_SERVICES);
            publish_system(gave_way->record, gave_way->message_id, make_handle(std::move(unanswered)));
        }
        return;
    }
    publish_system(record, *message_id, answer);
}

void Zmq_runnable::publish_system(const Record& record, std::int32_t message_id, const Message_handle& answer)
{
    pbc::MessageBase published;
    published.mutable_request()->set_id(message_id);
    published.mutable_request()->set_type(pbc::DISCOVER_SYSTEMS);
    auto* event = published.add_events();
    event->set_type(pbc::events::DISCOVERED_SYSTEM);
    auto* system = event->mutable_discoveredsystemevent()->add_systems();
    *system = cmp::make_discovered_system(
        record.url, static_cast<std::int32_t>(System_version::System_v2_dusty_delta), record.guid);
    if (!record.hardware_id.empty())
        system->set_hardware_id(record.hardware_id);
    merge_services(record, answer, *system);

    const auto message = make_handle(std::move(published));
    if (record.debug)
        trace(record, "published",
              "Published discovery JSON: \n" + ext::jsn::message_to_json_or_empty(message->read().get()));
    publish(message);
}

void Zmq_runnable::publish(const Message_handle& message)
{
    {
        const std::lock_guard<std::mutex> lock(publish_mutex_);
        if (discoverer_client_.send(message))
            return;
    }
    log::Log_record_header header(log::Severity::Info);
    log::apply_log_throttle(header, dropped_throttle_);
    log::log_message(header, "Zeroconf: the discoverer at " + discoverer_endpoint_ +
                                 " takes no more messages; a discovered system was dropped.");
}

Zmq_runnable::Message_handle Zmq_runnable::fetch_services(const Record& record, int timeout_ms,
                                                          std::optional<std::int32_t> request_id)
{
    trace(record, "trying", "Zeroconf: trying to fetch services from: " + record.url);

    ext::zmq::Zmq_composer::Settings settings;
    ext::zmq::Zmq_composer::default_settings(settings);
    if (record.debug)
    {
        std::ostringstream lines;
        lines << "Zeroconf: runnable <-> discovered client settings:";
        for (const auto& [key, value] : settings)
            lines << "\n " << key << " : " << value;
        trace(record, "settings", lines.str());
    }

    pbc::MessageBase request;
    request.mutable_request()->set_id(request_id ? *request_id : next_request_id());
    request.mutable_request()->set_type(pbc::GET_SERVICES);
    const auto handle = make_handle(std::move(request));

    Message_handle answer = handle;
    {
        Client client(ZMQ_REQ, record.url, timeout_ms, settle_time_ms, Client::Hook{}, Client::Hook{},
                      settings);
        {
            // A stop that came first finds no fetch to interrupt: no fetch starts then.
            const std::lock_guard<std::mutex> lock(fetch_mutex_);
            if (stopping_)
                return answer;
            fetching_.insert(&client);
        }
        try
        {
            answer = client.request(handle, timeout_ms);
        }
        catch (const ext::zmq::Request_error&)
        {
        }
        catch (const ::zmq::error_t& e)
        {
            // Interrupted by stop; otherwise a failure of the socket.
            if (!stopping_)
                log::log_exception(log::Severity::Warning, e);
        }
        catch (const std::exception& e)
        {
            log::log_exception(log::Severity::Warning, e);
        }
        {
            const std::lock_guard<std::mutex> lock(fetch_mutex_);
            fetching_.erase(&client);
        }
        trace(record, "fetched", "Zeroconf: fetching services from: " + record.url + " completed.");
    }
    return answer;
}

void Zmq_runnable::merge_services(const Record& record, const Message_handle& answer,
                                  pbc::discovery::DiscoveredSystemMessage& system)
{
    trace(record, "merge", "Zeroconf: merge services.");
    {
        const auto reading = answer->read();
        const pbc::MessageBase& message = reading.get();
        if (message.has_response())
        {
            const auto& response = message.response();
            if (response.type() == pbc::GET_SERVICES)
            {
                const auto& services =
                    response.GetExtension(pbc::GetServicesResponseMessage::GetServicesResponse);
                for (const auto& service : services.services())
                {
                    if (service.urn() == control_urn || service.urn() == events_urn)
                        continue;
                    auto* copy = system.add_services();
                    *copy = service;
                    resolve_service_hosts(*copy, record);
                }
            }
            else
                system.clear_services();
        }
        else
        {
            trace(record, "not fetched", "Zeroconf: could not fetch services from: " + record.url);
            char line[1001];
            std::snprintf(line, sizeof(line),
                          "Zeroconf: could not fetch services from : %s security:", record.url.c_str());
            traces_.repeat("could not fetch", log::Severity::Info, line);
            system.clear_services();
        }
    }
    report_step(record, 6);
}

void Zmq_runnable::resolve_service_hosts(pbc::Service& service, const Record& record)
{
    try
    {
        const util::Uri_parser uri(service.url());
        if (uri.host() == "*")
        {
            std::string url = service.url();
            url.replace(url.find('*'), 1, record.host_name);
            service.set_url(url);
        }
    }
    catch (const std::exception&)
    {
        // A url that does not parse names no host to replace.
    }
    for (auto& nested : *service.mutable_services())
        resolve_service_hosts(nested, record);
}

void Zmq_runnable::report_step(const Record& record, int kind)
{
    if (kind == 0)
        trace(record, "discovered",
              "Discovered the following v2 service \n  url: " + record.url + "\n  ip : " + record.host_name +
                  "\n  guid: " + record.guid + "\n  hwid : " + record.hardware_id +
                  "\n  security : " + record.security);
    else if (kind == 6)
        trace(record, "merged", "Zeroconf: merge services done.");
}

void Zmq_runnable::trace(const Record& record, const std::string& step, const std::string& line)
{
    if (record.debug)
        traces_.repeat(step, log::Severity::Debug, line);
}

} // namespace keldo::xtn::zmq
