/*
 * Reacts to disk usage reports by deleting folders until enough space is free. initialize() copies
 * the properties into members and picks the factory of the chosen policy.
 * process_message_exclusive() compares each reported volume with the minimum and hands the low
 * ones to clean_disk(), which narrows the cleanup paths to those on that volume, measures the free
 * space itself and lets a fresh policy object remove one folder at a time. The path selection is
 * cached per reported disk path until the next initialize(), which has to run before any cleaning
 * because it sets the factory.
 */
#include "keldo/cmp/builtin/disk_cleaner_component.h"

#include "keldo/cmp/builtin/builtin_frame.h"
#include "keldo/cmp/builtin/directory_path_list_property.h"
#include "keldo/cmp/component_keyword.h"
#include "keldo/cmp/msg/base_type_message.h"
#include "keldo/cmp/prop/property_makers.h"
#include "keldo/cmp/property_attributes.h"
#include "keldo/exception.h"
#include "keldo/log/client_text.h"
#include "keldo/pb/container/v1/BaseType.pb.h"
#include "keldo/util/app/application_info.h"

#include <variant>

namespace keldo::cmp::builtin
{

namespace
{

namespace fs = std::filesystem;

const std::string disk_usage_key = "disk_usage";

// A hard-disk drive beside a spray bottle.
// clang-format off
const char* const disk_cleaner_icon =
    R"svg(<svg xmlns="http://www.w3.org/2000/svg" xmlns:xlink="http://www.w3.org/1999/xlink" width="37.1157" height="32.6733" viewBox="0 0 37.1157 32.6733">)svg"
    R"svg(<title>disk_cleaner</title>)svg"
    R"svg(<image width="259" height="228" transform="scale(0.143304 0.143304)" xlink:href="data:image/png;base64,)svg"
    "iVBORw0KGgoAAAANSUhEUgAAAQMAAADkCAYAAACc50FFAAAGJ0lEQVR42u3dPXITQRCAUR+EwwDHICDymYiJiDgARyAiIuQAXIBYlANXqVSytL"
    "uan57u91V1BBi8u/NqvBLapydJkiRJkiRJkiRJkiRJkiRJkiRJkiRJkiRJkiRJkiRJkiRJkiRJkiRJkiRJkiRJkiRJkiRJkiRJkiRJb/Tlz7+T"
    "oyCB4PQ6joYEAiBIQACBJPcMJEmSJPkxQtJBBLzaIAkGkq5DAAQJCCCQYAADSWcoOAqSJEmS/DghWbxHvo4bjdKiCLRavN6PIMEABlI2CI4u3l"
    "tfCwiSnQEIVurT5+eTqTvXFu75r8PA4jcFUdjy+0buNAQBs8BsQWHP9fnh/cdTxgGBAcLOYAACAwQYgMBkuccAg+AYuGDNyFcfYAADAwMYRMbg"
    "kZP99dt3U3j2QtAKBBgEwcAiMFthuPUmJRgsjIEL3uxFAQYJMXCRm0d2CdfesQiDYBjYFZjR9xJagAADuwKTDAQYwMAsPi/b/pkY9K4kDjAwRy"
    "B4HRgUwsDFf3t+/vpdFoIWIMAABkss8tZTbWcAAxhY/AVw2AIBDGBg8RffOcAABhCAAgxgAAAwwAAGEIACDGAAASjAAAYgAAIMYAABKMAABiAA"
    "AgxgAAEowAAGIAACDGDwDAIgwAAG8TCw2NdDAQYwAAEQYAADEAABBjAAARBgAAMQAAEGMAABEGAAAxjAIAcG7378PZ0PDIJgYOHmASEqBpeLPy"
    "oGl/+uUhhYsLlAiIbBPQR6TSsMuqIQCQMLNR8IkTCYBUEPDLqAAAMYVMBgJgS9MGgOQhQMLNCcIMAABiAAQhgMZkPQE4OmIMAABjCAQQgMLMjc"
    "IMAABiAAAgxgAAMYxMEgAgS9MWgGwiwMLMAaIMAABjCAAQxgAAIgwAAGMIABDGAAAxjAAAYgAAIMJg8MDAxgsCYGFlo9EGAAAxjAAAYwgAEMYA"
    "ADGMAABjAAARBgAAMYwAAGMIDByzGCAQxgUBCDe8crEw4wgEFzDKogkBEFGMAABg9CkAUEGMAABg0gyAACDGAAg0YQrA4CDGBQHoOWEKwMAgxg"
    "AAMYwAAGMOgBwaogwAAGMNgw559IAwMYwKAoBtc+ogoGMIBBMQxufWYdDGAAg+K7AiDAAAZ2BrtAsDOAAQyK7Q7eAgEGMIBB8lcTtoIAAxjAoC"
    "gGlyDAAAYwAIJ3IMIABtnfjrwVBBjAAAYF/tdiVhBgAAMYAAEGMIABEGAAAxgAAQYw8OnIbT8dOQMIPh0ZBjBo9NyE1UGAAQxg0HBWBgEGMIAB"
    "EGAAA09hBoKnMMMABkCAAQxgAAQYwAAGQIABDMZjAIQ1QGh5vmEAAxgsDAIMYDAEAyDEBqH1uYYBDGCwKAgwgAEMFgABBjBIhwEQYoLQ4zzDAA"
    "YwWBAEGMBgCgZAiAVCr3MMAxjAYDEQYACDqRgAIQYIPc8vDGAAhEVA6H1uYQADGCwCAgxgEAoDIMwBYcR5hQEMgBD8XYqjzikMYACD4CDAAAah"
    "MQDCGBBGnk8YwAAIQUEYfS5hAAMgBARhxnmEAQxgEBAEGMBgSQyA0BaEWecQBjAAAhBgAAMgAAEGMAACEGAAAyAAAQYwgEKwh6VGAgEGMADC5I"
    "efRAEBBjAAQoAHn0QAAQYwgEKQh57MBgEGMABCoGcczAQBBjCAQrDnG8wCAQYwAELAZxvMAAEGMIBC0OcajAYBBjCAQuDnGcAABmUxWA2GEcdh"
    "FAgwgAEUgiIwGgQYwAAOARf/ERBgAINyGIzAIer3CgMYwKARGhm+D/cMYAADcxUErybA4DAG5z1y8Wz9Ovfa8/cc+fMGBjCAgYEBDGBgYACD0B"
    "jM+HUDAxjAwMAABjAwMIABDAwMYLB/EbcKBjCAAQxgAAMYwAAGMICBewbuGcAABjCAAQxgAAMYwAAGMPB2ZBjAYBkMtoIAA7MXAhjAAAYwgEFm"
    "DIyBQQEMgGB6QACDYBjYHZisuwIY2B0YuwIY9MYACqYFAjBIhAEYzFEAYBAcg0dBMCYiBFVAaH7AXKAGBjAAgkkLAQyAYEAAAyAYENQBYcjBc/"
    "GaLBDAAAoGAqlBmH5AXeBmlcWfGYQnSbVRcOakojg4M5IkSZIkSZIkaVz/Aa6N2NhRpr/8AAAAAElFTkSuQmCC"
    R"svg("/></svg>)svg";
