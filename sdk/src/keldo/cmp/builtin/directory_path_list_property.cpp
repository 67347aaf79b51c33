/*
 * Converts between a list of folder paths and a collection property that holds one directory-path
 * value per folder, so that components can work with plain std::filesystem paths.
 */
#include "keldo/cmp/builtin/directory_path_list_property.h"

#include "keldo/cmp/property_attributes.h"

#include <variant>

namespace keldo::cmp::builtin
{

std::unique_ptr<Property> make_directory_path_list_property(Message_text display_name,
                                                            Message_text description,
                                                            const std::vector<std::filesystem::path>& paths)
{
    std::vector<Property_value> values;
    // An empty list adds no values, so the property starts as an empty collection. Order and
    // duplicates are kept.
    for (const auto& path : paths)
        values.push_back(make_directory_path(path));
    return std::make_unique<Property>(std::move(display_name), std::move(description), Property::collection,
                                      property_value_type::Directory_path, Property_value_range(),
                                      Property_dependencies(), default_property_attributes(),
                                      std::move(values), Property_attributes());
}

std::vector<std::filesystem::path> read_directory_paths(const Property_access& properties,
                                                        const std::string& id)
{
    std::vector<std::filesystem::path> paths;
    // The first value that does not hold a Directory_path ends the read with an exception, so no
    // partial list is returned.
    for (const Property_value& value : properties.get_property(id)->get_values())
        paths.push_back(std::get<Directory_path>(value).path);
    return paths;
}

} // namespace keldo::cmp::builtin
