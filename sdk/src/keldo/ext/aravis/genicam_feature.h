// One node of a device's GenICam document as a flat record: its category,
// name, description, imposed access mode and kind with its current value.
#pragma once

#include "keldo/enum_info.h"

#include <cstdint>
#include <optional>
#include <string>
#include <variant>
#include <vector>

typedef struct _ArvGc ArvGc;
typedef struct _ArvGcNode ArvGcNode;
typedef struct _ArvGcFeatureNode ArvGcFeatureNode;

namespace keldo::ext::aravis
{

struct No_value
{
};
struct Category_value
{
};
struct Boolean_value
{
    std::optional<bool> value;
};
struct Float_value
{
    std::optional<double> minimum;
    std::optional<double> maximum;
    std::optional<double> value;
};
struct String_value
{
    std::optional<std::string> value;
};
struct Enumeration_value
{
    std::string value;
    std::vector<std::string> entries;
};
struct Integer_value
{
    std::optional<std::int64_t> minimum;
    std::optional<std::int64_t> maximum;
    std::optional<std::int64_t> value;
};
struct Command_value
{
};

// The alternatives' indices are part of the interface (listings select by them).
using Feature_value = std::variant<No_value, Category_value, Boolean_value, Float_value, String_value,
                                   Enumeration_value, Integer_value, Command_value>;

enum class Access_mode : std::int32_t
{
    Undefined = -1,
    Read_only = 0,
    Write_only = 1,
    Read_write = 2,
};

const Enum_info& access_mode_info();
// Aravis's modes 0, 1 and 2 keep their value; any other becomes Undefined.
Access_mode access_mode_from_arv(int mode);
bool is_writable(Access_mode mode);

struct Genicam_feature
{
    std::optional<std::string> category;
    std::optional<std::string> description;
    std::string name;
    Feature_value value;
    Access_mode access_mode = Access_mode::Undefined;
    ArvGcNode* node = nullptr;
    ArvGcFeatureNode* feature_node = nullptr;
};

// The document flattened depth-first from "Root": every category before its
// members, members in document order; a node listed under two categories
// appears under each. A category met again below itself is recorded once
// more but not descended into, and one Warning names it, so that no document
// makes the walk endless or deep enough to overflow the stack.
std::vector<Genicam_feature> walk_genicam(ArvGc* genicam);

struct Feature_value_reader
{
    // Refreshes the record's value from the device (the node is looked up
    // again by name).
    static void read(ArvGc* genicam, Genicam_feature& feature);
    static void read_all(ArvGc* genicam, std::vector<Genicam_feature>& features);
};

// The current value as text; empty for kinds without value and for values
// that are absent.
std::string feature_value_text(const Genicam_feature& feature);

} // namespace keldo::ext::aravis
