// Paths of the Ladybug components: their default files, in the private
// temporary folder of the process's user, and file-path properties read as
// paths.
#pragma once

#include "keldo/cmp/property_container.h"

#include <filesystem>
#include <string>

namespace keldo::cmp::pgr
{

// The name in the user's private temporary folder (keldo::util::
// private_temporary_folder), so that the reader and the decoder meet in one
// calibration file and no other user can plant a file or link at the name.
std::filesystem::path default_file(const std::string& name);

// The value of a file-path property; an unknown id throws std::out_of_range,
// a value of another type std::bad_variant_access.
std::filesystem::path read_file_path(const Property_access& properties, const std::string& id);

} // namespace keldo::cmp::pgr
