// What the Galaxy camera wrappers share: the SDK's message prefix, the table of
// device classes and the folder of camera configuration snapshots.
#pragma once

#include "keldo/enum_info.h"

#include <boost/filesystem/path.hpp>

#include <string>

namespace keldo::ext::galaxy
{

// "Daheng Imaging's Galaxy SDK wrapper: <text>".
std::string galaxy_sdk_message(const std::string& text);

// The device classes the SDK reports (0 unknown, 1 USB 2.0, 2 GigE, 3 USB 3.0).
const Enum_info& galaxy_device_class_info();

// The snapshot folder: the temporary directory joined with
// "keldo_cmp_plg_video_galaxy_Galaxy_grabber".
boost::filesystem::path galaxy_configuration_directory();
// The snapshot of one camera: "<serial number>.config" in that folder. The
// serial number is not checked here; see is_plain_serial_number.
boost::filesystem::path galaxy_configuration_file(const std::string& serial_number);

// Whether a serial number may name a snapshot file: not empty, not "." or "..",
// and without a path separator or a control character.
bool is_plain_serial_number(const std::string& serial_number);

// Creates the snapshot folder (owner-only) with its missing parents and logs
// "Exporting configuration files to directory '%s'." at Debug behind the
// prefix. Throws boost::filesystem::filesystem_error when it cannot be made,
// or when it is a symbolic link, not a folder, or belongs to another user.
void prepare_configuration_directory(const std::string& log_prefix);

// Refuses a snapshot folder that is a symbolic link, not a folder, or owned by
// another user (the same error as above); a missing folder is refused too.
void check_configuration_directory(const boost::filesystem::path& directory);

} // namespace keldo::ext::galaxy
