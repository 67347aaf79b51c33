// How a writer of a Recording Location creates its files: each name created
// exclusively as it is opened, so that two writers that ask for one name
// (two File Writers of one stem, two Image Writers of one source) never write
// one file. The first writer gets the names it asks for; a later one takes
// the same names with the stamp of its first message after the stem, as the
// Media Multiplexer names a second writer's files ("cam.dat", then
// "cam_20270101T000000.dat", then "cam_20270101T000000_1.dat", ...).
#pragma once

#include "keldo/util/file_bytes.h"
#include "keldo/util/regular_file.h"

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <variant>
#include <vector>

namespace keldo::pb::container::v1
{
class BaseType;
}

namespace keldo::util::rec
{

// The stamp of a time (microseconds since 1970, UTC) in a file name:
// YYYYMMDDTHHMMSS.
std::string name_stamp(std::uint64_t utc_microseconds);
// The stamp of the present moment.
std::string name_stamp_now();
// The stamp of the message's grabbing time (its first grabber UTC time
// coordinate), else of the present moment.
std::string name_stamp(const pb::container::v1::BaseType& message);

// The n-th stem that the files of the wanted stem may take: the stem
// itself, then (unless it ends with the stamp already) the stem with "_" and
// the stamp, then "_1", "_2", ... after that. A file's name is its stem and
// the extension appended as text ("cam.front" and ".dat": "cam.front.dat",
// "cam.front_20270101T000000.dat").
std::filesystem::path numbered_stem(const std::filesystem::path& wanted, const std::string& stamp,
                                    unsigned n);

// Where a writer stands among the candidates of its names: the candidate
// that it took last, and the stamp its names carry since it first had to
// take other names than those it asked for. A writer keeps it from one file
// (and one Recording Directory) to the next, so that its files keep their
// names.
struct Name_choice
{
    unsigned candidate = 0;
    std::string stamp;
};

struct Created_files
{
    // The stem taken.
    std::filesystem::path stem;
    // Open, one for each extension created, in their order.
    std::vector<Regular_file> files;
};

// A file's name made from a stem (with_data_extension, for example).
using File_name = std::function<std::filesystem::path(const std::filesystem::path& stem)>;

// Takes a stem for a set of files that belong together (a data file and its
// index keep one stem): from the writer's candidate on, the first candidate
// under which every file of `created` can be created exclusively (each is
// created; when one exists, those already created are removed again and the
// next candidate is tried) and no file of `later` exists (a file that the
// writer creates only later, exclusively too, such as a digest file).
// `stamp` is what the names carry when the writer has none yet. The choice
// follows the candidate taken. Fails when a file cannot be created for
// another reason than that it exists, or when no candidate of the first
// thousand is free (EEXIST).
std::variant<Created_files, File_read_failure>
create_recording_files(const std::filesystem::path& stem, const std::vector<File_name>& created,
                       const std::vector<File_name>& later, const std::string& stamp, Name_choice& choice);

// A file whose name a set's claim kept free for later (`later`), created
// now, exclusively too: one that someone else has put there since is left
// as it is (EEXIST).
Regular_file create_kept_file(const std::filesystem::path& path);

struct Created_file
{
    // The name taken.
    std::filesystem::path path;
    Regular_file file;
};

// One file that belongs to no set, created the same way: the stem is the
// wanted file's name without its last extension ("0001_cam_RGB24.png":
// "0001_cam_RGB24_20270101T000000.png").
std::variant<Created_file, File_read_failure>
create_recording_file(const std::filesystem::path& wanted, const std::string& stamp, Name_choice& choice);

} // namespace keldo::util::rec
