/*
 * Finds free names for a writer's files by walking a numbered series of candidates, with exclusive
 * creation as the test of whether a name is free. The stamp functions supply the text that tells a
 * later writer's names apart, and numbered_stem turns it and a number into a candidate.
 * create_recording_files tries the candidates in turn and records the one taken in the caller's
 * Name_choice, where the next call starts. create_recording_file puts a single file through the
 * same loop.
 */
#include "keldo/util/rec/recording_file_claim.h"

#include "keldo/pb/container/media_message_builder.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <ctime>

namespace keldo::util::rec
{
namespace fs = std::filesystem;

namespace
{
// Candidates tried before a writer gives up.
constexpr unsigned candidate_limit = 1000;

// A name counts as free only when lstat reports ENOENT; another error, such as a directory that
// may not be searched, counts as taken. lstat does not follow links, so a dangling symbolic link
// occupies its name too.
bool name_is_taken(const fs::path& path)
{
    struct stat status = {};
    return ::lstat(path.c_str(), &status) == 0 || errno != ENOENT;
}
} // namespace

std::string name_stamp(std::uint64_t utc_microseconds)
{
    // The fraction of a second is dropped, so two times within one second give the same stamp:
    // 86400500000 gives 19700102T000000.
    const std::time_t seconds = static_cast<std::time_t>(utc_microseconds / 1000000);
    std::tm utc{};
    if (!gmtime_r(&seconds, &utc))
    {
        const std::time_t epoch = 0;
        gmtime_r(&epoch, &utc);
    }
    char text[32];
    std::strftime(text, sizeof text, "%Y%m%dT%H%M%S", &utc);
    return text;
}

std::string name_stamp_now()
{
    const auto now = std::chrono::system_clock::now().time_since_epoch();
    return name_stamp(
        static_cast<std::uint64_t>(std::chrono::duration_cast<std::chrono::microseconds>(now).count()));
}

std::string name_stamp(const pb::container::v1::BaseType& message)
{
    for (const auto& coordinate : message.coordinates())
        if (const auto time =
                pb::container::grabber_time_stamp(coordinate, pb::container::v1::coordinates::Time::UtcEpoch))
            return name_stamp(*time);
    return name_stamp_now();
}

// With the stem "cam" and a stamp S, n = 0, 1, 2 give "cam", "cam_S", "cam_S_1". A stem "cam_S"
// already carries the stamp, so n = 1 goes straight to "cam_S_1" and no number repeats the wanted
// name.
fs::path numbered_stem(const fs::path& wanted, const std::string& stamp, unsigned n)
{
    if (n == 0)
        return wanted;
    const std::string name = wanted.filename().string();
    const bool has_stamp =
        name.size() >= stamp.size() && name.compare(name.size() - stamp.size(), stamp.size(), stamp) == 0;
    const std::string stamped = has_stamp ? name : name + "_" + stamp;
    const unsigned suffix = has_stamp ? n : n - 1;
    return wanted.parent_path() / (stamped + (suffix == 0 ? std::string() : "_" + std::to_string(suffix)));
}

std::variant<Created_files, File_read_failure>
create_recording_files(const fs::path& stem, const std::vector<File_name>& created,
                       const std::vector<File_name>& later, const std::string& stamp, Name_choice& choice)
{
    const std::string& names_stamp = choice.stamp.empty() ? stamp : choice.stamp;
    // A writer that took candidate 1 in one directory begins with 1 in the next, without trying
    // the plain stem again.
    for (unsigned n = choice.candidate; n < candidate_limit; ++n)
    {
        const fs::path candidate = numbered_stem(stem, names_stamp, n);
        Created_files files;
        std::vector<fs::path> made;
        std::optional<File_read_failure> failure;
        for (const auto& name : created)
        {
            const fs::path path = name(candidate);
            Regular_file file = open_regular_file(path, Regular_file_access::Create);
            if (!file.is_open())
            {
                failure = *file.failure();
                break;
            }
            made.push_back(path);
            files.files.push_back(std::move(file));
        }
        // Only EEXIST moves on to the next candidate; other creation errors end the search. The
        // later names are looked at once every file of the set has been created.
        const bool taken =
            failure ? failure->kind == File_read_failure::Kind::Unreadable && failure->error == EEXIST
                    : std::any_of(later.begin(), later.end(),
                                  [&](const File_name& name) { return name_is_taken(name(candidate)); });
        if (failure || taken)
        {
            // What this candidate created goes again, once: until then the
            // names are this writer's alone, so that no one else's file is
            // removed.
            files.files.clear();
            // The path whose creation failed was never added to made, so a file that already
            // existed there stays.
            for (const auto& own : made)
                ::unlink(own.c_str());
            if (!taken)
                return *failure;
            continue;
        }
        // Written only on success: a failed call leaves the writer's candidate and stamp as they
        // were.
        choice.candidate = n;
        if (n > 0)
            choice.stamp = names_stamp;
        files.stem = candidate;
        return files;
    }
    return File_read_failure{File_read_failure::Kind::Unreadable, EEXIST};
}

Regular_file create_kept_file(const fs::path& path)
{
    return open_regular_file(path, Regular_file_access::Create);
}

std::variant<Created_file, File_read_failure>
create_recording_file(const fs::path& wanted, const std::string& stamp, Name_choice& choice)
{
    const std::string extension = wanted.extension().string();
    auto created = create_recording_files(wanted.parent_path() / wanted.stem(),
                                          {[&](const fs::path& stem)
                                           {
                                               fs::path path = stem;
                                               // Appended rather than set with replace_extension,
                                               // which would cut a stem such as "cam.front" back to
                                               // "cam".
                                               path += extension;
                                               return path;
                                           }},
                                          {}, stamp, choice);
    if (const auto* failure = std::get_if<File_read_failure>(&created))
        return *failure;
    auto& files = std::get<Created_files>(created);
    Created_file file{files.stem, std::move(files.files.front())};
    file.path += extension;
    return file;
}

} // namespace keldo::util::rec
