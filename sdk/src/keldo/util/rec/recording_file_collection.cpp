/*
 * Keeps track of the recordings of one file name below a root directory and brings that picture up
 * to date on each scan. scan() decides which stems to look at, and scan_file() loads, reloads or
 * drops the info of one of them. The infos are held in two maps, one by stem for lookup and one by
 * order key for walking from file to file, so add_file, replace_file and remove_file change both
 * together. The remaining methods answer from these maps without touching the disk, and so reflect
 * the last scan.
 */
#include "keldo/util/rec/recording_file_collection.h"

#include "keldo/exception.h"
#include "keldo/log/logger.h"
#include "keldo/message_text.h"
#include "keldo/util/rec/recording_file_names.h"

#include <algorithm>
#include <limits>
#include <vector>

namespace keldo::util::rec
{
namespace fs = std::filesystem;

namespace
{
// Whether a file of the stem (its data or its index) is there.
bool holds_stem(const fs::path& stem)
{
    // With the error code overload a path that cannot be examined counts as absent instead of
    // throwing and ending the whole scan.
    std::error_code error;
    return fs::exists(with_data_extension(stem), error) || fs::exists(with_index_extension(stem), error);
}
} // namespace

Recording_file_collection::Recording_file_collection(const fs::path& root, std::optional<fs::path> directory,
                                                     fs::path filename)
    : root_(fs::path(root).make_preferred()), directory_(std::move(directory)), filename_(std::move(filename))
{
}

// Returns how many files were added or reloaded; unchanged and dropped files do not count. A
// missing root gives 0 and leaves the files already known in place.
unsigned Recording_file_collection::scan()
{
    unsigned count = 0;
    try
    {
        if (!fs::is_directory(root_))
        {
            KELDO_LOG(Error, format("Recording location '%s' missing.", root_.string()));
            return 0;
        }
        // Read before the directories are listed: one that appears during the listing gives the
        // root a newer time than the one stored, so the next scan lists again.
        const std::int64_t root_time = file_identity(root_).modification_time;
        if (directory_)
        {
            const fs::path directory = join_path(root_, *directory_);
            if (fs::is_directory(directory))
                count = scan_file(join_path(directory, filename_));
            else
                KELDO_LOG(Error, format("Recording directory '%s' missing.", directory.string()));
        }
        else if (scanned_ && root_time == root_modification_time_)
        {
            // No directory came or went: only the newest file may still grow.
            if (!files_in_order_.empty())
                count = scan_file(files_in_order_.rbegin()->second->stem());
        }
        else
        {
            std::vector<fs::path> directories;
            for (const fs::directory_entry& entry : fs::directory_iterator(root_))
                if (entry.is_directory())
                    directories.push_back(entry.path());
            // directory_iterator gives no particular order; sorting makes the stems load in the
            // same order on each scan.
            std::sort(directories.begin(), directories.end());
            // Each sub-folder is a place where the stem may be; one that
            // holds none of its files is no fault of the recording.
            for (const fs::path& directory : directories)
            {
                const fs::path stem = join_path(directory, filename_);
                // A known stem is scanned even when its files are gone, so that scan_file can drop
                // it.
                if (files_by_stem_.count(stem) != 0 || holds_stem(stem))
                    count += scan_file(stem);
            }
        }
        // Reached only when nothing was thrown above. After an exception the stored time stays as
        // it was, so a listing that broke off is not taken for a finished one.
        scanned_ = true;
        root_modification_time_ = root_time;
    }
    catch (const std::exception& e)
    {
        KELDO_LOG(Error, format("Could not scan recording location '%s': %s", root_.string(), e.what()));
    }
    return count;
}

// Returns 1 when the stem's info was added or reloaded, and 0 when it was unchanged or could not
// be loaded. Exceptions are logged here, so one bad file does not stop the scan of the others.
unsigned Recording_file_collection::scan_file(const fs::path& stem)
{
    const auto known = files_by_stem_.find(stem);
    if (known == files_by_stem_.end())
    {
        try
        {
            if (const File info = Recording_file_info::load(stem))
            {
                add_file(info);
                return 1;
            }
            KELDO_LOG(Error, format("Could not scan recording file '%s'.", stem.string()));
        }
        catch (const std::exception& e)
        {
            KELDO_LOG(Error, format("Could not scan recording file '%s': %s", stem.string(), e.what()));
        }
        return 0;
    }

    // A copy, not a reference into the map: replace_file and remove_file still need the old info
    // for its order key and stem while they change the map entries.
    const File current = known->second;
    try
    {
        // Only the index file is compared; while its identity is the same, the loaded info is kept
        // and nothing is read again.
        if (file_identity(with_index_extension(stem)) == current->index_identity())
            return 0;
        if (const File info = Recording_file_info::load(stem))
        {
            replace_file(current, info);
            return 1;
        }
        KELDO_LOG(Error, format("Could not rescan recording file '%s'.", stem.string()));
    }
    catch (const std::exception& e)
    {
        KELDO_LOG(Error, format("Could not rescan recording file '%s': %s", stem.string(), e.what()));
    }
    // Reached when the reload failed or threw: the old info no longer matches the disk, so the
    // file leaves the collection until a later scan can load it.
    remove_file(current);
    return 0;
}

void Recording_file_collection::add_file(const File& file)
{
    if (files_by_stem_.count(file->stem()) != 0)
    {
        KELDO_LOG(Error, format("Could not add info of recording file '%s'.", file->stem().string()));
        return;
    }
    files_by_stem_.emplace(file->stem(), file);
    files_in_order_.emplace(order_key(file), file);
}

void Recording_file_collection::replace_file(const File& known, const File& updated)
{
    // The order key is computed from the info, so the old entry must go out under the key of known
    // before the new one goes in under the key of updated.
    files_in_order_.erase(order_key(known));
    files_by_stem_[updated->stem()] = updated;
    files_in_order_.emplace(order_key(updated), updated);
}

void Recording_file_collection::remove_file(const File& known)
{
    files_in_order_.erase(order_key(known));
    files_by_stem_.erase(known->stem());
}

Recording_file_collection::File Recording_file_collection::first_file() const
{
    return files_in_order_.empty() ? nullptr : files_in_order_.begin()->second;
}

Recording_file_collection::File Recording_file_collection::next_file(const File& file) const
{
    if (!file)
        return nullptr;
    // upper_bound searches by key, not by identity, so the walk continues even when the given file
    // has been reloaded or dropped since the caller got it.
    const auto next = files_in_order_.upper_bound(order_key(file));
    return next == files_in_order_.end() ? nullptr : next->second;
}

std::uint32_t Recording_file_collection::file_count() const
{
    // A count beyond 32 bits throws instead of being cut short by the cast.
    if (files_by_stem_.size() > std::numeric_limits<std::uint32_t>::max())
        throw Bad_cast_to();
    return static_cast<std::uint32_t>(files_by_stem_.size());
}

std::uint64_t Recording_file_collection::message_count() const
{
    std::uint64_t count = 0;
    for (const auto& entry : files_by_stem_)
        count += entry.second->entries().size();
    return count;
}

std::optional<Recording_file_collection::Time_span> Recording_file_collection::time_span() const
{
    if (files_in_order_.empty())
        return std::nullopt;
    // Taken from the two ends of the order, without looking at the files between: a first file
    // with stamps 10 to 20 and a last one with 30 to 45 give 10 to 45.
    return Time_span{files_in_order_.begin()->second->first_stamp(),
                     files_in_order_.rbegin()->second->last_stamp()};
}

} // namespace keldo::util::rec
