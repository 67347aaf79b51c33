// The record of one batch job: where its recordings are, where the results
// go, the pipeline template that processes them, and how far it has come;
// with its JSON form and the batch information text.
#pragma once

#include "keldo/pb/controlmessages/v1/Pipeline.pb.h"

#include <boost/rational.hpp>

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <set>
#include <string>

namespace keldo::xtn::batch
{

enum class Batch_job_status : std::int32_t
{
    pending = 0,
    processing = 1,
    done = 2,
    error = 3,
    cancel = 4,
};

// "pending", "processing", "done", "error", "cancel"; another value throws
// std::out_of_range.
const std::string& batch_job_status_text(Batch_job_status status);

// The job's status, read and written from the procedure, its link threads and
// the runnable's cancel methods at once; a copy takes the value.
class Atomic_job_status
{
  public:
    Atomic_job_status() = default;
    Atomic_job_status(const Atomic_job_status& other) : value_(other.value_.load()) {}
    Atomic_job_status& operator=(const Atomic_job_status& other)
    {
        value_ = other.value_.load();
        return *this;
    }
    Atomic_job_status& operator=(Batch_job_status status)
    {
        value_ = static_cast<std::int32_t>(status);
        return *this;
    }
    operator Batch_job_status() const { return static_cast<Batch_job_status>(value_.load()); }

  private:
    std::atomic<std::int32_t> value_{0};
};

// "Single_source", the one batch processor type.
const std::string& single_source_type();

struct Batch_job
{
    // The empty job: no uuid, type or folders, progress 0/1, pending.
    Batch_job() = default;
    // A job of the type with a fresh random uuid.
    explicit Batch_job(std::string job_type);

    std::string uuid;
    std::string type;
    std::optional<std::string> server;
    std::optional<std::string> events_endpoint;
    std::optional<std::filesystem::path> source;
    std::optional<std::filesystem::path> destination;
    std::optional<std::filesystem::path> filename;
    std::set<std::filesystem::path> files;
    std::optional<std::filesystem::path> pipeline_file;
    std::shared_ptr<pb::controlmessages::v1::Pipeline> pipeline;
    boost::rational<std::int32_t> progress{0, 1};
    Atomic_job_status status;
    std::optional<std::string> error;

    // The property tree JSON form, pretty printed, every value a string,
    // followed by a line end.
    std::string to_json() const;
};

// The pipeline of the pipeline file (its extension made ".kdp"); none for an
// absent or empty path, a missing file or one that does not parse (a length
// field of 2^31 or more is logged at Error too).
std::shared_ptr<pb::controlmessages::v1::Pipeline>
load_pipeline_file(const std::optional<std::filesystem::path>& path);

// The starred "Batch info:" block with the server, session, pipeline,
// folders, file name and the files to process.
std::string batch_info_text(const Batch_job& job);

} // namespace keldo::xtn::batch
