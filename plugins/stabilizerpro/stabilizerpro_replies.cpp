/*
 * Cuts a raw serial byte stream into typed replies and decodes the two kinds it can frame. Bytes
 * gather in a buffer that outlives the call, so a reply split over several reads comes out once
 * its last byte is in. The framer matches only signatures, lengths and the closing zoom byte; the
 * reply strings are then read at fixed offsets, as angles for three axes or as a zoom position
 * looked up in a table per gimbal type.
 */
#include "stabilizerpro_replies.h"

#include <stdexcept>
#include <type_traits>

namespace keldo::cmp::plg::stabilizerpro
{

namespace
{

const std::string angles_signature("\x3E\x3D\x36\x73", 4);
const std::string zoom_signature("\x90\x50", 2);

std::uint8_t byte_at(const std::string& bytes, std::size_t index)
{
    return static_cast<std::uint8_t>(bytes.at(index));
}

template <typename T> T little_endian(const std::string& bytes, std::size_t offset)
{
    using Unsigned = std::make_unsigned_t<T>;
    Unsigned value = 0;
    // Runs from the highest byte down and builds in the unsigned type, so a sign appears only in
    // the last cast: EA FF becomes 0xFFEA, which is -22 as int16_t.
    for (std::size_t i = sizeof(T); i-- > 0;)
        value = static_cast<Unsigned>((value << 8) | byte_at(bytes, offset + i));
    return static_cast<T>(value);
}

const std::map<std::uint16_t, std::int16_t>& pz10f_table()
{
    static const std::map<std::uint16_t, std::int16_t> table{
        {0x0000, 1}, {0x22BE, 2}, {0x2D45, 3}, {0x3320, 4}, {0x371E, 5},
        {0x3A12, 6}, {0x3C47, 7}, {0x3DDF, 8}, {0x3F64, 9}, {0x4000, 10},
    };
    return table;
}

// No rows for 27 and 29.
const std::map<std::uint16_t, std::int16_t>& pz30f_table()
{
    static const std::map<std::uint16_t, std::int16_t> table{
        {0x0000, 1},  {0x17FF, 2},  {0x2222, 3},  {0x2834, 4},  {0x2C90, 5},  {0x2FD8, 6},  {0x327D, 7},
        {0x34BD, 8},  {0x36B3, 9},  {0x3850, 10}, {0x39A3, 11}, {0x3AB7, 12}, {0x3BA5, 13}, {0x3C6D, 14},
        {0x3D04, 15}, {0x3D81, 16}, {0x3DF2, 17}, {0x3E4A, 18}, {0x3E95, 19}, {0x3EE0, 20}, {0x3F06, 21},
        {0x3F38, 22}, {0x3F5E, 23}, {0x3F83, 24}, {0x3FA9, 25}, {0x3FCE, 26}, {0x3FE7, 28}, {0x4000, 30},
    };
    return table;
}

} // namespace

std::vector<Reply> Reply_framer::feed(const char* data, std::size_t size)
{
    std::vector<Reply> replies;
    buffer_.append(data, size);
    if (buffer_.size() > buffer_limit)
    {
        // Dropping the oldest bytes can cut off the start of an awaited reply, so the framing
        // state goes with them and the signatures are searched afresh.
        buffer_.erase(0, buffer_.size() - buffer_limit);
        pending_ = Reply_type::none;
        expected_size_ = 0;
    }
    for (;;)
    {
        const std::size_t end = buffer_.size();
        std::size_t a = buffer_.find(angles_signature);
        std::size_t z = buffer_.find(zoom_signature);
        // A signature not found counts as lying at the end, so a plain comparison picks the
        // earlier one. If neither is there nothing is erased, and a half-received signature stays
        // for the next call.
        if (a == std::string::npos)
            a = end;
        if (z == std::string::npos)
            z = end;
        if (a < z)
        {
            buffer_.erase(0, a);
            expected_size_ = angles_size;
            pending_ = Reply_type::angles;
        }
        else if (z < a && end - z >= zoom_size)
        {
            if (byte_at(buffer_, z + zoom_size - 1) != 0xFF)
            {
                // Not a zoom report after all: its signature goes, and the
                // stream is searched again.
                buffer_.erase(0, z + zoom_signature.size());
                continue;
            }
            buffer_.erase(0, z);
            expected_size_ = zoom_size;
            pending_ = Reply_type::zoom;
        }
        if (pending_ == Reply_type::none || buffer_.size() < expected_size_)
            break;
        replies.emplace_back(pending_, buffer_.substr(0, expected_size_));
        buffer_.erase(0, expected_size_);
        expected_size_ = 0;
        pending_ = Reply_type::none;
    }
    return replies;
}

void Gimbal_angles::parse(const std::string& report)
{
    if (report.size() < Reply_framer::angles_size)
        throw std::out_of_range("An angle report has 59 bytes.");
    for (std::int32_t axis = 0; axis < 3; ++axis)
    {
        // Blocks start at bytes 4, 22 and 40; the last read ends at byte 47, inside the length
        // checked above.
        const std::size_t block = 4 + 18 * static_cast<std::size_t>(axis);
        imu[axis] = little_endian<std::int16_t>(report, block);
        target[axis] = little_endian<std::int16_t>(report, block + 2);
        stator_rotor[axis] = little_endian<std::int32_t>(report, block + 4);
    }
}

std::uint16_t Zoom_table::position(const std::string& report)
{
    std::uint16_t position = 0;
    // Four nibbles, highest first: 03 0A 01 02 in bytes 2 to 5 give 0x3A12.
    for (std::size_t i = 2; i <= 5; ++i)
        position = static_cast<std::uint16_t>((position << 4) | (byte_at(report, i) & 0x0F));
    return position;
}

std::int16_t Zoom_table::magnification(const std::string& report, std::int32_t gimbal_type)
{
    const std::map<std::uint16_t, std::int16_t>* table = nullptr;
    if (gimbal_type == static_cast<std::int32_t>(Gimbal_type::PZ10F))
        table = &pz10f_table();
    else if (gimbal_type == static_cast<std::int32_t>(Gimbal_type::PZ30F))
        table = &pz30f_table();
    else
        return 0;
    const std::uint16_t at = position(report);
    std::int16_t magnification = 0;
    // The map runs in ascending order, so the last hit is the highest row reached, and the row at
    // 0 guarantees a hit. 0x3A12 gives 6 for PZ10F and 11 for PZ30F.
    for (const auto& [row, value] : *table)
        if (row <= at)
            magnification = value;
    return magnification;
}

} // namespace keldo::cmp::plg::stabilizerpro
