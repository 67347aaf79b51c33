/*
 * Takes batch jobs in over RPC and runs them one at a time on the thread that called start().
 * run_job puts a job's JSON in the table and the job in the queue; run_once pops it, hands
 * current_job_ to run_batch_job by reference and finally stores the result in the table. While a
 * job runs, its published copies go to snapshot_, from which list_jobs reads. Where locks nest,
 * jobs_mutex_ is taken first and queue_mutex_ or snapshot_mutex_ inside it; keep that order, or
 * two threads can deadlock.
 */
#include "batch_runnable.h"

#include "batch_job_procedure.h"
#include "batch_server_link.h"

#include "keldo/cmp/plg/plugin_component_implementation.h"
#include "keldo/log/logger.h"
#include "keldo/pb/controlmessages/pipeline_file.h"
#include "keldo/xtn/capability_names.h"

#include <algorithm>
#include <chrono>
#include <functional>
#include <vector>

namespace keldo::xtn::batch
{

namespace
{

using cmp::msg::Rpc_request;
using cmp::msg::Rpc_response;

// A collection property whose element type is given by the index of the alternative that kind
// holds; the value inside kind is not used.
std::unique_ptr<cmp::Property> make_list_property(Message_text display_name, Message_text description,
                                                  const cmp::Property_value& kind)
{
    return std::make_unique<cmp::Property>(
        std::move(display_name), std::move(description), cmp::Property::collection,
        static_cast<std::int32_t>(kind.index()), cmp::Property_value_range(), cmp::Property_dependencies(),
        cmp::Property_attributes(), std::vector<cmp::Property_value>{}, cmp::Property_attributes());
}

void add_texts(Rpc_response& response, const std::string& key, const std::vector<std::string>& texts)
{
    // The key is added before the loop, so an empty list still gives the response a property, with
    // no values in it.
    auto& property = *response.add_propertyvalues();
    property.set_key(key);
    for (const auto& text : texts)
        property.add_values()->set_stringvalue(text);
}

// The texts of the request's arguments with these keys, in the request's
// order; an entry without text is reported and skipped.
std::vector<std::pair<std::string, std::string>> read_arguments(const cmp::msg::Rpc_call& call,
                                                                const std::vector<std::string>& keys)
{
    std::vector<std::pair<std::string, std::string>> found;
    for (const auto& property : call.request().properties())
    {
        if (std::find(keys.begin(), keys.end(), property.key()) == keys.end())
            continue;
        if (property.values_size() == 0 || !property.values(0).has_stringvalue())
        {
            call.report_error("No value in property.");
            continue;
        }
        // Only the first value counts. A repeated key gives several entries, and it is up to the
        // caller which one wins.
        found.emplace_back(property.key(), property.values(0).stringvalue());
    }
    return found;
}

} // namespace

// The events endpoint is derived from the member, not from the parameter, which has been moved
// from by then. This relies on server_endpoint_ being declared before events_endpoint_ in the
// class.
Batch_runnable::Batch_runnable(std::string server_endpoint)
    : rpc_manager_("Batch"), server_endpoint_(std::move(server_endpoint)),
      events_endpoint_(events_endpoint_of(server_endpoint_))
{
    add_capability(cap::names::system_v2_service());
    add_capability(cap::names::rpc());

    using cmp::plg::make_property;
    rpc_manager_.add_property("batch-pipeline-file",
                              make_property("Pipeline", "The pipeline that describes the batching proces.",
                                            cmp::Property_value(cmp::File_path{})));
    rpc_manager_.add_property("batch-src-folder",
                              make_property("Source folder", "The folder containing the 'input' data.",
                                            cmp::Property_value(cmp::Directory_path{})));
    rpc_manager_.add_property("batch-dst-folder",
                              make_property("Destination folder",
                                            "The folder that should contain the 'output' data.",
                                            cmp::Property_value(cmp::Directory_path{})));
    rpc_manager_.add_property(
        "batch-filename", make_property("File name", "The file that should be processed (optional).", ""));
    rpc_manager_.add_property("batch-session-uuid", make_property("Session", "The session uuid", ""));
    rpc_manager_.add_property("batch-files-to-process",
                              make_list_property("Files to process",
                                                 "The paths of the files to be processed.",
                                                 cmp::Property_value(cmp::Directory_path{})));
    rpc_manager_.add_property("batch-active-jobs", make_list_property("Jobs", "The list of the jobs.",
                                                                      cmp::Property_value(std::string())));

    rpc_manager_.add_property_face(cmp::msg::base_property_ids(), {}, cmp::msg::Rpc_get_method::none);
    // Turns a member function into a handler for the RPC manager. The handler holds this, so the
    // object must stay in place for as long as the manager can call it.
    const auto bind = [this](void (Batch_runnable::*method)(const Rpc_request&, Rpc_response&))
    {
        return [this, method](const Rpc_request& request, Rpc_response& response)
        { (this->*method)(request, response); };
    };
    // The keys listed here are the ones run_job looks for; a new argument has to be added in both
    // places and as a property above.
    rpc_manager_.set_method(
        "batch-run", bind(&Batch_runnable::run_job),
        {"Run batch job",
         "Batch process a recording directory.",
         {"batch-pipeline-file", "batch-src-folder", "batch-dst-folder", "batch-filename"}});
    rpc_manager_.set_method(
        "batch-list-files", bind(&Batch_runnable::list_files),
        {"List files to process", "Lists files to be processed in a source folder.", {"batch-src-folder"}});
    rpc_manager_.set_method("batch-list-jobs", bind(&Batch_runnable::list_jobs),
                            {"List jobs", "Lists the jobs active on the system.", {}});
    rpc_manager_.set_method("batch-clear-completed", bind(&Batch_runnable::clear_completed),
                            {"Clear completed jobs", "Clear completed jobs, including failed jobs.", {}});
    rpc_manager_.set_method("batch-cancel-job", bind(&Batch_runnable::cancel_job),
                            {"Cancel current job", "Cancel current job.", {}});
    rpc_manager_.set_method("batch-cancel-all-jobs", bind(&Batch_runnable::cancel_all_jobs),
                            {"Cancel all jobs", "Cancel all job.", {}});
}

// Does not call stop(): start() must have returned before the object is destroyed, as its loop
// uses the members.
Batch_runnable::~Batch_runnable() = default;

std::string Batch_runnable::rpc_id() const
{
    return "keldo::xtn::batch::Batch_runnable";
}

void Batch_runnable::process_rpc(pb::controlmessages::v1::MessageBase& message)
{
    rpc_manager_.process_control_message(message);
}

// Blocks the calling thread until stop(). A second call while the loop is active returns at once,
// so there is one consumer of the queue.
void Batch_runnable::start()
{
    {
        const std::lock_guard<std::mutex> lock(run_mutex_);
        if (active_)
            return;
        active_ = true;
        running_ = true;
    }
    for (;;)
    {
        {
            // running_ is looked at between rounds only, which is why a job under way is finished
            // before the loop ends.
            const std::lock_guard<std::mutex> lock(run_mutex_);
            if (!running_)
                break;
        }
        // Keeps the loop alive when a round throws outside the part that run_once guards itself.
        try
        {
            run_once();
        }
        catch (const std::exception& e)
        {
            KELDO_LOG(Warning,
                      format("Error while running the blocking runnable: %s", std::string(e.what())));
        }
    }
    {
        // Cleared under the lock before the notify, so that a stop() about to wait cannot miss the
        // change.
        const std::lock_guard<std::mutex> lock(run_mutex_);
        active_ = false;
    }
    run_changed_.notify_all();
}

// Returns once start() has left its loop, which can take as long as the running job. Must not be
// called on the thread that is inside start(): it would wait for itself.
void Batch_runnable::stop()
{
    {
        const std::lock_guard<std::mutex> lock(run_mutex_);
        running_ = false;
    }
    queue_changed_.notify_all();
    std::unique_lock<std::mutex> lock(run_mutex_);
    run_changed_.wait(lock, [this] { return !active_; });
}

void Batch_runnable::run_once()
{
    Batch_job job;
    {
        std::unique_lock<std::mutex> lock(queue_mutex_);
        // The one second limit brings an idle loop back to start() to look at running_ again. The
        // wait's condition is the queue alone, so a wake-up from stop() with an empty queue does
        // not end the wait early.
        if (!queue_changed_.wait_for(lock, std::chrono::seconds(1), [this] { return !job_queue_.empty(); }))
            return;
        job = job_queue_.front();
        job_queue_.pop_front();
    }
    {
        const std::lock_guard<std::mutex> lock(jobs_mutex_);
        current_job_ = job;
    }
    {
        // Fills the snapshot before the job starts, so that a listing has this job's data even
        // before the first publish.
        const std::lock_guard<std::mutex> lock(snapshot_mutex_);
        snapshot_ = current_job_;
    }
    // Takes snapshot_mutex_ alone and only for the copy, so that a publish does not wait for an
    // RPC method that holds jobs_mutex_ for other work.
    const Job_publisher publish = [this](const Batch_job& changed)
    {
        const std::lock_guard<std::mutex> lock(snapshot_mutex_);
        snapshot_ = changed;
    };
    // Each job gets a link of its own, which ends with the round.
    Batch_server_link link;
    try
    {
        run_batch_job(link, current_job_, publish);
    }
    catch (const std::exception& e)
    {
        // One job's failure ends that job only; the next job runs.
        current_job_.status = Batch_job_status::error;
        // The job still goes through the steps below, so a failed job is in the table with its
        // error and counts as finished.
        current_job_.error = batch_log_text(e.what());
        KELDO_LOG(Error, *current_job_.error);
    }
    // Table entry, finished id and the reset of current_job_ change under one lock, so list_jobs
    // sees the job either as current or as finished, not halfway between.
    const std::lock_guard<std::mutex> lock(jobs_mutex_);
    job_table_[current_job_.uuid] = current_job_.to_json();
    finished_jobs_.push_back(current_job_.uuid);
    current_job_ = Batch_job();
    const std::lock_guard<std::mutex> snapshot_lock(snapshot_mutex_);
    snapshot_.reset();
}

// Only queues the job: the response carries the session uuid, by which the caller can find the job
// in the list, and does not wait for the run.
void Batch_runnable::run_job(const Rpc_request& request, Rpc_response& response)
{
    const auto call = rpc_manager_.make_call(request, &response);
    Batch_job job(single_source_type());
    job.server = server_endpoint_;
    job.events_endpoint = events_endpoint_;
    // In the request's order, so that a later entry of a key wins.
    for (const auto& [key, text] : read_arguments(
             call, {"batch-pipeline-file", "batch-src-folder", "batch-dst-folder", "batch-filename"}))
    {
        if (key == "batch-pipeline-file")
        {
            job.pipeline_file = std::filesystem::path(text);
            // Loaded while the request is handled, not when the job's turn comes. An exception
            // here leaves before the job has reached the table or the queue.
            job.pipeline = load_pipeline_file(job.pipeline_file);
        }
        else if (key == "batch-src-folder")
            job.source = std::filesystem::path(text);
        else if (key == "batch-dst-folder")
            job.destination = std::filesystem::path(text);
        else if (!text.empty())
            job.filename = std::filesystem::path(text);
    }
    call.add_property_text("batch-session-uuid", job.uuid);
    {
        // The table comes before the queue. The other way round, a short job could finish first
        // and have its final JSON overwritten by this early one.
        const std::lock_guard<std::mutex> lock(jobs_mutex_);
        job_table_[job.uuid] = job.to_json();
    }
    {
        const std::lock_guard<std::mutex> lock(queue_mutex_);
        job_queue_.push_back(job);
    }
    queue_changed_.notify_one();
}

// Uses a temporary job that reaches neither table nor queue. An exception from an unreadable
// folder passes on to the caller of this method.
void Batch_runnable::list_files(const Rpc_request& request, Rpc_response& response)
{
    const auto call = rpc_manager_.make_call(request, &response);
    Batch_job job;
    for (const auto& [key, text] : read_arguments(call, {"batch-src-folder"}))
        job.source = std::filesystem::path(text);
    list_source_files(job);
    std::vector<std::string> files;
    for (const auto& file : job.files)
        files.push_back(file.string());
    add_texts(response, "batch-files-to-process", files);
}

// Called with jobs_mutex_ held. The status is taken from current_job_ because a cancel is set
// there and would not show in a snapshot published before it.
std::string Batch_runnable::current_job_json()
{
    const std::lock_guard<std::mutex> lock(snapshot_mutex_);
    Batch_job copy = snapshot_ ? *snapshot_ : current_job_;
    copy.status = current_job_.status;
    return copy.to_json();
}

void Batch_runnable::list_jobs(const Rpc_request&, Rpc_response& response)
{
    std::vector<std::string> texts;
    {
        const std::lock_guard<std::mutex> lock(jobs_mutex_);
        // An empty uuid means that no job is current. Otherwise the job's table entry, written
        // when it was queued, is brought up to date first.
        if (!current_job_.uuid.empty())
            job_table_[current_job_.uuid] = current_job_json();
        // The map is sorted by uuid, so the list does not show the order in which the jobs were
        // queued.
        for (const auto& [uuid, json] : job_table_)
            texts.push_back(json);
    }
    add_texts(response, "batch-active-jobs", texts);
}

void Batch_runnable::clear_completed(const Rpc_request&, Rpc_response&)
{
    const std::lock_guard<std::mutex> lock(jobs_mutex_);
    for (auto it = finished_jobs_.begin(); it != finished_jobs_.end();)
    {
        // An id leaves finished_jobs_ together with its table entry. Jobs still queued or running
        // are not in that list, so their entries stay.
        if (job_table_.erase(*it) != 0)
            it = finished_jobs_.erase(it);
        else
            ++it;
    }
}

// Only sets the status on the job that run_batch_job holds by reference, and returns without
// waiting for it to end. The queue is untouched, so the next job still gets its turn.
void Batch_runnable::cancel_job(const Rpc_request&, Rpc_response&)
{
    const std::lock_guard<std::mutex> lock(jobs_mutex_);
    current_job_.status = Batch_job_status::cancel;
}

void Batch_runnable::cancel_all_jobs(const Rpc_request&, Rpc_response&)
{
    // Held for the whole loop: a run_job that has yet to write its table entry waits here and is
    // queued after the cancelling, so its job is not affected.
    const std::lock_guard<std::mutex> lock(jobs_mutex_);
    for (;;)
    {
        Batch_job job;
        {
            const std::lock_guard<std::mutex> queue_lock(queue_mutex_);
            if (job_queue_.empty())
                break;
            job = job_queue_.front();
            job_queue_.pop_front();
        }
        // The job has left the queue and will not run; its entry stays in the table with the new
        // status. With two jobs queued and one running, two entries are rewritten here and the
        // running job is marked below.
        job.status = Batch_job_status::cancel;
        job_table_[job.uuid] = job.to_json();
    }
    current_job_.status = Batch_job_status::cancel;
}

} // namespace keldo::xtn::batch
