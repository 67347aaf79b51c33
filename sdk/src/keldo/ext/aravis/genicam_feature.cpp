#include "keldo/ext/aravis/genicam_feature.h"

#include "keldo/log/logger.h"

#include <arv.h>

#include <limits>
#include <set>
#include <sstream>

namespace keldo::ext::aravis
{

const Enum_info& access_mode_info()
{
    static const Enum_info info = []
    {
        Enum_info table;
        table.add(Access_mode::Undefined, "undefined", "Undefined", "Undefined.");
        table.add(Access_mode::Read_only, "read_only", "RO", "Read only.");
        table.add(Access_mode::Write_only, "write_only", "WO", "Write only.");
        table.add(Access_mode::Read_write, "read_write", "RW", "Read_write.");
        return table;
    }();
    return info;
}

Access_mode access_mode_from_arv(int mode)
{
    switch (mode)
    {
    case 0:
    case 1:
    case 2:
        return static_cast<Access_mode>(mode);
    default:
        return Access_mode::Undefined;
    }
}

bool is_writable(Access_mode mode)
{
    return mode == Access_mode::Write_only || mode == Access_mode::Read_write;
}

namespace
{

// More records than any camera describes; a document that lists categories
// under one another often enough to exceed it is cut off here.
constexpr std::size_t maximum_records = 100000;

struct Open_category
{
    std::string name;
    std::vector<std::string> members;
    std::size_t next = 0;
};

// Appends the record of one node; for a category to descend into, its members.
std::optional<Open_category> add_feature(ArvGc* genicam, const std::string& parent, const std::string& name,
                                         const std::set<std::string>& open_categories,
                                         std::vector<Genicam_feature>& features)
{
    ArvGcNode* node = arv_gc_get_node(genicam, name.c_str());
    Genicam_feature& feature = features.emplace_back();
    feature.category = parent;
    feature.name = name;
    feature.node = node;
    if (!ARV_IS_GC_FEATURE_NODE(node) ||
        !arv_gc_feature_node_is_implemented(ARV_GC_FEATURE_NODE(node), nullptr))
        return std::nullopt;
    auto* feature_node = ARV_GC_FEATURE_NODE(node);
    feature.feature_node = feature_node;
    if (const char* description = arv_gc_feature_node_get_description(feature_node))
        feature.description = description;
    feature.access_mode = access_mode_from_arv(arv_gc_feature_node_get_imposed_access_mode(feature_node));

    if (ARV_IS_GC_COMMAND(node))
        feature.value = Command_value{};
    else if (ARV_IS_GC_CATEGORY(node))
    {
        feature.value = Category_value{};
        if (open_categories.count(name) != 0)
        {
            KELDO_LOG(Warning, "GenICam category '" + name + "' is listed inside itself (under '" + parent +
                                   "'); it is recorded there but not walked again");
            return std::nullopt;
        }
        Open_category category{name, {}, 0};
        for (const GSList* item = arv_gc_category_get_features(ARV_GC_CATEGORY(node)); item;
             item = item->next)
        {
            if (item->data)
                category.members.emplace_back(static_cast<const char*>(item->data));
        }
        return category;
    }
    else if (ARV_IS_GC_ENUMERATION(node))
        feature.value = Enumeration_value{};
    else if (ARV_IS_GC_BOOLEAN(node))
        feature.value = Boolean_value{};
    else if (ARV_IS_GC_STRING(node))
        feature.value = String_value{};
    else if (ARV_IS_GC_INTEGER(node))
        feature.value = Integer_value{};
    else if (ARV_IS_GC_FLOAT(node))
        feature.value = Float_value{};
    return std::nullopt;
}

} // namespace

std::vector<Genicam_feature> walk_genicam(ArvGc* genicam)
{
    std::vector<Genicam_feature> features;
    if (!genicam)
        return features;
    // The walk keeps its own stack of open categories instead of recursing,
    // so that the depth of a document costs heap, not call stack.
    std::vector<Open_category> path;
    std::set<std::string> open_categories;
    if (auto root = add_feature(genicam, "", "Root", open_categories, features))
    {
        open_categories.insert(root->name);
        path.push_back(std::move(*root));
    }
    while (!path.empty())
    {
        Open_category& top = path.back();
        if (top.next == top.members.size())
        {
            open_categories.erase(top.name);
            path.pop_back();
            continue;
        }
        if (features.size() >= maximum_records)
        {
            KELDO_LOG(Warning, "the GenICam document lists more than " + std::to_string(maximum_records) +
                                   " features; the rest is not walked");
            break;
        }
        const std::string parent = top.name;
        const std::string member = top.members[top.next++];
        if (auto category = add_feature(genicam, parent, member, open_categories, features))
        {
            open_categories.insert(category->name);
            path.push_back(std::move(*category));
        }
    }
    return features;
}

namespace
{

struct Reader
{
    ArvGcNode* node;

