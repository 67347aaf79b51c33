#include "keldo/cmp/pgr/pgr_paths.h"

#include "keldo/cmp/property.h"
#include "keldo/util/private_folder.h"

#include <variant>

namespace keldo::cmp::pgr
{

std::filesystem::path default_file(const std::string& name)
{
    return util::private_temporary_folder() / name;
}

std::filesystem::path read_file_path(const Property_access& properties, const std::string& id)
{
    return std::get<File_path>(properties.get_property(id)->get_value()).path;
}

} // namespace keldo::cmp::pgr
