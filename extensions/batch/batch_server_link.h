// How a batch job talks to the System V2 service that runs its pipelines:
// a control client for requests, an event listener on the service's
// publisher and a watchdog, which follow the pipeline's running state, start
// it once it is initialised, stop it when the job is cancelled and wake the
// job when it has ended; and the hand-over of a whole job to the Batch
// runnable of a service.
#pragma once

#include "batch_job.h"

#include "keldo/ext/zmq/safe_transcoder.h"
#include "keldo/ext/zmq/zmq_client.h"
#include "keldo/ext/zmq/zmq_composer.h"
#include "keldo/ext/zmq/zmq_server.h"
#include "keldo/pb/controlmessages/v1/ControlMessages.pb.h"

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

namespace keldo::xtn::batch
{

using Control_client = ext::zmq::Zmq_client<msg::zmq::Message_handle, msg::zmq::Safe_transcoder>;
using Event_receiver = ext::zmq::Function_message_receiver<msg::zmq::Message_handle>;
using Event_listener = ext::zmq::Zmq_server<msg::zmq::Message_handle, Event_receiver,
                                            msg::zmq::Safe_transcoder, ext::zmq::Zmq_composer>;

// No time recorded.
inline constexpr std::int64_t not_a_date_time = INT64_MIN;

class Batch_server_link
{
  public:
    Batch_server_link() = default;
    Batch_server_link(const Batch_server_link&) = delete;
    Batch_server_link& operator=(const Batch_server_link&) = delete;
    // Ends the link's threads should a run have left them (an exception).
    ~Batch_server_link();

    // Request counter: the last request Id used.
    std::atomic<std::int32_t> counter{0};
    std::condition_variable state_changed;
    // Microseconds since the epoch (UTC) of the last running-state update.
    std::atomic<std::int64_t> last_update{not_a_date_time};
    // The service's pipeline state at the last successful query; none of the
    // four states before the first.
    std::atomic<std::int32_t> last_running_state{-1};

    // The template starts recording as its pipeline starts: recording is
    // started before the pipeline, so that what the pipeline sends at once
    // is recorded too.
    std::atomic<bool> record_from_start{false};

    // The parts that one run of the job procedure owns.
    std::atomic<bool> running{false};
    std::shared_ptr<Control_client> client;
    std::shared_ptr<Event_listener> listener;
    std::thread listener_thread;
    std::thread watchdog_thread;

    // Begins the wait for the end of one recording's pipeline: what the
    // service reported of the previous pipeline no longer counts.
    void begin_recording();
    // Waits until the service reported this recording's pipeline stopped or
    // gone (or the watchdog is being ended).
    void wait_for_end();
    // Ends the watchdog's sleep.
    void wake_watchdog();

    // Called with the state of each successful query.
    void note_state(std::int32_t state);

  private:
    friend void run_watchdog(std::atomic<bool>& running, Batch_server_link& link, Control_client& client,
                             const Atomic_job_status& status);

    std::mutex wait_mutex_;
    bool ended_ = false;
    bool seen_active_ = false;
    int no_pipeline_in_a_row_ = 0;
    std::mutex watchdog_mutex_;
    std::condition_variable watchdog_wake_;
};

// A request of the type with Id counter + 1; the reply, or the request itself.
msg::zmq::Message_handle send_request_of_type(Batch_server_link& link, Control_client& client,
                                              pb::controlmessages::v1::MessageType type);
// Whether the reply carries a response.
bool send_simple_request(Batch_server_link& link, Control_client& client,
                         pb::controlmessages::v1::MessageType type);
bool has_response(const msg::zmq::Message_handle& reply);

void update_running_state(Batch_server_link& link, Control_client& client, Batch_job_status status);
void log_running_state(const Batch_server_link& link);
void on_service_events(Batch_server_link& link, Control_client& client, const Atomic_job_status& status,
                       const msg::zmq::Message_handle& message);
void run_watchdog(std::atomic<bool>& running, Batch_server_link& link, Control_client& client,
                  const Atomic_job_status& status);

// The events endpoint of a control endpoint: same scheme and host, port + 1;
// empty (with the conversion error on standard output) when the port cannot
// be read.
std::string events_endpoint_of(const std::string& endpoint);

// The "batch-run" request that hands the job to a service's Batch runnable.
msg::zmq::Message_handle make_queue_request(const Batch_job& job);
// Prints the job's information and sends its request to the job's server;
// true when the service answered without errors.
bool queue_batch_job(const Batch_job& job);

// "%s: %s" with the batch prefix.
std::string batch_log_text(const std::string& text);

} // namespace keldo::xtn::batch
