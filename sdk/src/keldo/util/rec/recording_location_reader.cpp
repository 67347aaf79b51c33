/*
 * Plays the records of a collection's files as one continuous stream. Opening or seeking picks a
 * file and a read position; each read then takes one length-prefixed record, and when a file
 * yields no more, reading goes on with the next file in playing order that opens. The current
 * file, the data stream and the known size belong together and change together. Without a current
 * file there is nothing to read until the reader is opened or positioned again.
 */
#include "keldo/util/rec/recording_location_reader.h"

#include "keldo/exception.h"
#include "keldo/log/logger.h"
#include "keldo/message_text.h"
#include "keldo/pb/container/media_message_builder.h"
#include "keldo/pb/container/v1/BaseType.pb.h"
#include "keldo/util/rec/recording_file_names.h"

#include <limits>

namespace keldo::util::rec
{
namespace fs = std::filesystem;

namespace
{
Recording_location_reader::Time_point to_time_point(std::uint64_t stamp)
{
    // The clock counts in signed 64 bits, so a larger stamp would turn into a time before 1970.
    if (stamp > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max()))
        throw Bad_cast_to();
    return Recording_location_reader::Time_point(std::chrono::microseconds(static_cast<std::int64_t>(stamp)));
}

// A data file that is there but no regular file is named as such; any other
// that does not open as one that could not be opened.
void log_refused(const fs::path& path, const std::optional<File_read_failure>& failure)
{
    if (failure && failure->kind == File_read_failure::Kind::Not_regular)
        KELDO_LOG(Error, format("Recording file %s", refusal_text(path, *failure)));
    else
        KELDO_LOG(Error, format("Could not open recording file '%s'.", path.string()));
}
} // namespace

Recording_location_reader::Recording_location_reader(const fs::path& root, std::optional<fs::path> directory,
                                                     fs::path filename)
    : collection_(root, std::move(directory), std::move(filename))
{
}

bool Recording_location_reader::open()
{
    close();
    return open_from(collection_.first_file());
}

bool Recording_location_reader::open_from(Recording_file_collection::File file)
{
    // Files that cannot be opened are logged and passed over, so one missing data file does not
    // end the playing. The current file is replaced only once a stream is open.
    for (; file; file = collection_.next_file(file))
    {
        const fs::path path = with_data_extension(file->stem());
        data_.clear();
        data_.open(path, std::ios::binary);
        if (data_.is_open())
        {
            data_.seekg(0, std::ios::end);
            // read_record measures record lengths against this size, which saves a seek to the end
            // for each record.
            known_size_ = data_.tellg();
            data_.seekg(0, std::ios::beg);
            current_ = std::move(file);
            return true;
        }
        log_refused(path, data_.failure());
    }
    current_.reset();
    return false;
}

void Recording_location_reader::close_file()
{
    if (data_.is_open())
        data_.close();
    // Reading up to the end leaves the eof and fail bits set, and with them later reads and
    // position queries would fail.
    data_.clear();
}

void Recording_location_reader::close()
{
    current_.reset();
    close_file();
}

std::shared_ptr<pb::container::v1::BaseType> Recording_location_reader::read_record()
{
    unsigned char prefix[4];
    if (!data_.read(reinterpret_cast<char*>(prefix), sizeof prefix))
        return nullptr;
    // Little-endian: the bytes 2c 01 00 00 give 300. Each byte is widened to unsigned before the
    // shift, since a high top byte shifted by 24 would not fit a signed int.
    const std::uint32_t length =
        static_cast<std::uint32_t>(prefix[0]) | static_cast<std::uint32_t>(prefix[1]) << 8 |
        static_cast<std::uint32_t>(prefix[2]) << 16 | static_cast<std::uint32_t>(prefix[3]) << 24;
    // The parser takes the length as an int.
    if (length > static_cast<std::uint32_t>(std::numeric_limits<std::int32_t>::max()))
        throw Bad_cast_to();

    // A record that its file does not hold completely (a writer stopped
    // mid-write, or still writing) is no record: the file ends before it.
    const std::streamoff position = data_.tellg();
    if (position < 0)
        return nullptr;
    if (known_size_ < position || static_cast<std::uint64_t>(known_size_ - position) < length)
    {
        // The file may have grown since it was opened.
        data_.seekg(0, std::ios::end);
        known_size_ = data_.tellg();
        // Measuring moved the read position, so it goes back to just behind the prefix. With 1000
        // bytes known, position 990 and length 20, only 10 bytes remain; if the file has since
        // grown to 1100, the record is read after all.
        data_.seekg(position);
    }
    if (known_size_ < position || static_cast<std::uint64_t>(known_size_ - position) < length)
    {
        KELDO_LOG(Warning, format("Recording file '%s' ends inside a record.",
                                  with_data_extension(current_->stem()).string()));
        return nullptr;
    }
    // Resized only after the length check, so a wrong prefix cannot demand more memory than the
    // file has bytes left.
    record_.resize(length);
    if (length > 0 && !data_.read(record_.data(), length))
        return nullptr;

    auto message = std::make_shared<pb::container::v1::BaseType>();
    if (!message->ParsePartialFromArray(record_.data(), static_cast<int>(length)))
        KELDO_LOG(Error, "Could not parse input.");
    return message;
}

