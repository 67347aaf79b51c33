#include "keldo/ext/aravis/feature_printer.h"

#include <arv.h>

#include <cctype>
#include <locale>

namespace keldo::ext::aravis
{

bool Feature_filter::passes(const Genicam_feature& feature) const
{
    if (std::holds_alternative<Category_value>(feature.value))
        return categories.count(feature.name) != 0;
    return (feature.category && categories.count(*feature.category) != 0) ||
           features.count(feature.name) != 0;
}

namespace
{

template <typename Number> void print_range(std::ostream& out, const Number& value)
{
    if (!value.value)
        return;
    if (value.minimum && value.maximum)
        out << "[" << *value.minimum << "," << *value.value << "," << *value.maximum << "]";
    else
        out << *value.value;
}

} // namespace

void Feature_printer::print_kind_line(const Genicam_feature& feature)
{
    current_ = &feature;
    const Feature_value& value = feature.value;
    if (std::holds_alternative<No_value>(value))
    {
        text_ << " unkown \n";
        return;
    }
    if (std::holds_alternative<Category_value>(value))
    {
        text_ << "\n";
        return;
    }
    if (const auto* boolean = std::get_if<Boolean_value>(&value))
    {
        text_ << " bool ";
        if (boolean->value)
            text_ << (*boolean->value ? "true" : "false");
        text_ << "\n";
    }
    else if (const auto* real = std::get_if<Float_value>(&value))
    {
        text_ << " double ";
        print_range(text_, *real);
        text_ << "\n";
    }
    else if (const auto* integer = std::get_if<Integer_value>(&value))
    {
        text_ << " int ";
        print_range(text_, *integer);
        text_ << "\n";
    }
    else if (const auto* string = std::get_if<String_value>(&value))
    {
        text_ << " string ";
        if (string->value)
            text_ << *string->value;
        text_ << "\n";
    }
    else if (const auto* enumeration = std::get_if<Enumeration_value>(&value))
    {
        text_ << " enumeration " << enumeration->value << "\n";
        if (detail_ == 2)
        {
            text_ << "   ";
            for (const auto& entry : enumeration->entries)
                text_ << entry << " ";
            text_ << "\n";
        }
    }
    else
        text_ << " command ('execute' will execute the command)\n";
    print_access_mode();
}

void Feature_printer::print_access_mode()
{
    if (!current_)
        return;
    const Enum_info& info = access_mode_info();
    const Access_mode actual =
        current_->feature_node
            ? access_mode_from_arv(arv_gc_feature_node_get_actual_access_mode(current_->feature_node))
            : Access_mode::Undefined;
    text_ << " access mode:" << info.display_text(current_->access_mode).str() << "/"
          << info.display_text(actual).str() << "\n";
}

void Feature_printer::print_entry(const Genicam_feature& feature)
{
    if (has(Listing_flag::Blank_line_before))
        text_ << "\n";
    const bool marked =
        has(Listing_flag::Mark_categories) && std::holds_alternative<Category_value>(feature.value);
    if (marked)
        text_ << " *** ";
    if (has(Listing_flag::Upper_case_name))
    {
        const std::locale locale;
        for (const char c : feature.name)
            text_ << std::toupper(c, locale);
    }
    else
        text_ << feature.name;
    if (marked)
        text_ << " *** ";
    text_ << (has(Listing_flag::Line_break_after_name) ? "\n" : " ");
    if (detail_ == 0)
    {
        text_ << "\n";
        return;
    }
    print_kind_line(feature);
    if (detail_ == 2 && feature.description)
        text_ << " " << *feature.description << "\n";
}

template <typename Select>
std::string Feature_printer::list(const std::vector<Genicam_feature>& features, Select select)
{
    text_.clear();
    for (const auto& feature : features)
    {
        if (feature.name != "Root" && select(feature))
            print_entry(feature);
    }
    text_ << "\n";
    return text_.str();
}

std::string Feature_printer::list_of_kind(const std::vector<Genicam_feature>& features, std::size_t kind)
{
    return list(features, [kind](const Genicam_feature& feature) { return feature.value.index() == kind; });
}

std::string Feature_printer::list_filtered(const std::vector<Genicam_feature>& features,
                                           const Feature_filter& filter)
{
    return list(features, [&filter](const Genicam_feature& feature) { return filter.passes(feature); });
}

} // namespace keldo::ext::aravis
