// A collection property of folder paths, one value per folder.
#pragma once

#include "keldo/cmp/property.h"
#include "keldo/cmp/property_container.h"
#include "keldo/message_text.h"

#include <filesystem>
#include <memory>
#include <vector>

namespace keldo::cmp::builtin
{

// No range, valid values or validators; the list may be empty.
std::unique_ptr<Property> make_directory_path_list_property(Message_text display_name,
                                                            Message_text description,
                                                            const std::vector<std::filesystem::path>& paths);

// Every value of the component's property, in order; an unknown id throws
// std::out_of_range, a value that is no folder path std::bad_variant_access.
std::vector<std::filesystem::path> read_directory_paths(const Property_access& properties,
                                                        const std::string& id);

} // namespace keldo::cmp::builtin
