// Readable listings of a device's features: a name per entry and, by detail
// level, the kind with value, range and access modes, and the description;
// with the selection of features by category and name.
#pragma once

#include "keldo/ext/aravis/genicam_feature.h"

#include <cstdint>
#include <set>
#include <sstream>
#include <string>
#include <vector>

namespace keldo::ext::aravis
{

enum class Listing_flag : std::int32_t
{
    Blank_line_before = 0,
    Upper_case_name = 1,
    Line_break_after_name = 2,
    Mark_categories = 3,
};

// Categories pass by their own name; other features by their category or by
// their own name. Names compare exactly.
struct Feature_filter
{
    std::set<std::string> categories;
    std::set<std::string> features;

    bool passes(const Genicam_feature& feature) const;
};

class Feature_printer
{
  public:
    // 0: names only; 1: kind lines; 2: kind lines with enumeration entries and descriptions.
    explicit Feature_printer(std::int32_t detail) : detail_(detail) {}

    // Every record of that kind (the index of its Feature_value alternative).
    std::string list_of_kind(const std::vector<Genicam_feature>& features, std::size_t kind);
    std::string list_filtered(const std::vector<Genicam_feature>& features, const Feature_filter& filter);

    // The line after the name: kind, value with range, access modes.
    void print_kind_line(const Genicam_feature& feature);
    void print_access_mode();

    std::set<Listing_flag>& flags() { return flags_; }
    std::int32_t detail() const { return detail_; }
    std::ostringstream& text() { return text_; }

  private:
    template <typename Select> std::string list(const std::vector<Genicam_feature>& features, Select select);
    void print_entry(const Genicam_feature& feature);
    bool has(Listing_flag flag) const { return flags_.count(flag) != 0; }

    std::ostringstream text_;
    std::int32_t detail_;
    std::set<Listing_flag> flags_;
    const Genicam_feature* current_ = nullptr;
};

} // namespace keldo::ext::aravis
