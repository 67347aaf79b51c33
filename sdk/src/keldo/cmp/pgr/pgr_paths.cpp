#include "keldo/cmp/pgr/pgr_paths.h"

#include "keldo/cmp/property.h"
#include "keldo/util/private_folder.h"

#include <variant>

namespace keldo::cmp::pgr
{

std::filesystem::path default_file(const std::string& name)
{
    return util::private_temporary_folder_name() / name;
}

std::optional<std::filesystem::path> file_in_use(const std::filesystem::path& value, const std::string& name,
                                                 std::string& refusal)
{
    if (value != default_file(name))
        return value;
    // The folder actually made may be another than the usual name (when
    // something else holds that name).
    try
    {
        return util::private_temporary_folder() / name;
    }
    catch (const std::filesystem::filesystem_error& e)
    {
        refusal = std::string("The default path '") + value.string() + "' cannot be used: " + e.what();
        return std::nullopt;
    }
}

std::filesystem::path read_file_path(const Property_access& properties, const std::string& id)
{
    return std::get<File_path>(properties.get_property(id)->get_value()).path;
}

} // namespace keldo::cmp::pgr
