/*
 * Translates numbers between this system and the SDK through small maps that are built on first
 * use and stay unchanged afterwards. The plain enumerations each share one Table, which is looked
 * up in either direction. The pixel format functions instead read a row that also holds a byte
 * count and a container format. A lookup ends in a stored entry or in an exception, so no made-up
 * default reaches a caller.
 */
#include "keldo/ext/pgr/value_tables.h"

#include <initializer_list>
#include <stdexcept>
#include <unordered_map>
#include <utility>

namespace keldo::ext::pgr
{
namespace
{

// A two-way map, built once (function-local statics are thread-safe).
class Table
{
  public:
    // emplace keeps the first entry for a key and drops later ones silently. The lists below must
    // therefore stay one to one, or a round trip could end at a different number.
    Table(std::initializer_list<std::pair<uint32_t, uint32_t>> pairs)
    {
        for (const auto& [ours, sdk] : pairs)
        {
            to_sdk_.emplace(ours, sdk);
            from_sdk_.emplace(sdk, ours);
        }
    }
    uint32_t to_sdk(uint32_t value) const { return find(to_sdk_, value); }
    uint32_t from_sdk(uint32_t value) const { return find(from_sdk_, value); }

  private:
    static uint32_t find(const std::unordered_map<uint32_t, uint32_t>& map, uint32_t key)
    {
        // The maps are const, and find leaves them unchanged on a miss, where operator[] would
        // need to insert a zero.
        auto found = map.find(key);
        if (found == map.end())
            throw std::out_of_range("invalid unordered_map<K, T> key");
        return found->second;
    }
    std::unordered_map<uint32_t, uint32_t> to_sdk_;
    std::unordered_map<uint32_t, uint32_t> from_sdk_;
};

const Table& data_formats()
{
    // The numbers map to themselves, but the list still decides what is accepted: 0 and 13 are
    // absent and throw in both directions.
    static const Table table{{1, 1}, {2, 2}, {3, 3},   {4, 4},   {5, 5},   {6, 6},  {7, 7},
                             {8, 8}, {9, 9}, {10, 10}, {11, 11}, {12, 12}, {14, 14}};
    return table;
}

const Table& resolutions()
{
    // Only these four values pass; 10, for example, throws although its neighbour 9 maps to
    // itself.
    static const Table table{{4, 4}, {8, 8}, {9, 9}, {12, 12}};
    return table;
}

const Table& stippled_formats()
{
    static const Table table{{0, 0}, {1, 1}, {2, 2}, {3, 3}, {4, 4}};
    return table;
}

const Table& color_methods()
{
    static const Table table{{0, 0}, {1, 1}, {2, 2}, {3, 3}, {4, 4},  {5, 5},
                             {6, 6}, {7, 7}, {8, 8}, {9, 9}, {10, 10}};
    return table;
}

const Table& output_images()
{
    // Index 3 gives 0x200, and 0x200 gives 3 again. Each key is a single bit, so a combined mask
    // such as 0xC0 matches no entry and throws.
    static const Table table{{0, 0x40},  {1, 0x80},   {2, 0x100},  {3, 0x200},  {4, 0x400},
                             {5, 0x800}, {6, 0x1000}, {7, 0x2000}, {8, 0x4000}, {9, 0x8000}};
    return table;
}

struct Pixel_format
{
    uint32_t sdk;
    // Row 16 holds 0 here, so code that divides by this count has to handle that index.
    uint32_t bytes;
    // Rows 4, 5, 10 and 11 carry a format; the other rows hold -1.
    int32_t container;
};

const std::unordered_map<uint32_t, Pixel_format>& pixel_formats()
{
    // Index 5, for example, yields SDK value 0x10000002, 4 bytes and container format 30. Row 16
    // is a real entry full of zeros, so looking it up succeeds.
    static const std::unordered_map<uint32_t, Pixel_format> table{
        {0, {0x1, 1, -1}},          {1, {0x20, 2, -1}},        {2, {0x200, 1, -1}},
        {3, {0x400, 2, -1}},        {4, {0x10000001, 3, 3}},   {5, {0x10000002, 4, 30}},
        {6, {0x10000004, 6, -1}},   {7, {0x10000008, 8, -1}},  {8, {0x10000010, 6, -1}},
        {9, {0x10000020, 12, -1}},  {10, {0x20000001, 3, 2}},  {11, {0x20000002, 4, 28}},
        {12, {0x20000004, 6, -1}},  {13, {0x20000008, 8, -1}}, {14, {0x20000010, 6, -1}},
        {15, {0x20000020, 12, -1}}, {16, {0, 0, -1}}};
    return table;
}

// The returned reference points into the static table, so it stays valid after the call.
const Pixel_format& pixel_format(uint32_t index)
{
    auto found = pixel_formats().find(index);
    if (found == pixel_formats().end())
        throw std::out_of_range("invalid unordered_map<K, T> key");
    return found->second;
}

} // namespace

uint32_t sdk_data_format(uint32_t value)
{
    return data_formats().to_sdk(value);
}
uint32_t data_format_from_sdk(uint32_t sdk_value)
{
    return data_formats().from_sdk(sdk_value);
}
uint32_t sdk_resolution(uint32_t value)
{
    return resolutions().to_sdk(value);
}
uint32_t resolution_from_sdk(uint32_t sdk_value)
{
    return resolutions().from_sdk(sdk_value);
}
uint32_t sdk_stippled_format(uint32_t value)
{
    return stippled_formats().to_sdk(value);
}
uint32_t stippled_format_from_sdk(uint32_t sdk_value)
{
    return stippled_formats().from_sdk(sdk_value);
}
uint32_t sdk_color_processing_method(uint32_t value)
{
    return color_methods().to_sdk(value);
}
uint32_t sdk_output_image(uint32_t index)
{
    return output_images().to_sdk(index);
}
uint32_t output_image_from_sdk(uint32_t sdk_value)
{
    return output_images().from_sdk(sdk_value);
}

uint32_t sdk_pixel_format(uint32_t index)
{
    return pixel_format(index).sdk;
}

uint32_t pixel_format_from_sdk(uint32_t sdk_value)
{
    // The reverse map is derived from the forward table on the first call, so a new row needs
    // adding in one place only. SDK values must be unique across rows: with a duplicate, the row
    // met first in the unordered walk would win. As it stands, 0x10000002 leads back to 5 and 0
    // leads to 16.
    static const std::unordered_map<uint32_t, uint32_t> indexes = []
    {
        std::unordered_map<uint32_t, uint32_t> map;
        for (const auto& [index, format] : pixel_formats())
            map.emplace(format.sdk, index);
        return map;
    }();
    auto found = indexes.find(sdk_value);
    if (found == indexes.end())
        throw std::out_of_range("invalid unordered_map<K, T> key");
    return found->second;
}

uint32_t bytes_per_pixel(uint32_t index)
{
    return pixel_format(index).bytes;
}
int32_t container_pixel_format(uint32_t index)
{
    return pixel_format(index).container;
}

} // namespace keldo::ext::pgr
