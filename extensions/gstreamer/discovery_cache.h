// The element discoverer's last result, kept in "gst_discovery_cache.dat":
// one serialized MessageBase with nothing before or after it.
#pragma once

#include "keldo/pb/controlmessages/v1/ControlMessages.pb.h"

#include <filesystem>
#include <memory>

namespace keldo::xtn::gstreamer
{

// "gst_discovery_cache.dat" in the folder.
std::filesystem::path discovery_cache_path(const std::filesystem::path& folder);

// The message of the file, or null: nothing there, deleted first on request,
// or not a complete message (then removed). Failures of the file system
// other than absence throw std::filesystem::filesystem_error.
std::shared_ptr<keldo::pb::controlmessages::v1::MessageBase>
read_discovery_cache(const std::filesystem::path& file, bool delete_cache);

// Replaces the file with the message; failures are written to standard output.
void write_discovery_cache(const std::filesystem::path& file,
                           const keldo::pb::controlmessages::v1::MessageBase& message);

} // namespace keldo::xtn::gstreamer