// clang-format on

// Paths compare by their lexical normal form without a trailing separator,
// so that a reported "/data/" names the same folder as the ancestor "/data"
// of a cleanup path. Linux paths are case-sensitive, so the case counts.
fs::path normal_form(const fs::path& path)
{
    // For "/data/" the normal form keeps the trailing separator and so has no filename; its parent
    // is "/data". The root "/" has no filename either, but also no relative part, and stays as it
    // is.
    fs::path normal = path.lexically_normal();
    if (!normal.has_filename() && normal.has_relative_path())
        normal = normal.parent_path();
    return normal;
}

// Each choice shows its display text also as its description.
Property_value_list make_text_choices(const std::vector<std::pair<std::string, Message_text>>& entries)
{
    Property_value_list choices;
    for (const auto& [value, display_text] : entries)
        choices.add(Property_value(value), display_text, display_text);
    if (choices.empty())
        throw Bad_property_value_list();
    return choices;
}

std::unique_ptr<Property> make_policy_property()
{
    // The stored value is the policy's type name, the same string that initialize() looks up in
    // disk_cleaner_policies(). A further policy therefore needs both a choice here and an entry in
    // that map; a choice without an entry makes initialize() fail when it is selected.
    return std::make_unique<Property>(
        "Cleanup Policy",
        "The policy that determines which data to remove first in order to create more disk space.",
        Property_value(Earliest_modification_date_policy::type_name),
        make_text_choices({{Earliest_modification_date_policy::type_name,
                            Message_text(Earliest_modification_date_policy::description, false)}}),
        Property_dependencies(), default_property_attributes(), Property_attributes(), Property::single);
}