std::shared_ptr<pb::container::v1::BaseType> Recording_location_reader::next()
{
    // Loops because a newly opened file may itself hold no complete record. After the last file
    // the current one is reset, and further calls return null at once.
    while (current_)
    {
        if (auto record = read_record())
            return record;
        close_file();
        if (!open_from(collection_.next_file(current_)))
            return nullptr;
    }
    return nullptr;
}

std::pair<std::optional<Recording_location_reader::Time_point>, std::shared_ptr<pb::container::v1::BaseType>>
Recording_location_reader::next_with_time()
{
    auto message = next();
    std::optional<Time_point> time;
    // The first coordinate with a UTC stamp decides; a message without one is still returned, with
    // no time.
    if (message)
        for (const auto& coordinate : message->coordinates())
            if (const auto stamp =
                    pb::container::grabber_time_stamp(coordinate, pb::container::v1::coordinates::Time::UtcEpoch))
            {
                time = to_time_point(*stamp);
                break;
            }
    return {time, std::move(message)};
}

bool Recording_location_reader::seek(Time_point time)
{
    // Closing first means that every failed seek leaves the reader closed, not at its old
    // position.
    close();
    const std::int64_t micros = time.time_since_epoch().count();
    // A time before 1970 seeks to the very start; cast directly, it would become a huge stamp
    // beyond all files.
    const std::uint64_t at = micros < 0 ? 0 : static_cast<std::uint64_t>(micros);

    Recording_file_collection::File file = collection_.first_file();
    // Files ascend by last stamp, so the first one not ending before the time is taken. With files
    // covering 10 to 20 and 30 to 40, seeking 20 stays in the first, 25 lands on stamp 30 of the
    // second, and 41 finds none.
    while (file && file->last_stamp() < at)
        file = collection_.next_file(file);
    if (!file)
        return false;
    // Among equal stamps this is the one that comes first in the index.
    const auto entry = file->entries().lower_bound(at);
    if (entry == file->entries().end())
        return false;
    const std::uint64_t offset = entry->second;

    const fs::path path = with_data_extension(file->stem());
    data_.open(path, std::ios::binary);
    if (!data_.is_open())
    {
        log_refused(path, data_.failure());
        close();
        return false;
    }
    data_.seekg(0, std::ios::end);
    known_size_ = data_.tellg();
    // The index can name a record that the data file does not reach. The sign is tested first,
    // because a failed size query gives -1, which the cast would make huge.
    if (known_size_ < 0 || offset >= static_cast<std::uint64_t>(known_size_) ||
        offset > static_cast<std::uint64_t>(std::numeric_limits<std::streamoff>::max()))
    {
        close();
        return false;
    }
    data_.clear();
    // The offset has to be that of a length prefix, since the next read starts there.
    data_.seekg(static_cast<std::streamoff>(offset), std::ios::beg);
    current_ = std::move(file);
    return true;
}

std::vector<Recording_location_reader::Time_span> Recording_location_reader::time_ranges() const
{
    std::vector<Time_span> spans;
    // One span per file in playing order; gaps between files stay visible and overlapping spans
    // are not merged.
    for (auto file = collection_.first_file(); file; file = collection_.next_file(file))
        spans.push_back({to_time_point(file->first_stamp()), to_time_point(file->last_stamp())});
    return spans;
}

std::optional<Recording_location_reader::Time_span> Recording_location_reader::time_span() const
{
    const auto span = collection_.time_span();
    if (!span)
        return std::nullopt;
    return Time_span{to_time_point(span->first), to_time_point(span->second)};
}

} // namespace keldo::util::rec
