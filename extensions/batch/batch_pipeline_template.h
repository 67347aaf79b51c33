// The pipeline template of a batch job: which components it holds, whether it
// can serve a batch (system events, a file reader and a file writer or
// recording location), and its rewrite for one recording, so that the reader
// reads that recording and the writer writes into the job's working folder.
#pragma once

#include "batch_job.h"

#include <filesystem>
#include <map>
#include <set>
#include <string>

namespace keldo::xtn::batch
{

// Component type name to the names of the components of that type.
using Component_map = std::map<std::string, std::set<std::string>>;

const std::string& system_events_type();
const std::string& file_reader_type();
const std::string& file_writer_type();
const std::string& recording_location_type();

Component_map component_map(const pb::controlmessages::v1::Pipeline& pipeline);

bool is_batch_pipeline(const Component_map& map);

// Whether the template starts recording as its pipeline starts: a System
// Events component's "start_pipeline_out" leads to the "start_recording_input"
// of one.
bool records_from_start(const pb::controlmessages::v1::Pipeline& pipeline);

// The job's working folder: destination / uuid.
std::filesystem::path working_directory(const Batch_job& job);

// Sets, on the components named like the first reader, the reading of the
// recording of the index file, and on those named like the first writer or
// location the file name stem and the working folder; only properties that
// hold exactly one value change (each change logged at Debug).
void rewrite_for_recording(const Batch_job& job, const Component_map& map,
                           pb::controlmessages::v1::Pipeline& pipeline,
                           const std::filesystem::path& index_file);

} // namespace keldo::xtn::batch
