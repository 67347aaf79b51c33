// Pipelines by kind (System V1 or V2), their check, and the pipeline file
// (".kdp"): one record of a 4-byte little-endian length and the serialized
// Pipeline.
#pragma once

#include "keldo/pb/controlmessages/v1/Pipeline.pb.h"

#include <cstdint>
#include <filesystem>
#include <memory>

namespace keldo::pb::controlmessages
{

enum class Pipeline_kind : std::int32_t
{
    System_v1 = 1,
    System_v2 = 2
};

// System V2 when Version is present and 3, else System V1.
Pipeline_kind pipeline_kind(const v1::Pipeline& pipeline);

// A pipeline whose only field is Version: 2 for System V1, 3 for System V2,
// -1 for any other kind value.
std::unique_ptr<v1::Pipeline> make_pipeline(Pipeline_kind kind);

// The pipeline's RecordingSettings: created with the kind's default name
// ("System V1 Pipeline", "System V2 Pipeline"), or emptied of pipes,
// components and connections with name, suffix and limits kept.
v1::RecordingSettings& reset_pipeline_body(v1::Pipeline& pipeline);

// Throws keldo::msg::controlmessages::v1::Invalid_pipeline unless the
// pipeline is complete and a valid pipeline of the kind.
void validate_pipeline(const v1::Pipeline& pipeline, Pipeline_kind kind);

// The path with its extension replaced by ".kdp" unless it is exactly that.
std::filesystem::path pipeline_file_path(const std::filesystem::path& path);

// The pipeline of the file, or null when there is none: no file, no regular
// file (a FIFO, device or folder, also through a link: logged as a Warning
// "Pipeline file '…' is not a regular file."), fewer than 4 bytes, or a
// record that is cut or does not parse into a complete pipeline (logged
// "Could not parse input."). A length of 2^31 or more throws
// keldo::Bad_cast_to.
std::shared_ptr<v1::Pipeline> read_pipeline_file(const std::filesystem::path& path);

// Writes the record to a temporary owner-only file beside the target, flushes
// it to disk and renames it over the target, so that a failure leaves the
// previous file as it was; true when the file holds the whole record.
bool write_pipeline_file(const v1::Pipeline& pipeline, const std::filesystem::path& path);

} // namespace keldo::pb::controlmessages
