// Plays a recording: the data files of a Recording_file_collection one after
// the other in playing order, every record of each from its start to its end.
#pragma once

#include "keldo/util/rec/recording_file_collection.h"
#include "keldo/util/regular_file.h"

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace keldo::pb::container::v1
{
class BaseType;
}

namespace keldo::util::rec
{

// Not locked: one thread at a time.
class Recording_location_reader
{
  public:
    using Time_point = std::chrono::time_point<std::chrono::system_clock, std::chrono::microseconds>;
    using Time_span = std::pair<Time_point, Time_point>;

    Recording_location_reader(const std::filesystem::path& root,
                              std::optional<std::filesystem::path> directory, std::filesystem::path filename);

    unsigned scan() { return collection_.scan(); }

    // Makes the first file that can be opened current; false when none can.
    // A data file that is no regular file (a FIFO, a device, a folder, also
    // through a link) is one that cannot be opened.
    bool open();
    // The next record; none at the end of the recording. A file that cannot
    // be opened is logged and skipped; a record cut off by the end of its
    // file ends that file. A record length of 2^31 or more throws
    // keldo::Bad_cast_to.
    std::shared_ptr<pb::container::v1::BaseType> next();
    // The next record with its time (the first grabber UTC time coordinate),
    // none when it has no such coordinate. A stamp of 2^63 or more throws
    // keldo::Bad_cast_to.
    std::pair<std::optional<Time_point>, std::shared_ptr<pb::container::v1::BaseType>> next_with_time();
    // Makes the first file whose last time stamp is not before the time
    // current, positioned at its first record stamped not before the time;
    // false (and nothing current) when no file ends that late, its data file
    // cannot be opened or the entry's offset lies outside it.
    bool seek(Time_point time);
    // A following open starts again at the first file.
    void close();

    std::uint64_t message_count() const { return collection_.message_count(); }
    std::uint32_t file_count() const { return collection_.file_count(); }
    // A time stamp of 2^63 microseconds or more throws keldo::Bad_cast_to.
    std::optional<Time_span> time_span() const;
    // The first and the last time stamp of every file, in playing order.
    std::vector<Time_span> time_ranges() const;

    const Recording_file_collection& collection() const { return collection_; }

  private:
    // Opens the current file or, failing that, the next ones; false when none is left.
    bool open_from(Recording_file_collection::File file);
    void close_file();
    std::shared_ptr<pb::container::v1::BaseType> read_record();

    Recording_file_collection collection_;
    Recording_file_collection::File current_;
    util::Regular_file_stream data_;
    // The data file's size when last looked at.
    std::streamoff known_size_ = 0;
    std::string record_;
};

} // namespace keldo::util::rec
