// One batch job carried out: the recordings under the source folder (their
// index files), the template checked, the service pinged, and then for each
// recording the rewritten pipeline set, run until it stops, and what it
// wrote moved into the recording's result folder.
#pragma once

#include "batch_job.h"
#include "batch_server_link.h"

#include <functional>

namespace keldo::xtn::batch
{

// Called on the procedure's thread whenever the job's status, progress, error
// or files change, so that readers on other threads can take a copy.
using Job_publisher = std::function<void(const Batch_job&)>;

// Blocks for the whole job; the outcome is in the job. A source folder that
// cannot be read throws a filesystem error before anything started.
void run_batch_job(Batch_server_link& link, Batch_job& job, const Job_publisher& publish = {});

// The file names of the index files under the source folder; a folder that
// cannot be read throws std::filesystem::filesystem_error carrying
// "filesystem::recursive_directory_iterator directory error".
void list_source_files(Batch_job& job);

} // namespace keldo::xtn::batch
