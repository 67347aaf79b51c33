#include "keldo/cmp/pgr/pgr_paths.h"

#include "keldo/cmp/property.h"

#include <boost/filesystem/operations.hpp>

#include <variant>

namespace keldo::cmp::pgr
{

std::filesystem::path temporary_file(const std::string& name)
{
    return std::filesystem::path(boost::filesystem::temp_directory_path().string()) / name;
}

std::filesystem::path read_file_path(const Property_access& properties, const std::string& id)
{
    return std::get<File_path>(properties.get_property(id)->get_value()).path;
}

} // namespace keldo::cmp::pgr
