// Paths of the Ladybug components: the default files in the system's
// temporary folder, and file-path properties read as paths.
#pragma once

#include "keldo/cmp/property_container.h"

#include <filesystem>
#include <string>

namespace keldo::cmp::pgr
{

// The system's temporary folder (Boost's rule: TMPDIR, TMP, TEMP, TEMPDIR,
// else /tmp) joined with the name.
std::filesystem::path temporary_file(const std::string& name);

// The value of a file-path property; an unknown id throws std::out_of_range,
// a value of another type std::bad_variant_access.
std::filesystem::path read_file_path(const Property_access& properties, const std::string& id);

} // namespace keldo::cmp::pgr