// The recordings folder of the per-user data stands for the recording drive.
fs::path default_cleanup_path()
{
    return util::app::organisation_folder() / "Recordings";
}

} // namespace

const std::string Disk_cleaner_component::cleanup_paths_key = "cleanup_paths";
const std::string Disk_cleaner_component::minimum_disk_space_key = "minimum_disk_space";
const std::string Disk_cleaner_component::cleanup_policy_key = "cleanup_policy";

// cleanup_paths_ is filled first because its default list also becomes the value of the property
// added below. The default query calls fs::space without an error code, so it throws when the path
// cannot be queried.
Disk_cleaner_component::Disk_cleaner_component(const Property_id_to_value_map* values)
    : Other_component(values), cleanup_paths_{default_cleanup_path()},
      free_space_([](const fs::path& path) { return static_cast<std::uint64_t>(fs::space(path).free); })
{
    refuse_stored_values(values, component_info());
    add_property(
        cleanup_paths_key,
        make_directory_path_list_property(
            "Paths To Clean",
            "The paths of the locations to clean.\n\n"
            "Warning: Be very careful of what you input here, as the component will remove directories from "
            "these locations.\\n\n"
            "For this reason, never use top level directories such as \"/\" or \"c:\\\".",
            cleanup_paths_));
    // With the default of 0 bytes no reported free space is below the minimum, so nothing is
    // deleted until a larger value is configured.
    add_property(
        minimum_disk_space_key,
        prop::make_file_size_property(
            "Minimum Disk Space",
            "The minimum space that any disk should have.\n"
            "Once the disk space drops below the minimum amount, the component will delete data from the "
            "specified paths.",
            0));
    add_property(cleanup_policy_key, make_policy_property());
}

Disk_cleaner_component::~Disk_cleaner_component() = default;

const Component_info& Disk_cleaner_component::component_info()
{
    static const Component_info info("keldo::cmp::msg::Disk_cleaner_component",
                                     make_pipes({{disk_usage_key,
                                                  {"base_type_safe"},
                                                  "Disk Usage",
                                                  "Requires input from a System Status Grabber"}}),
                                     {}, message_processing_policy::Exclusive, "Disk Cleaner",
                                     "This component ensures that there is enough disk space available by "
                                     "deleting data from a specified list of "
                                     "directories.\n"
                                     "When writing large amounts of data to a disk, such as when recording, "
                                     "the Disk Cleaner will ensure that "
                                     "there is enough space available.\n\n"
                                     "A list of paths and minimum allowed storage amount can be specified. "
                                     "When the storage space falls below the "
                                     "minimum amount,\n"
                                     "it will delete the files in the set paths according to the specified "
                                     "policy until there is enough space "
                                     "again.\n\n"
                                     "This component requires a System Status component to be linked to it.",
                                     {Component_keyword::file_system()}, disk_cleaner_icon);
    return info;
}

bool Disk_cleaner_component::initialize(const Component_context&)
{
    const std::string policy = prop::read_string(properties(), cleanup_policy_key);
    cleanup_paths_ = read_directory_paths(properties(), cleanup_paths_key);
    minimum_disk_space_ =
        std::get<File_size>(properties().get_property(minimum_disk_space_key)->get_value()).bytes;
    // The cached selections were made from the previous cleanup paths; kept, they would send
    // clean_disk() to folders that are no longer configured.
    cleanup_paths_per_disk_.clear();
    const auto& policies = disk_cleaner_policies();
    const auto found = policies.find(policy);
    if (found == policies.end())
    {
        KELDO_LOG(Error, format("Disk_cleaner_component: invalid policy \"%s\"", log::client_text(policy)));
        return false;
    }
    // Only a successful lookup reaches this line. After a failed one the factory is still the
    // earlier one, or empty, and calling an empty std::function throws std::bad_function_call.
    policy_factory_ = found->second;
    return true;
}

