/*
 * Chooses and deletes the folders for a disk cleaning, oldest modification time first.
 * find_candidates() takes the direct subfolders of the cleanup paths, drops those that hold a
 * cleanup path, and queues the rest by time. remove_next() then works through the queue from the
 * front and deletes at most one folder per call, passing over folders that recording uses and
 * those that cannot be removed. find_candidates() has to run first, because the queue is filled
 * nowhere else; disk_cleaner_policies() supplies the factories by type name.
 */
#include "keldo/cmp/builtin/disk_cleaner_policy.h"

#include "keldo/log/logger.h"
#include "keldo/message_text.h"
#include "keldo/util/path_containment.h"
#include "keldo/util/rec/recording_manager.h"

#include <algorithm>
#include <system_error>
#include <utility>

namespace keldo::cmp::builtin
{

namespace
{

namespace fs = std::filesystem;

void log_failure(const char* text, const fs::path& path, const std::error_code& error)
{
    KELDO_LOG(Warning, format(text, path.string(), error.message()));
}

// The form with every link resolved, else the lexical normal form.
fs::path comparable(const fs::path& path)
{
    return util::resolve_path(path).value_or(path.lexically_normal());
}

// Whether a directory that recording needs kept is the directory or lies
// below it: removing it would pull the recording's files from under its
// writers, which would go on writing into deleted files.
bool holds_a_recording_directory(const fs::path& directory)
{
    if (util::rec::Recording_manager::use_count() == 0)
        return false;
    const auto manager = util::rec::Recording_manager::instance();
    const fs::path candidate = comparable(directory);
    for (const fs::path& used : manager->directories_in_use())
    {
        // The inner path comes first: with "/rec/a/b" in use, the candidate "/rec/a" is kept,
        // while "/rec/c" may go.
        if (util::is_within(comparable(used), candidate))
            return true;
    }
    return false;
}

} // namespace

const std::string Earliest_modification_date_policy::type_name =
    "keldo::cmp::msg::Earliest_modification_date_policy";
const std::string Earliest_modification_date_policy::description =
    "Delete data with oldest modification date first.";

bool Earliest_modification_date_policy::find_candidates()
{
    candidates_.clear();
    std::vector<std::pair<fs::file_time_type, fs::path>> dated;
    // The paths are taken by non-const reference so that each can be moved out below. A folder
    // whose time cannot be read is left out and so is not deleted in this cleaning.
    for (fs::path& directory : collect_directories())
    {
        std::error_code error;
        const fs::file_time_type time = fs::last_write_time(directory, error);
        if (error)
        {
            log_failure("Disk_cleaner_component: cannot read the time of \"%s\": %s", directory, error);
            continue;
        }
        dated.emplace_back(time, std::move(directory));
    }
    std::sort(dated.begin(), dated.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
    for (auto& entry : dated)
        candidates_.push_back(std::move(entry.second));
    return !candidates_.empty();
}

std::vector<fs::path> Earliest_modification_date_policy::collect_directories() const
{
    // All roots are collected before any folder is listed, because a root named later in the list
    // may lie below an entry of an earlier one.
    std::vector<fs::path> roots;
    for (const fs::path& root : cleanup_paths())
        roots.push_back(comparable(root));

    std::vector<fs::path> directories;
    for (const fs::path& root : cleanup_paths())
    {
        std::error_code error;
        fs::directory_iterator entries(root, error);
        if (error)
        {
            log_failure("Disk_cleaner_component: cannot list \"%s\": %s", root, error);
            continue;
        }
        for (const fs::directory_entry& entry : entries)
        {
            std::error_code status_error;
            // Plain files directly in a cleanup path are skipped, as are entries whose status
            // cannot be read; files go only as part of a subfolder.
            if (!entry.is_directory(status_error))
                continue;
            // A cleanup path below another must survive the cleaning of the
            // outer one, and so must every folder that holds it.
            const fs::path candidate = comparable(entry.path());
            // With the roots "/data" and "/data/a/b", the entry "/data/a" is left out because it
            // holds the second root, while "/data/c" is added.
            if (std::any_of(roots.begin(), roots.end(),
                            [&](const fs::path& r) { return util::is_within(r, candidate); }))
                continue;
            directories.push_back(entry.path());
        }
    }
    return directories;
}

bool Earliest_modification_date_policy::remove_next()
{
    while (!candidates_.empty())
    {
        // The entry leaves the queue before its checks, so a kept or undeletable folder is not
        // tried again and the loop comes to an end.
        const fs::path directory = std::move(candidates_.front());
        candidates_.erase(candidates_.begin());
        // Asked at each removal: recording may have moved on since the
        // candidates were found.
        if (holds_a_recording_directory(directory))
        {
            KELDO_LOG(Debug, format("Disk_cleaner_component: \"%s\" is kept: recording uses it.",
                                    directory.string()));
            continue;
        }
        std::error_code error;
        // The count includes the folder itself, so deleting an empty folder gives 1 and differs
        // from one that was already gone.
        const std::uintmax_t removed = fs::remove_all(directory, error);
        if (error)
        {
            log_failure("Disk_cleaner_component: cannot remove \"%s\": %s", directory, error);
            continue;
        }
        // Nothing removed: the directory had already gone.
        if (removed == 0)
            return false;
        KELDO_LOG(Info, format("Disk_cleaner_component: deleted \"%s\" (%s entries).", directory.string(),
                               std::to_string(removed)));
        return true;
    }
    return false;
}

const std::map<std::string, Disk_cleaner_policy_factory>& disk_cleaner_policies()
{
    static const std::map<std::string, Disk_cleaner_policy_factory> policies = {
        {Earliest_modification_date_policy::type_name, [](const std::vector<fs::path>& paths)
         { return std::make_shared<Earliest_modification_date_policy>(paths); }}};
    return policies;
}

} // namespace keldo::cmp::builtin