    void operator()(Boolean_value& value) const
    {
        if (ARV_IS_GC_BOOLEAN(node))
            value.value = arv_gc_boolean_get_value(ARV_GC_BOOLEAN(node), nullptr) != FALSE;
    }
    void operator()(Float_value& value) const
    {
        if (!ARV_IS_GC_FLOAT(node))
            return;
        const double minimum = arv_gc_float_get_min(ARV_GC_FLOAT(node), nullptr);
        const double maximum = arv_gc_float_get_max(ARV_GC_FLOAT(node), nullptr);
        value.value = arv_gc_float_get_value(ARV_GC_FLOAT(node), nullptr);
        if (minimum != std::numeric_limits<double>::lowest() && maximum != std::numeric_limits<double>::max())
        {
            value.minimum = minimum;
            value.maximum = maximum;
        }
    }
    void operator()(Integer_value& value) const
    {
        if (!ARV_IS_GC_INTEGER(node))
            return;
        const std::int64_t minimum = arv_gc_integer_get_min(ARV_GC_INTEGER(node), nullptr);
        const std::int64_t maximum = arv_gc_integer_get_max(ARV_GC_INTEGER(node), nullptr);
        value.value = arv_gc_integer_get_value(ARV_GC_INTEGER(node), nullptr);
        if (minimum != -std::numeric_limits<std::int64_t>::max() &&
            maximum != std::numeric_limits<std::int64_t>::max())
        {
            value.minimum = minimum;
            value.maximum = maximum;
        }
    }
    void operator()(String_value& value) const
    {
        if (!ARV_IS_GC_STRING(node))
            return;
        if (const char* text = arv_gc_string_get_value(ARV_GC_STRING(node), nullptr))
            value.value = text;
    }
    void operator()(Enumeration_value& value) const
    {
        if (!ARV_IS_GC_ENUMERATION(node))
            return;
        if (const char* text = arv_gc_string_get_value(ARV_GC_STRING(node), nullptr))
            value.value = text;
        value.entries.clear();
        for (const GSList* item = arv_gc_enumeration_get_entries(ARV_GC_ENUMERATION(node)); item;
             item = item->next)
        {
            auto* entry = static_cast<ArvGcFeatureNode*>(item->data);
            if (!ARV_IS_GC_FEATURE_NODE(entry) || !arv_gc_feature_node_is_implemented(entry, nullptr) ||
                !arv_gc_feature_node_is_available(entry, nullptr))
                continue;
            if (const char* name = arv_gc_feature_node_get_name(entry))
                value.entries.emplace_back(name);
        }
    }
    void operator()(No_value&) const {}
    void operator()(Category_value&) const {}
    void operator()(Command_value&) const {}
};

template <typename Number> void write_number(std::string& text, const std::optional<Number>& number)
{
    if (!number)
        return;
    std::ostringstream stream;
    stream << *number;
    text = stream.str();
}

} // namespace

void Feature_value_reader::read(ArvGc* genicam, Genicam_feature& feature)
{
    if (!genicam)
        return;
    std::visit(Reader{arv_gc_get_node(genicam, feature.name.c_str())}, feature.value);
}

void Feature_value_reader::read_all(ArvGc* genicam, std::vector<Genicam_feature>& features)
{
    for (auto& feature : features)
        read(genicam, feature);
}

std::string feature_value_text(const Genicam_feature& feature)
{
    std::string text;
    if (const auto* boolean = std::get_if<Boolean_value>(&feature.value))
    {
        if (boolean->value)
            text = *boolean->value ? "true" : "false";
    }
    else if (const auto* real = std::get_if<Float_value>(&feature.value))
        write_number(text, real->value);
    else if (const auto* integer = std::get_if<Integer_value>(&feature.value))
        write_number(text, integer->value);
    else if (const auto* string = std::get_if<String_value>(&feature.value))
        text = string->value.value_or(std::string());
    else if (const auto* enumeration = std::get_if<Enumeration_value>(&feature.value))
        text = enumeration->value;
    return text;
}

} // namespace keldo::ext::aravis
