// The service-list fetcher of the mDNS extension: every two seconds it takes
// the systems that the mDNS browser found out of the shared queue, asks each
// one for its services (GET_SERVICES) and pushes one DISCOVER_SYSTEMS message
// per system, with its DISCOVERED_SYSTEM event, to the discoverer endpoint.
// Anyone on the link can announce systems that never answer: fetches run
// side by side (max_fetches_at_once), a system first has a short time to
// answer, and one that stays silent is asked again with the whole time-out
// after the others, by at most half of the fetches; the systems waiting to
// be asked again share their room between the addresses that announced them.
// "Zeroconf" in its messages names this path; with a record's debug flag
// every step is traced in the log at Debug.
#pragma once

#include "keldo/ext/zmq/safe_transcoder.h"
#include "keldo/ext/zmq/zmq_client.h"
#include "keldo/log/log_throttle.h"
#include "keldo/log/refusal_log.h"
#include "keldo/run/blocking_runnable.h"
#include "keldo/xtn/cap/run/extension_runnable.h"
#include "keldo/xtn/qmdnsengine/discovered_service_queue.h"
#include "keldo/xtn/qmdnsengine/source_shared_queue.h"

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>

namespace keldo::pb::controlmessages::v1
{
class Service;
namespace discovery
{
class DiscoveredSystemMessage;
}
} // namespace keldo::pb::controlmessages::v1

namespace keldo::xtn::zmq
{

class Zmq_runnable final : public cap::run::Extension_runnable
{
  public:
    using Message_handle = msg::zmq::Message_handle;
    using Client = ext::zmq::Zmq_client<Message_handle, msg::zmq::Safe_transcoder>;
    using Record = qmdnsengine::Discovered_service_record;

    static constexpr double period_seconds = 2.0;
    static constexpr int reply_timeout_ms = 10000;
    static constexpr int first_reply_timeout_ms = 1000;
    static constexpr std::size_t max_fetches_at_once = 8;
    static constexpr int settle_time_ms = 250;

    // The control endpoint is not used here. The discoverer client connects
    // at once; it never waits to queue a message.
    Zmq_runnable(std::shared_ptr<qmdnsengine::Discovered_service_queue> queue, std::string control_endpoint,
                 std::string discoverer_endpoint);
    ~Zmq_runnable() override;

    // Blocking: start runs the passes on the calling thread, the first one
    // period after the start, until stop.
    int type() const override;
    void start() override;
    void stop() override;

    // One pass: every queued record fetched and published, side by side,
    // until none is queued or asked again, or the runnable stops.
    void run_once();

    // The system's answer to GET_SERVICES, or the request itself when no
    // answer came within the time-out (the whole one by default); the
    // request takes the id given, or the next one.
    Message_handle fetch_services(const Record& record, int timeout_ms = reply_timeout_ms,
                                  std::optional<std::int32_t> request_id = std::nullopt);
    // The answer's services into the system message (see the source).
    void merge_services(const Record& record, const Message_handle& answer,
                        pb::controlmessages::v1::discovery::DiscoveredSystemMessage& system);
    // A url whose host is "*" gets the record's host name, nested services too.
    static void resolve_service_hosts(pb::controlmessages::v1::Service& service, const Record& record);
    // The debug trace of a step: 0 the found system, 6 the end of a merge.
    void report_step(const Record& record, int kind);

    const std::string& discoverer_endpoint() const { return discoverer_endpoint_; }

  private:
    class Loop;
    // A system that was silent once, with the id of its message.
    struct Silent
    {
        Record record;
        std::int32_t message_id = 0;
    };

    // Takes records (and, when it may, silent systems) until there is no
    // more work for any fetch.
    void fetch_while_queued(bool may_ask_again);
    // Fetches and publishes one system; a first silence asks again later.
    void fetch_and_publish(const Record& record, std::optional<std::int32_t> message_id);
    // Publishes the system with what its answer (or the request) holds.
    void publish_system(const Record& record, std::int32_t message_id, const Message_handle& answer);

    // The first of count ids in a row.
    std::int32_t next_request_id(std::int32_t count = 1);
    void publish(const Message_handle& message);
    // One line of a step's trace, when the record asks for it.
    void trace(const Record& record, const std::string& step, const std::string& line);

    std::shared_ptr<qmdnsengine::Discovered_service_queue> queue_;
    std::string control_endpoint_;
    std::string discoverer_endpoint_;
    Client discoverer_client_;
    std::mutex counter_mutex_;
    std::int32_t request_counter_ = 0;
    log::Log_throttle dropped_throttle_;
    // Every record comes from an mDNS announcement, which anyone on the
    // network can repeat or forge: of each step's lines a few in a row, then
    // the count (whatever system the lines name).
    log::Refusal_log traces_{log::Severity::Debug, 20};
    std::unique_ptr<Loop> loop_;
    // Set by stop, cleared by start: no pass takes another record then, and
    // the fetch under way is interrupted.
    std::atomic<bool> stopping_{false};
    std::mutex fetch_mutex_;
    std::set<Client*> fetching_;
    qmdnsengine::Source_shared_queue<Silent> silent_{qmdnsengine::Discovered_service_queue::max_records};
    std::size_t busy_ = 0;
    std::mutex publish_mutex_;
};

} // namespace keldo::xtn::zmq
