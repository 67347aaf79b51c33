// Reading the files of a recording the way an outside tool would: records
// of a data file, entries of an index file, subfolders and whole files.
#pragma once

#include "keldo/pb/container/v1/BaseType.pb.h"
#include "keldo/pb/container/v1/IndexEntry.pb.h"
#include "keldo/pb/container/v1/coordinates/Time.pb.h"

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

namespace keldo::test
{

// A file that cannot be opened reads as an empty string, just like an empty file, with no
// exception. The record readers below then return no records.
inline std::string read_file(const std::filesystem::path& file)
{
    std::ifstream in(file, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// The stream is a temporary, so it is flushed and closed at the end of the statement, and a tool
// started next finds the bytes in the file. Earlier content is replaced.
inline void write_file(const std::filesystem::path& file, const std::string& bytes)
{
    std::ofstream(file, std::ios::binary | std::ios::trunc) << bytes;
}

struct Data_record
{
    // Position of the record's length field in the file; the payload begins 4 bytes later.
    std::uint64_t offset = 0;
    std::string payload;
};

// Every complete record of a data file: 4-byte little-endian length and payload.
inline std::vector<Data_record> data_records(const std::filesystem::path& file)
{
    const std::string bytes = read_file(file);
    std::vector<Data_record> records;
    std::size_t at = 0;
    // The subtraction cannot wrap below zero, because a record is stepped over only once it is
    // known to fit in the bytes.
    while (bytes.size() - at >= 4)
    {
        // Goes through unsigned char because a signed char of 0x80 or more would be sign-extended
        // and set the bits of the higher bytes. The bytes 2C 01 00 00 give 0x2C + 0x100 = 300.
        const auto b = [&](std::size_t i)
        { return static_cast<std::uint32_t>(static_cast<unsigned char>(bytes[at + i])); };
        const std::uint32_t length = b(0) | b(1) << 8 | b(2) << 16 | b(3) << 24;
        // A record cut short ends the reading and is not returned: in a file of 10 bytes whose
        // first length is 8, only 6 bytes follow the length.
        if (bytes.size() - at - 4 < length)
            break;
        records.push_back({at, bytes.substr(at + 4, length)});
        at += 4 + length;
    }
    return records;
}

struct Index_record
{
    // Bytes taken by the varint length, 1 to 5; the entry's own bytes lie between this prefix and
    // end.
    std::size_t prefix_length = 0;
    // Where the next entry begins.
    std::size_t end = 0;
    keldo::pb::container::v1::IndexEntry entry;
};

// Every complete entry of an index file: varint32 length and entry.
inline std::vector<Index_record> index_records(const std::filesystem::path& file)
{
    const std::string bytes = read_file(file);
    std::vector<Index_record> records;
    std::size_t at = 0;
    while (at < bytes.size())
    {
        std::uint32_t length = 0;
        std::size_t prefix = 0;
        bool complete = false;
        // Seven bits a byte, lowest first, so five bytes cover 32 bits. AC 02 gives 0x2C + (2 <<
        // 7) = 44 + 256 = 300 with a prefix of 2. The loop also ends when the file does, leaving
        // complete false.
        while (at + prefix < bytes.size() && prefix < 5)
        {
            const auto byte = static_cast<unsigned char>(bytes[at + prefix]);
            length |= static_cast<std::uint32_t>(byte & 0x7f) << (7 * prefix);
            ++prefix;
            if ((byte & 0x80) == 0)
            {
                complete = true;
                break;
            }
        }
        if (!complete || bytes.size() - at - prefix < length)
            break;
        Index_record record;
        record.prefix_length = prefix;
        record.end = at + prefix + length;
        // The partial parse accepts an entry that lacks required fields, so such an entry can
        // still be looked at by a test.
        record.entry.ParsePartialFromString(bytes.substr(at + prefix, length));
        records.push_back(std::move(record));
        at += prefix + length;
    }
    return records;
}

// Direct subfolders only, without descending. They are sorted because directory_iterator gives no
// particular order; a folder that does not exist makes it throw.
inline std::vector<std::filesystem::path> subfolders(const std::filesystem::path& folder)
{
    std::vector<std::filesystem::path> found;
    for (const auto& entry : std::filesystem::directory_iterator(folder))
        if (entry.is_directory())
            found.push_back(entry.path());
    std::sort(found.begin(), found.end());
    return found;
}

// A message with its source id and one grabber UTC time coordinate.
inline std::shared_ptr<keldo::pb::container::v1::BaseType> stamped_message(const std::string& source_id,
                                                                           std::uint64_t stamp)
{
    using namespace keldo::pb::container::v1;
    auto message = std::make_shared<BaseType>();
    message->set_sourceid(source_id);
    auto* coordinate = message->add_coordinates();
    // The type names which extension carries the coordinate's data, so it has to match the Time
    // extension filled next.
    coordinate->set_mytype(coordinates::Coordinate::Time);
    auto* time = coordinate->MutableExtension(coordinates::Time::coordinate);
    time->set_source(coordinates::Time::Grabber);
    time->set_format(coordinates::Time::UtcEpoch);
    time->set_stamp(stamp);
    return message;
}

} // namespace keldo::test
