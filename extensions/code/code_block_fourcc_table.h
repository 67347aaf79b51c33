// The fixed table between FourCC codes and the container's codec id and pixel
// format, with its forward and reverse look-ups.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace keldo::xtn::code
{

// The container's pixel format for "no pixel format".
inline constexpr std::int32_t no_pixel_format = -1;

struct Fourcc_entry
{
    std::int32_t codec_id;     // MediaCodecProperties.MediaCodecId
    std::int32_t pixel_format; // VideoCodecProperties.PixelFormatType, or no_pixel_format
};

bool operator==(const Fourcc_entry& a, const Fourcc_entry& b);

struct Fourcc_table_row
{
    std::uint32_t code;
    Fourcc_entry entry;
};

// a + 256·b + 65536·c + 16777216·d, each argument taken as its low 8 bits.
constexpr std::uint32_t make_fourcc(unsigned a, unsigned b, unsigned c, unsigned d)
{
    return (a & 0xFFu) | (b & 0xFFu) << 8 | (c & 0xFFu) << 16 | (d & 0xFFu) << 24;
}

// The whole table, ordered by code as unsigned 32-bit numbers.
const Fourcc_table_row* code_block_fourcc_table_begin();
const Fourcc_table_row* code_block_fourcc_table_end();
std::size_t code_block_fourcc_table_size();

// The entry of a code, if the table has one.
std::optional<Fourcc_entry> find_fourcc(std::uint32_t code);
// Every code standing for the pair, in ascending order.
std::vector<std::uint32_t> fourccs_of(std::int32_t codec_id, std::int32_t pixel_format);

// The four characters of a code, first character from the lowest byte.
std::string fourcc_to_text(std::uint32_t code);
// The code of four characters (the first four bytes of the array).
std::uint32_t fourcc_from_chars(const char* chars);

} // namespace keldo::xtn::code
