/*
 * Builds the constant table of the UAS Datalink tags, which the number mapping in klv.cpp reads
 * for types, limits, offset and special patterns. The build has two stages: each entry of the row
 * array becomes a definition, then range lists lay lengths, resolutions, decimals and flags over
 * the definitions already present. The second stage changes existing rows only, so it has to
 * follow the first. After that the table is constant, and the name lookup at the end scans it.
 */
#include "keldo/ext/stanag/uas_datalink_tags.h"

#include <initializer_list>
#include <utility>

namespace keldo::ext::stanag
{
namespace
{

using V = Value_type;

// The limits written as powers of two, in double precision.
constexpr double u64 = 18446744073709551616.0; // 2^64 - 1
// A double has 53 significant bits, so 2^63 - 1 is not representable and the nearest double is
// 2^63 itself; the 64-bit unsigned limit is rounded the same way. Neither may be converted back to
// its integer type, as the result would be one too large for it.
constexpr double s63 = 9223372036854775808.0;  // 2^63 - 1
// This limit and the next need at most 32 bits, so they are exact.
constexpr double u32 = 4294967295.0;           // 2^32 - 1
constexpr double s31 = 2147483647.0;           // 2^31 - 1

// As a signed number this is -32768. The rows that use it map their values to -32767 up to 32767,
// so no mapped value can be mistaken for the pattern.
const Byte_vector s16{0x80, 0x00};
// The same for four bytes: -2147483648 lies one below the lowest code of the rows that use it.
const Byte_vector s32{0x80, 0x00, 0x00, 0x00};

// One line of the array below. The members are filled by position, so their order must match the
// columns, and a new member belongs at the end with a default. Text and structure rows stop after
// the packed type and leave every limit at zero.
struct Row
{
    std::int32_t tag;
    const char* name;
    const char* units;
    // The type of the value before packing. In klv.cpp it selects the width for integers and
    // decides whether make_double_item goes through single precision.
    V value_type;
    // The type in the packet, which selects the width for floating-point values. Tag 36 goes from
    // float32 to one byte. The mapping functions have no case for imapb, so rows of that type get
    // no value bytes from them.
    V klv_type;
    // The limits in the row's units. The scale in klv.cpp adds their magnitudes, so the minimum
    // must not be above zero and the maximum must not be below it. On rows with a special pattern,
    // a value on or beyond a limit is written as that pattern.
    double minimum = 0;
    double maximum = 0;
    // The codes that the two limits map to. Tag 5 spreads 0 to 360 degrees over 0 to 65535, so 180
    // degrees gives 32767.5, truncated to 32767.
    double klv_minimum = 0;
    double klv_maximum = 0;
    // Subtracted from the value before scaling. It equals the minimum on the rows that start at
    // -900, so that -900 meters becomes code 0 and 19000 meters becomes 65535. Ranges symmetric
    // about zero leave it at zero, and their codes are signed.
    double offset = 0;
    // Points at one of the patterns above and owns nothing; null for a row without one.
    const Byte_vector* special = nullptr;
    // Read only when a pattern is set, so a row with a pattern must give a text too.
    const char* special_text = nullptr;
};

// Tags, names, types, mappings and special values.
const Row rows[] = {
    {1, "Checksum", "none", V::uint16, V::uint16, 0, 65535, 0, 65535},
    {2, "Time Stamp", "microseconds", V::uint64, V::uint64, 0, u64, 0, u64},
    {3, "Mission ID", "none", V::text, V::utf8},
    {4, "Platform Tail Number", "none", V::text, V::utf8},
    {5, "Platform Heading Angle", "degrees", V::float32, V::uint16, 0, 360, 0, 65535},
    {6, "Platform Pitch Angle", "degrees", V::float32, V::int16, -20, 20, -32767, 32767, 0, &s16,
     "Out of Range"},
    {7, "Platform Roll Angle", "degrees", V::float32, V::int16, -50, 50, -32767, 32767, 0, &s16,
     "Out of Range"},
    {8, "Platform True Airspeed", "meters/second", V::uint8, V::uint8, 0, 255, 0, 255},
    {9, "Platform Indicated Airspeed", "meters/second", V::uint8, V::uint8, 0, 255, 0, 255},
    {10, "Platform Designation", "none", V::text, V::utf8},
    {11, "Image Source Sensor", "none", V::text, V::utf8},
    {12, "Image Coordinate System", "none", V::text, V::utf8},
    {13, "Sensor Latitude", "degrees", V::float64, V::int32, -90, 90, -s31, s31, 0, &s32, "Reserved"},
    {14, "Sensor Longitude", "degrees", V::float64, V::int32, -180, 180, -s31, s31, 0, &s32, "Reserved"},
    {15, "Sensor True Altitude", "meters", V::float32, V::uint16, -900, 19000, 0, 65535, -900},
    {16, "Sensor Horizontal Field Of View", "degrees", V::float32, V::uint16, 0, 180, 0, 65535},
    {17, "Sensor Vertical Field Of View", "degrees", V::float32, V::uint16, 0, 180, 0, 65535},
    {18, "Sensor Relative Azimuth Angle", "degrees", V::float64, V::uint32, 0, 360, 0, u32},
    {19, "Sensor Relative Elevation Angle", "degrees", V::float64, V::int32, -180, 180, -s31, s31, 0, &s32,
     "Reserved"},
    {20, "Sensor Relative Roll Angle", "degrees", V::float64, V::uint32, 0, 360, 0, u32},
    {21, "Slant Range", "meters", V::float64, V::uint32, 0, 5000000, 0, u32},
    {22, "Target Width", "meters", V::float32, V::uint16, 0, 10000, 0, 65535},
    {23, "Frame Center Latitude", "degrees", V::float64, V::int32, -90, 90, -s31, s31, 0, &s32,
     "N/A (Off-Earth)"},
    {24, "Frame Center Longitude", "degrees", V::float64, V::int32, -180, 180, -s31, s31, 0, &s32,
     "N/A (Off-Earth)"},
    {25, "Frame Center Elevation", "meters", V::float32, V::uint16, -900, 19000, 0, 65535, -900},
    {26, "Offset Corner Latitude Point 1", "degrees", V::float32, V::int16, -0.075, 0.075, -32767, 32767, 0,
     &s16, "N/A (Off-Earth)"},
    {27, "Offset Corner Longitude Point 1", "degrees", V::float32, V::int16, -0.075, 0.075, -32767, 32767, 0,
     &s16, "N/A (Off-Earth)"},
    {28, "Offset Corner Latitude Point 2", "degrees", V::float32, V::int16, -0.075, 0.075, -32767, 32767, 0,
     &s16, "N/A (Off-Earth)"},
    {29, "Offset Corner Longitude Point 2", "degrees", V::float32, V::int16, -0.075, 0.075, -32767, 32767, 0,
     &s16, "N/A (Off-Earth)"},
    {30, "Offset Corner Latitude Point 3", "degrees", V::float32, V::int16, -0.075, 0.075, -32767, 32767, 0,
     &s16, "N/A (Off-Earth)"},
    {31, "Offset Corner Longitude Point 3", "degrees", V::float32, V::int16, -0.075, 0.075, -32767, 32767, 0,
     &s16, "N/A (Off-Earth)"},
    {32, "Offset Corner Latitude Point 4", "degrees", V::float32, V::int16, -0.075, 0.075, -32767, 32767, 0,
     &s16, "N/A (Off-Earth)"},
    {33, "Offset Corner Longitude Point 4", "degrees", V::float32, V::int16, -0.075, 0.075, -32767, 32767, 0,
     &s16, "N/A (Off-Earth)"},
    {34, "Icing Detected", "none", V::uint8, V::uint8, 0, 2, 0, 2},
    {35, "Wind Direction", "degrees", V::float32, V::uint16, 0, 360, 0, 65535},
    {36, "Wind Speed", "meters/second", V::float32, V::uint8, 0, 100, 0, 255},
    {37, "Static Pressure", "millibar", V::float32, V::uint16, 0, 5000, 0, 65535},
    {38, "Density Altitude", "meters", V::float32, V::uint16, -900, 19000, 0, 65535, -900},
    {39, "Outside Air Temperature", "celsius", V::int8, V::int8, -128, 127, -128, 127},
    {40, "Target Location Latitude", "degrees", V::float64, V::int32, -90, 90, -s31, s31, 0, &s32,
     "N/A (Off-Earth)"},
    {41, "Target Location Longitude", "degrees", V::float64, V::int32, -180, 180, -s31, s31, 0, &s32,
     "N/A (Off-Earth)"},
    {42, "Target Location Elevation", "meters", V::float32, V::uint16, -900, 19000, 0, 65535, -900},
    {43, "Target Track Gate Width", "pixels", V::uint16, V::uint8, 0, 510, 0, 255},
    {44, "Target Track Gate Height", "pixels", V::uint16, V::uint8, 0, 510, 0, 255},
    {45, "Target Error Estimate CE90", "meters", V::float32, V::uint16, 0, 4095, 0, 65535},
    {46, "Target Error Estimate LE90", "meters", V::float32, V::uint16, 0, 4095, 0, 65535},
    {47, "Generic Flag Data", "none", V::bit_flags, V::uint8, 0, 63, 0, 63},
    {48, "Security Local Set", "none", V::structure, V::local_set},
    {49, "Differential Pressure", "millibar", V::float32, V::uint16, 0, 5000, 0, 65535},
    {50, "Platform Angle of Attack", "degrees", V::float32, V::int16, -20, 20, -32767, 32767, 0, &s16,
     "Out of Range"},
    {51, "Platform Vertical Speed", "meters/second", V::float32, V::int16, -180, 180, -32767, 32767, 0, &s16,
     "Out of Range"},
    {52, "Platform Sideslip Angle", "degrees", V::float32, V::int16, -20, 20, -32767, 32767, 0, &s16,
     "Out of Range"},
    {53, "Airfield Barometric Pressure", "millibar", V::float32, V::uint16, 0, 5000, 0, 65535},
    {54, "Airfield Elevation", "meters", V::float32, V::uint16, -900, 19000, 0, 65535, -900},
    {55, "Relative Humidity", "percent", V::float32, V::uint8, 0, 100, 0, 255},
    {56, "Platform Ground Speed", "meters/second", V::uint8, V::uint8, 0, 255, 0, 255},
    {57, "Ground Range", "meters", V::float64, V::uint32, 0, 5000000, 0, u32},
    {58, "Platform Fuel Remaining", "kilogram", V::float32, V::uint16, 0, 10000, 0, 65535},
    {59, "Platform Call Sign", "none", V::text, V::utf8},
    {60, "Weapon Load", "none", V::uint16, V::uint16, 0, 65535, 0, 65535},
    {61, "Weapon Fired", "none", V::uint8, V::uint8, 0, 255, 0, 255},
    {62, "Laser PRF Code", "none", V::uint16, V::uint16, 0, 65535, 0, 65535},
    {63, "Sensor Field Of View Name", "none", V::uint8, V::uint8, 0, 7, 0, 7},
    {64, "Platform Magnetic Heading", "degrees", V::float32, V::uint16, 0, 360, 0, 65535},
    {65, "MISB ST 0601 Version Number", "none", V::uint8, V::uint8, 0, 255, 0, 255},
    {66, "Target Location Covariance Matrix", "none", V::matrix, V::matrix},
    {67, "Alternate Platform Lattitude", "degrees", V::float64, V::int32, -90, 90, -s31, s31, 0, &s32,
     "Reserved"},
    {68, "Alternate Platform Longitude", "degrees", V::float64, V::int32, -180, 180, -s31, s31, 0, &s32,
     "Reserved"},
    {69, "Alternate Platform Altitude", "meters", V::float32, V::uint16, -900, 19000, 0, 65535, -900},
    {70, "Alternate Platform Name", "none", V::text, V::utf8},
    {71, "Alternate Platform Heading", "degrees", V::float32, V::int16, 0, 360, 0, 65535},
    {72, "Event Start Time UTC", "microseconds", V::uint64, V::uint64, 0, u64, 0, u64},
    {73, "RVT Local Set", "none", V::structure, V::local_set},
    {74, "VMTI Local Set", "none", V::structure, V::local_set},
    {75, "Sensor Ellipsoid Height", "meters", V::float32, V::uint16, -900, 19000, 0, 65535, -900},
    {76, "Alternate Platform Ellipsoid Height", "meters", V::float32, V::uint16, -900, 19000, 0, 65535, -900},
    {77, "Operational Mode", "none", V::uint8, V::uint8, 0, 5, 0, 5},
    {78, "Frame Center Height Above Ellipsoid", "meters", V::float32, V::uint16, -900, 19000, 0, 65535, -900},
    {79, "Sensor North Velocity", "meters/second", V::float32, V::uint16, -327, 327, -32767, 32767, 0, &s16,
     "Out of Range"},
    {80, "Sensor East Velocity", "meters/second", V::float32, V::uint16, -327, 327, -32767, 32767, 0, &s16,
     "Out of Range"},
    {81, "Image Horizontal Picture Pack", "none", V::structure, V::defined_length_pack},
    {82, "Corner Latitude Point 1", "degrees", V::float64, V::int32, -90, 90, -s31, s31, 0, &s32,
     "N/A (Off-Earth)"},
    {83, "Corner Longitude Point 1", "degrees", V::float64, V::int32, -180, 180, -s31, s31, 0, &s32,
     "N/A (Off-Earth)"},
    {84, "Corner Latitude Point 2", "degrees", V::float64, V::int32, -90, 90, -s31, s31, 0, &s32,
     "N/A (Off-Earth)"},
    {85, "Corner Longitude Point 2", "degrees", V::float64, V::int32, -180, 180, -s31, s31, 0, &s32,
     "N/A (Off-Earth)"},
    {86, "Corner Latitude Point 3", "degrees", V::float64, V::int32, -90, 90, -s31, s31, 0, &s32,
     "N/A (Off-Earth)"},
    {87, "Corner Longitude Point 3", "degrees", V::float64, V::int32, -180, 180, -s31, s31, 0, &s32,
     "N/A (Off-Earth)"},
    {88, "Corner Latitude Point 4", "degrees", V::float64, V::int32, -90, 90, -s31, s31, 0, &s32,
     "N/A (Off-Earth)"},
    {89, "Corner Longitude Point 4", "degrees", V::float64, V::int32, -180, 180, -s31, s31, 0, &s32,
     "N/A (Off-Earth)"},
    {90, "Platform Pitch Angle (Full)", "degrees", V::float64, V::int32, -90, 90, -s31, s31, 0, &s32,
     "Out of Range"},
    {91, "Platform Roll Angle (Full)", "degrees", V::float64, V::int32, -90, 90, -s31, s31, 0, &s32,
     "Out of Range"},
    {93, "Platform Sideslip Angle (Full)", "degrees", V::float64, V::int32, -180, 180, -s31, s31, 0, &s32,
     "Out of Range"},
    {94, "MIIS Core Identifier", "none", V::uint8, V::uint8},
    {95, "SAR Motion Imagery Local Set", "none", V::structure, V::local_set},
    {96, "Target Width Extended", "meters", V::float64, V::imapb, 0, 1500000, 0, 0},
    {97, "Range Image Local Set", "none", V::structure, V::local_set},
    {98, "Geo-Registration Local Set", "none", V::structure, V::local_set},
    {99, "Composite Imaging Local Set", "none", V::structure, V::local_set},
    {100, "Segment Local Set", "none", V::structure, V::local_set},
    {101, "Amend Local Set", "none", V::structure, V::local_set},
    {102, "SDCC-FLP", "none", V::structure, V::floating_length_pack},
    {103, "Density Altitude Extended", "meters", V::float64, V::imapb, -900, 40000, 0, 0, -900},
    {104, "Sensor Ellipsoid Extended", "meters", V::float64, V::imapb, -900, 40000, 0, 0, -900},
    {105, "Alternate Platform Ellipsoid height Extended", "meters", V::float64, V::imapb, -900, 40000, 0, 0,
     -900},
    {106, "Stream Designator", "none", V::text, V::utf8},
    {107, "Operational Base", "none", V::text, V::utf8},
    {108, "Broadcast Source", "none", V::text, V::utf8},
    {109, "Range to Recovery Location", "kilometer", V::float32, V::imapb, 0, 21000, 0, 4},
    {110, "Time Airborne", "seconds", V::uint32, V::uint32, 0, u32, 0, u32},
    {111, "Propulsion Unit Speed", "rpm", V::uint32, V::uint32, 0, u32, 0, u32},
    {112, "Platform Course Angle", "degrees", V::float64, V::imapb, 0, 360, 0, 0},
    {113, "Altitude Above Ground Level", "meters", V::float64, V::imapb, 0, 40000, 0, 0},
    {114, "Radar Altimeter", "meters", V::float64, V::imapb, 0, 40000, 0, 0},
    {115, "Control Command", "none", V::structure, V::defined_length_pack},
    {116, "Control Command Verification List", "none", V::list, V::defined_length_pack},
    {117, "Sensor Azimuth Rate", "degrees/second", V::float32, V::imapb, -1000, 1000, 0, 0},
    {118, "Sensor Elevation Rate", "degrees/second", V::float32, V::imapb, -1000, 1000, 0, 0},
    {119, "Sensor Roll Rate", "degrees/second", V::float32, V::imapb, -1000, 1000, 0, 0},
    {120, "On-board MI Storage Percentage Full", "percentage", V::float32, V::imapb, 0, 100, 0, 0},
    {121, "Active Wavelenght List", "none", V::list, V::defined_length_pack},
    {122, "Country Codes", "none", V::structure, V::variable_length_pack},
    {123, "Number of Navigational Satellites in View", "none", V::uint8, V::uint8, 0, 255, 0, 255},
    {124, "Positioning Method Source", "none", V::uint8, V::uint8, 0, 255, 0, 255},
    {125, "Platform Status", "none", V::uint8, V::uint8, 0, 12, 0, 12},
    {126, "Sensor Control Mode", "none", V::uint8, V::uint8, 0, 6, 0, 6},
    {127, "Sensor Frame Rate Pack", "none", V::structure, V::defined_length_pack},
    {128, "Wavelength List", "none", V::list, V::variable_length_pack},
    {129, "Target ID", "none", V::text, V::utf8},
    {130, "Airbase Locations", "none", V::structure, V::variable_length_pack},
    {131, "Take-off Time", "microseconds", V::uint64, V::uint64, 0, u64, 0, u64},
    {132, "Transmission Frequency", "megahertz", V::float64, V::imapb, 0, 99999, 0, 0},
    {133, "On-board MI Storage Capacity", "gigabytes", V::uint32, V::uint32, 0, u32, 0, u32},
    {134, "Zoom Percentage", "percentage", V::float32, V::imapb, 0, 100, 0, 0},
    {135, "Communications Method", "none", V::text, V::utf8},
    {136, "Leap Seconds", "seconds", V::int32, V::int32, -s31, s31, -s31, s31},
    {137, "Correction Offset", "microseconds", V::int64, V::int64, -s63, s63, -s63, s63},
    {138, "Payload List", "none", V::list, V::variable_length_pack},
    {139, "Active Payloads", "none", V::bit_flags, V::uint8},
    {140, "Weapon Stores", "none", V::list, V::variable_length_pack},
    {141, "Waypoint List", "none", V::list, V::variable_length_pack},
};

// A list of tags and closed tag ranges, as the descriptive columns are given.
using Tags = std::initializer_list<std::pair<std::int32_t, std::int32_t>>;

// Calls the change on every existing row whose tag lies in one of the ranges, both ends included.
// The list is only read during the call, as its elements live no longer than the caller's
// statement.
template <typename Change> void for_tags(Tag_table& table, Tags tags, Change change)
{
    // The lookup adds nothing: a number without a row, such as 92, is passed over instead of
    // creating an empty definition.
    for (const auto& [first, last] : tags)
        for (std::int32_t tag = first; tag <= last; ++tag)
            if (const auto row = table.find(tag); row != table.end())
                change(row->second);
}

// Sets the three lengths together. The calls in make_table follow two patterns: the same number
// three times for a fixed size, or 0, n, 0 for a size that may vary up to n bytes.
void set_lengths(Tag_table& table, Tags tags, std::uint64_t length, std::uint64_t maximum,
                 std::uint64_t required)
{
    for_tags(table, tags,
             [&](Tag_definition& row)
             {
                 row.length = length;
                 row.maximum_length = maximum;
                 row.required_length = required;
             });
}

// The resolution is descriptive. The mapping in klv.cpp works out its scale from the limits, so a
// change here alters no packet, and a change of limits has to be carried over here by hand.
void set_resolution(Tag_table& table, Tags tags, double resolution)
{
    for_tags(table, tags, [&](Tag_definition& row) { row.resolution = resolution; });
}

void set_decimals(Tag_table& table, Tags tags, std::uint8_t decimals)
{
    for_tags(table, tags, [&](Tag_definition& row) { row.decimals = decimals; });
}

// Runs once, to initialize the table. The three patterns of work are independent of each other as
// long as the rows are in place first: lengths, resolutions and decimals write different members.
Tag_table make_table()
{
    Tag_table table;
    for (const auto& r : rows)
    {
        // A fresh definition for each row, so that nothing carries over from the one before.
        Tag_definition row;
        row.tag = r.tag;
        row.name = r.name;
        row.units = r.units;
        row.value_type = r.value_type;
        row.klv_type = r.klv_type;
        row.minimum = r.minimum;
        row.maximum = r.maximum;
        row.klv_minimum = r.klv_minimum;
        row.klv_maximum = r.klv_maximum;
        row.offset = r.offset;
        // Without a pattern the collection stays empty, and that emptiness is what special_for in
        // klv.cpp tests before it falls back to the normal mapping.
        if (r.special)
            row.special_values.emplace(*r.special, r.special_text);
        // An existing key is not replaced, so if a tag stood twice in the array the first row
        // would win without notice. The key is taken from the array entry because the definition
        // is moved away.
        table.emplace(r.tag, std::move(row));
    }

    // One-byte items. The size follows the packed type, not the value type: tag 43 holds a uint16
    // and tag 55 a float32, yet both are sent as one byte. No tag stands in two of the length
    // calls, so their order does not matter; a repeated tag would keep the later lengths.
    set_lengths(table,
                {{8, 9},
                 {34, 34},
                 {36, 36},
                 {39, 39},
                 {43, 44},
                 {47, 47},
                 {55, 56},
                 {61, 61},
                 {63, 63},
                 {65, 65},
                 {77, 77},
                 {123, 126}},
                1, 1, 1);
    // The rows packed as int16 or uint16. Their size has to agree with the two bytes that the
    // mapping functions write.
    set_lengths(table,
                {{1, 1},
                 {5, 7},
                 {15, 17},
                 {22, 22},
                 {25, 33},
                 {35, 35},
                 {37, 38},
                 {42, 42},
                 {45, 46},
                 {49, 54},
                 {58, 58},
                 {60, 60},
                 {62, 62},
                 {64, 64},
                 {69, 69},
                 {71, 71},
                 {75, 76},
                 {78, 80}},
                2, 2, 2);
    // The rows packed as int32 or uint32 from a float64. The range breaks off at 91 and resumes at
    // 93 because there is no row 92.
    set_lengths(table, {{13, 14}, {18, 21}, {23, 24}, {40, 41}, {57, 57}, {67, 68}, {82, 91}, {93, 93}}, 4, 4,
                4);
    set_lengths(table, {{2, 2}, {72, 72}}, 8, 8, 8);
    // From here on the size may vary, and only the maximum is set. Local sets and lists such as
    // tags 48 and 138 appear in none of these calls and keep the default lengths of their
    // definition.
    set_lengths(table, {{120, 120}}, 0, 3, 0);
    // The mapping functions do not shorten integers: tags 110, 111, 133 and 136 are written with
    // the full four bytes, which is the maximum given here.
    set_lengths(table, {{110, 111}, {113, 114}, {117, 119}, {133, 134}, {136, 136}}, 0, 4, 0);
    // Likewise tags 131 and 137 are written with the full eight bytes, even for small values.
    set_lengths(table, {{96, 96}, {103, 105}, {112, 112}, {131, 132}, {137, 137}}, 0, 8, 0);
    set_lengths(table, {{127, 127}}, 0, 16, 0);
    set_lengths(table, {{81, 81}}, 0, 20, 0);
    set_lengths(table, {{130, 130}}, 0, 24, 0);
    set_lengths(table, {{129, 129}}, 0, 32, 0);
    set_lengths(table, {{94, 94}}, 0, 50, 0);
    set_lengths(table, {{3, 4}, {10, 12}, {59, 59}, {70, 70}, {106, 109}, {135, 135}}, 0, 127, 0);

    // For these rows the resolution is the width of one code step, rounded: 180 degrees over
    // 4294967294 codes is about 0.000000042. As in the length calls, no tag is repeated among the
    // resolutions, so the order of the calls is free.
    set_resolution(table,
                   {{13, 13}, {23, 23}, {40, 41}, {67, 67}, {82, 82}, {84, 84}, {86, 86}, {88, 88}, {90, 91}},
                   0.000000042);
    // Twice the step above, because these angles span 360 degrees with the same four bytes.
    set_resolution(table,
                   {{14, 14}, {18, 20}, {24, 24}, {68, 68}, {83, 83}, {85, 85}, {87, 87}, {89, 89}, {93, 93}},
                   0.000000084);
    set_resolution(table, {{26, 33}}, 0.0000012);
    // 40 degrees over 65534 codes gives about 0.00061.
    set_resolution(table, {{6, 6}, {50, 50}, {52, 52}}, 0.00061);
    set_resolution(table, {{21, 21}, {57, 57}}, 0.0012);
    // Tag 7 has the same codes for 100 degrees, from -50 to 50, so its step is 2.5 times that of
    // tag 6.
    set_resolution(table, {{7, 7}}, 0.001525);
    set_resolution(table, {{16, 17}}, 0.0027);
    // 360 units over 65535 codes, or 65534 for the signed tag 51; both round to 0.0055.
    set_resolution(table, {{5, 5}, {35, 35}, {51, 51}, {64, 64}, {71, 71}}, 0.0055);
    set_resolution(table, {{79, 80}}, 0.01);
    set_resolution(table, {{45, 45}}, 0.0624);
    set_resolution(table, {{46, 46}}, 0.0625);
    set_resolution(table, {{37, 37}, {49, 49}, {53, 53}}, 0.08);
    set_resolution(table, {{22, 22}, {58, 58}}, 0.16);
    // The rows from -900 to 19000 meters: 19900 over 65535 codes is about 0.3. A row added with
    // these limits belongs in this list, in the two-byte lengths and in the one-decimal list.
    set_resolution(table, {{15, 15}, {25, 25}, {38, 38}, {42, 42}, {54, 54}, {69, 69}, {75, 76}, {78, 78}},
                   0.3);
    // These have only one byte: 100 over 255 codes is about 0.4.
    set_resolution(table, {{36, 36}, {55, 55}}, 0.4);
    set_resolution(table,
                   {{1, 2},
                    {8, 9},
                    {39, 39},
                    {43, 44},
                    {56, 56},
                    {72, 72},
                    {110, 113},
                    {123, 123},
                    {131, 131},
                    {133, 133},
                    {136, 137}},
                   1);

    // The decimals go with the resolutions: each tag gets at least as many digits as its
    // resolution has after the point, for example one for 0.3 and two for 0.08. A finer resolution
    // therefore needs a look at this part as well. Rows with a resolution of 1 are not listed and
    // keep the default.
    set_decimals(
        table, {{15, 15}, {25, 25}, {36, 36}, {38, 38}, {42, 42}, {54, 55}, {69, 69}, {75, 76}, {78, 78}}, 1);
    set_decimals(table, {{22, 22}, {37, 37}, {49, 49}, {53, 53}, {58, 58}, {79, 80}}, 2);
    // Covers resolutions from 0.0012 to 0.0625, each of which has four digits at most.
    set_decimals(table,
                 {{5, 5}, {16, 17}, {21, 21}, {35, 35}, {45, 46}, {51, 51}, {57, 57}, {64, 64}, {71, 71}}, 4);
    // Six digits are needed for the 0.001525 of tag 7; the 0.00061 of the others would fit in
    // five.
    set_decimals(table, {{6, 7}, {50, 50}, {52, 52}}, 6);
    set_decimals(table, {{26, 33}}, 7);
    // The four-byte angles, whose steps of 0.000000042 and 0.000000084 first show in the eighth
    // digit and need the ninth.
    set_decimals(table, {{13, 14}, {18, 20}, {23, 24}, {40, 41}, {67, 68}, {82, 91}, {93, 93}}, 9);

    // Rows outside these ranges keep the default of the definition. The encoder in klv.cpp does
    // not read this member, so the list has no effect on the bytes of a packet.
    for_tags(table,
             {{5, 9},
              {13, 22},
              {50, 52},
              {64, 64},
              {79, 80},
              {90, 91},
              {93, 93},
              {96, 96},
              {113, 114},
              {117, 119}},
             [](Tag_definition& row) { row.flagged = 1; });
    // The packet builder in klv.cpp adds tag 1 itself, while tags 2 and 65 have to be among the
    // items it is given; it does not check that they are.
    for_tags(table, {{1, 2}, {65, 65}}, [](Tag_definition& row) { row.mandatory = 1; });
    return table;
}

} // namespace

// The build reads the patterns through the pointers in the rows, so both must be defined above
// this line: objects in one source file are initialized from top to bottom. Across source files no
// such order holds, so a static initializer elsewhere must not read the table.
const Tag_table uas_datalink_tags = make_table();

std::int32_t uas_datalink_tag_of_name(const std::string& name)
{
    // The table is ordered by tag, so a name is found by a scan, and the lowest tag would win if
    // two rows shared one. The comparison is exact in case and spelling: "Mission ID" gives 3 and
    // "mission id" gives no tag. The names thus act as keys, and a changed spelling in a row stops
    // callers that pass the earlier one from finding it.
    for (const auto& [tag, row] : uas_datalink_tags)
        if (row.name == name)
            return tag;
    // An unknown or empty name ends here, with the constant for no tag instead of an exception, so
    // the caller has to compare before using the result as a tag.
    return no_uas_datalink_tag;
}

} // namespace keldo::ext::stanag
