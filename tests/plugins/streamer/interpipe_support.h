// What the interpipe streamer's tests read of its output messages.
#pragma once

#include "keldo/pb/container/v1/BaseType.pb.h"
#include "keldo/pb/container/v1/coordinates/Geographic.pb.h"
#include "keldo/pb/container/v1/coordinates/Time.pb.h"

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace keldo::test
{

namespace crd = keldo::pb::container::v1::coordinates;

// The formats of the Time coordinates, in order.
template <typename Coordinates> std::vector<int> time_formats(const Coordinates& coordinates)
{
    // Coordinates of other kinds are skipped, so a Geographic one followed by a UtcEpoch time
    // gives one entry. Without the HasExtension test, GetExtension would return a default Time for
    // them and add a format that nobody set.
    std::vector<int> formats;
    for (const auto& coordinate : coordinates)
        if (coordinate.HasExtension(crd::Time::coordinate))
            formats.push_back(coordinate.GetExtension(crd::Time::coordinate).format());
    return formats;
}

// Compared with == against time_formats(), so both the order and the number of entries count.
inline const std::vector<int> utc_pts_dts{crd::Time::UtcEpoch, crd::Time::Pts, crd::Time::Dts};

// The NMEA texts of the Geographic coordinates, in order.
template <typename Coordinates> std::vector<std::string> geographic_texts(const Coordinates& coordinates)
{
    std::vector<std::string> texts;
    for (const auto& coordinate : coordinates)
        if (coordinate.HasExtension(crd::Geographic::coordinate))
            texts.push_back(coordinate.GetExtension(crd::Geographic::coordinate).nmea());
    return texts;
}

// The first value of the sensor "counter", or -1.
inline long sensor_counter(const keldo::pb::container::v1::BaseType& message)
{
    // A sensor of that name with no value or with several is passed over and the search goes on.
    // The -1 cannot be mistaken for a counter, as those start at 0.
    for (const auto& sensor : message.sensors())
        if (sensor.name() == "counter" && sensor.doublevalue_size() == 1)
            return static_cast<long>(sensor.doublevalue(0));
    return -1;
}

// The complete records of a counting sink's file.
inline std::vector<keldo::pb::container::v1::BaseType> counted_messages(const std::filesystem::path& file)
{
    // A file that does not exist yet reads as empty and gives no messages, which lets a test poll
    // before the sink has written.
    std::ifstream in(file, std::ios::binary);
    const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    std::vector<keldo::pb::container::v1::BaseType> messages;
    for (std::size_t at = 0; at + 4 <= bytes.size();)
    {
        // Going through unsigned char keeps a byte such as 0x80 from being sign-extended, which
        // would set all the higher bits of the length.
        const auto byte = [&](std::size_t i)
        { return static_cast<std::uint32_t>(static_cast<unsigned char>(bytes[at + i])); };
        // Each record is a four-byte length, lowest byte first, and then the message. The bytes 5,
        // 1, 0, 0 mean 5 + 256 = 261, so the next record starts 265 bytes on.
        const std::size_t length = byte(0) | byte(1) << 8 | byte(2) << 16 | byte(3) << 24;
        // The last record is still being written: it is left for a later read.
        if (at + 4 + length > bytes.size())
            break;
        messages.emplace_back();
        messages.back().ParseFromArray(bytes.data() + at + 4, static_cast<int>(length));
        at += 4 + length;
    }
    return messages;
}

} // namespace keldo::test