bool Disk_cleaner_component::process_message_exclusive(const std::string&, const Input_message& message,
                                                       const Delivery_record&)
{
    if (message->get_type() != message_type::base_type_safe())
        return true;
    const auto safe = message_cast<msg::Base_type_safe_message>(message);
    const auto base_type = safe->get_base_type_safe()->read();
    for (const auto& system_info : base_type->systeminfo())
    {
        for (const auto& space : system_info.diskspaceinfo())
        {
            // Exactly the minimum is enough: with a minimum of 100 bytes, a report of 100 is
            // skipped and one of 99 leads to a cleaning.
            if (space.free() >= minimum_disk_space_)
                continue;
            // A failing disk does not keep the other disks of the report, or
            // later reports, from being cleaned.
            try
            {
                clean_disk(space.path());
            }
            catch (const fs::filesystem_error& e)
            {
                KELDO_LOG(Error, format("Disk_cleaner_component: %s", e.what()));
            }
        }
    }
    return true;
}

// Removes folders in policy order and measures again after each. With a minimum of 100 bytes, 60
// free and candidates of 30, 30 and 50 bytes, the free space goes to 90 and then 120, and the
// third folder stays. A folder is removed whole, so the result may overshoot the minimum. The path
// cache is filled without a lock, so calls must not overlap.
void Disk_cleaner_component::clean_disk(const fs::path& disk_path)
{
    // The list may be empty; the policy then gets no folder to search, finds no candidate, and
    // nothing is deleted.
    const std::vector<fs::path> paths = cleanup_paths_on_disk(disk_path);
    // The report may be older than an earlier cleaning of the same volume
    // (two reported paths on one disk): nothing is removed beyond the minimum.
    if (free_space_(disk_path) >= minimum_disk_space_)
        return;
    // A new policy per call starts from the folders and times as they are now, not from those of
    // an earlier cleaning.
    const std::shared_ptr<Disk_cleaner_policy> policy = policy_factory_(paths);
    if (!policy->find_candidates())
    {
        KELDO_LOG(Debug, "Disk_cleaner_component: no candidates to delete");
        return;
    }
    // A false result ends the cleaning even though the disk may still be below the minimum.
    while (policy->remove_next())
    {
        if (free_space_(disk_path) >= minimum_disk_space_)
            return;
    }
}

// Selects by walking up from each cleanup path until the disk path is met, and remembers the
// answer under the reported path as given. The returned reference stays valid while other disks
// are added, since map nodes do not move, and ends when initialize() clears the cache.
const std::vector<fs::path>& Disk_cleaner_component::cleanup_paths_on_disk(const fs::path& disk_path)
{
    const auto known = cleanup_paths_per_disk_.find(disk_path);
    if (known != cleanup_paths_per_disk_.end())
        return known->second;
    const fs::path disk = normal_form(disk_path);
    std::vector<fs::path> on_disk;
    for (const fs::path& cleanup_path : cleanup_paths_)
    {
        // Comparing whole path steps keeps similar names apart: for the disk "/data",
        // "/data/video/" goes to "/data/video" and then "/data", a match, while "/database" goes
        // to "/" and does not match. A relative path ends at the empty path.
        for (fs::path p = normal_form(cleanup_path); !p.empty(); p = p.parent_path())
        {
            if (p == disk)
            {
                on_disk.push_back(cleanup_path);
                break;
            }
            // The parent of the root is the root itself, so without this test the walk would not
            // end.
            if (p == p.parent_path())
                break;
        }
    }
    return cleanup_paths_per_disk_.emplace(disk_path, std::move(on_disk)).first->second;
}

} // namespace keldo::cmp::builtin
