// The Batch runnable of a running service: answers the batch RPC methods,
// queues jobs first in, first out, keeps a table of every job it has seen and
// runs the queued jobs one after the other on its own thread.
#pragma once

#include "batch_job.h"

#include "keldo/cmp/msg/rpc_manager.h"
#include "keldo/xtn/cap/run/cap/extension_runnable_capabilities.h"
#include "keldo/xtn/cap/run/extension_runnable.h"

#include <condition_variable>
#include <deque>
#include <list>
#include <map>
#include <mutex>
#include <optional>
#include <string>

namespace keldo::xtn::batch
{

class Batch_runnable final : public cap::run::Extension_runnable,
                             public cap::run::cap::Extension_runnable_with_rpc
{
  public:
    explicit Batch_runnable(std::string server_endpoint);
    ~Batch_runnable() override;

    int type() const override { return blocking; }
    // Runs jobs until stop(); a job that runs is not cancelled by a stop.
    void start() override;
    void stop() override;

    std::string rpc_id() const override;
    void process_rpc(pb::controlmessages::v1::MessageBase& message) override;

    // One round: waits up to a second for a job and runs it to its end.
    void run_once();

  private:
    void run_job(const cmp::msg::Rpc_request& request, cmp::msg::Rpc_response& response);
    void list_files(const cmp::msg::Rpc_request& request, cmp::msg::Rpc_response& response);
    void list_jobs(const cmp::msg::Rpc_request& request, cmp::msg::Rpc_response& response);
    void clear_completed(const cmp::msg::Rpc_request& request, cmp::msg::Rpc_response& response);
    void cancel_job(const cmp::msg::Rpc_request& request, cmp::msg::Rpc_response& response);
    void cancel_all_jobs(const cmp::msg::Rpc_request& request, cmp::msg::Rpc_response& response);

    // The JSON of the running job as the procedure last published it, with
    // its status as it is now.
    std::string current_job_json();

    cmp::msg::Rpc_manager rpc_manager_;
    std::mutex jobs_mutex_;
    std::string server_endpoint_;
    std::string events_endpoint_;
    std::mutex queue_mutex_;
    std::condition_variable queue_changed_;
    std::deque<Batch_job> job_queue_;
    std::map<std::string, std::string> job_table_;
    std::list<std::string> finished_jobs_;
    Batch_job current_job_;
    // What the procedure published of the running job, under its own lock.
    std::mutex snapshot_mutex_;
    std::optional<Batch_job> snapshot_;

    std::mutex run_mutex_;
    std::condition_variable run_changed_;
    bool running_ = false;
    bool active_ = false;
};

} // namespace keldo::xtn::batch
