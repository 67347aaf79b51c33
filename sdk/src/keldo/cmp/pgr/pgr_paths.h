// Paths of the Ladybug components: their default files, in the private
// temporary folder of the process's user, and file-path properties read as
// paths.
#pragma once

#include "keldo/cmp/property_container.h"

#include <filesystem>
#include <optional>
#include <string>

namespace keldo::cmp::pgr
{

// The name in the user's private temporary folder (keldo::util::
// private_temporary_folder), so that the reader and the decoder meet in one
// calibration file and no other user can plant a file or link at the name.
// This is the default value as shown: the folder is not made here, so that
// a component whose paths are all given never needs it.
std::filesystem::path default_file(const std::string& name);

// The file a component uses for a path property's value: the value itself,
// or, when it is default_file(name), the name in the private temporary
// folder, made now. Nothing, with the reason in refusal, when that folder
// cannot be made (an Error of the component's initialize).
std::optional<std::filesystem::path> file_in_use(const std::filesystem::path& value, const std::string& name,
                                                 std::string& refusal);

// The value of a file-path property; an unknown id throws std::out_of_range,
// a value of another type std::bad_variant_access.
std::filesystem::path read_file_path(const Property_access& properties, const std::string& id);

} // namespace keldo::cmp::pgr
