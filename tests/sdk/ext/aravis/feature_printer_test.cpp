/*
 * Pins down the exact text that Feature_printer writes for features, and which features a
 * Feature_filter lets through. Most tests use records built by hand, with no Aravis node behind
 * them, so that each kind of value and each flag can be tried without a device. The last test
 * reads a crafted document through Aravis_device, to show the access modes that a real node
 * supplies. Expected strings are compared whole, so spaces and line breaks count.
 */
#include "crafted_genicam.h"

#include "keldo/ext/aravis/aravis_device.h"
#include "keldo/ext/aravis/feature_printer.h"

#include <gtest/gtest.h>

namespace keldo::test
{
namespace
{

using namespace ext::aravis;

// The category is set even when it is an empty string; a test that needs an absent one has to
// reset it afterwards.
Genicam_feature record(std::string category, std::string name, Feature_value value,
                       std::optional<std::string> description = std::nullopt)
{
    Genicam_feature feature;
    feature.category = std::move(category);
    feature.name = std::move(name);
    feature.value = std::move(value);
    feature.description = std::move(description);
    feature.access_mode = Access_mode::Read_write;
    return feature;
}

// Records without an Aravis node: their actual access mode reads "Undefined".
TEST(Feature_printer, kind_lines_by_kind_and_detail)
{
    struct Case
    {
        Feature_value value;
        int detail;
        std::string line;
    };
    // The first mode is the one stored in the record, the second is asked of the node.
    const std::string access = " access mode:RW/Undefined\n";
    // Numeric values are initialised as minimum, maximum, value but printed as minimum, value,
    // maximum: {10, 1000000, 20000} becomes [10,20000,1e+06]. A range without a value prints
    // nothing after the kind, and a value without a range prints alone. Enumeration entries appear
    // from detail 2. Kinds without a value of their own, No_value and Category_value, get no
    // access line.
    const Case cases[] = {
        {No_value{}, 1, " unkown \n"},
        {Category_value{}, 1, "\n"},
        {Boolean_value{true}, 1, " bool true\n" + access},
        {Boolean_value{}, 1, " bool \n" + access},
        {Float_value{10.0, 1000000.0, 20000.0}, 1, " double [10,20000,1e+06]\n" + access},
        {Float_value{10.0, 1000000.0, std::nullopt}, 1, " double \n" + access},
        {Float_value{std::nullopt, std::nullopt, 0.125}, 1, " double 0.125\n" + access},
        {Integer_value{16, 4096, 512}, 1, " int [16,512,4096]\n" + access},
        {Integer_value{std::nullopt, std::nullopt, -3}, 1, " int -3\n" + access},
        {String_value{"abc"}, 1, " string abc\n" + access},
        {Enumeration_value{"On", {"On", "Off"}}, 1, " enumeration On\n" + access},
        {Enumeration_value{"On", {"On", "Off"}}, 2, " enumeration On\n   On Off \n" + access},
        {Command_value{}, 1, " command ('execute' will execute the command)\n" + access},
    };
    for (const auto& c : cases)
    {
        Feature_printer printer(c.detail);
        printer.print_kind_line(record("Cat", "Name", c.value));
        EXPECT_EQ(printer.text().str(), c.line) << c.value.index();
    }
}

TEST(Feature_printer, listings_by_flags_and_detail)
{
    const std::vector<Genicam_feature> features = {
        record("", "Root", Category_value{}),
        record("Root", "AcquisitionControl", Category_value{}, std::string("Acquisition.")),
        record("AcquisitionControl", "Gain", Integer_value{std::nullopt, std::nullopt, 3},
               std::string("The gain.")),
        record("Root", "Other", Category_value{}),
        record("Other", "Name", String_value{"x"}),
    };
    const std::string access = " access mode:RW/Undefined\n";
    struct Case
    {
        int detail;
        std::set<Listing_flag> flags;
        std::string listing;
    };
    // Detail 0 prints names, 1 adds the kind and access lines, and 2 adds descriptions.
    // Line_break_after_name puts a line break where the space after the name would be, so at
    // detail 0 a name is followed by two breaks. Each listing ends with one more line break. Root
    // is missing from every listing although the filter names it.
    const Case cases[] = {
        {0, {}, "AcquisitionControl \nGain \nOther \nName \n\n"},
        {0, {Listing_flag::Line_break_after_name}, "AcquisitionControl\n\nGain\n\nOther\n\nName\n\n\n"},
        {1, {}, "AcquisitionControl \nGain  int 3\n" + access + "Other \nName  string x\n" + access + "\n"},
        {2,
         {},
         "AcquisitionControl \n Acquisition.\nGain  int 3\n" + access +
             " The gain.\nOther \nName  string x\n" + access + "\n"},
        {2,
         {Listing_flag::Blank_line_before, Listing_flag::Upper_case_name, Listing_flag::Line_break_after_name,
          Listing_flag::Mark_categories},
         "\n *** ACQUISITIONCONTROL *** \n\n Acquisition.\n\nGAIN\n int 3\n" + access +
             " The gain.\n\n *** OTHER *** \n\n\nNAME\n string x\n" + access + "\n"},
    };
    for (const auto& c : cases)
    {
        // A new printer for each case keeps the flags of one case from reaching the next.
        Feature_printer printer(c.detail);
        printer.flags() = c.flags;
        EXPECT_EQ(
            printer.list_filtered(features, Feature_filter{{"Root", "AcquisitionControl", "Other"}, {}}),
            c.listing)
            << c.detail << " " << c.flags.size();
    }

    Feature_printer categories(0);
    // Kind 1 selects the categories, again without Root. With Root as the sole input nothing is
    // left to list, and the closing line break remains.
    EXPECT_EQ(categories.list_of_kind(features, 1), "AcquisitionControl \nOther \n\n");
    Feature_printer nothing(1);
    EXPECT_EQ(nothing.list_of_kind({features.front()}, 1), "\n");
}

TEST(Feature_filter, selects_categories_by_name_and_features_by_category_or_name)
{
    const auto sub = record("AcquisitionControl", "Triggers", Category_value{});
    const auto gain = record("AcquisitionControl", "Gain", Integer_value{});
    const auto trigger = record("Triggers", "TriggerMode", Enumeration_value{});
    auto loose = record("", "Loose", Boolean_value{});
    // An absent category differs from an empty one: the filter {""} below does not match this
    // feature, which can pass by its name alone.
    loose.category.reset();
    struct Case
    {
        Feature_filter filter;
        const Genicam_feature* feature;
        bool passes;
    };
    // A category passes by its own name in the first set, never by its parent's or through the
    // second set. Other features pass by their direct category or their own name, with case
    // respected. Selection does not reach down the tree: AcquisitionControl contains Triggers, yet
    // selecting it passes neither Triggers nor TriggerMode.
    const Case cases[] = {
        {{{"AcquisitionControl"}, {}}, &gain, true},
        {{{}, {"Gain"}}, &gain, true},
        {{{}, {"gain"}}, &gain, false},
        {{{"AcquisitionControl"}, {}}, &sub, false},
        {{{}, {"Triggers"}}, &sub, false},
        {{{"Triggers"}, {}}, &sub, true},
        {{{"AcquisitionControl"}, {}}, &trigger, false},
        {{{"Triggers"}, {}}, &trigger, true},
        {{{}, {"TriggerMode"}}, &trigger, true},
        {{{""}, {}}, &loose, false},
        {{{}, {"Loose"}}, &loose, true},
    };
    for (const auto& c : cases)
        EXPECT_EQ(c.filter.passes(*c.feature), c.passes) << c.feature->name;
}

TEST(Feature_printer, access_modes_come_from_the_device)
{
    // Has to exist before the device is opened, since it supplies the document. One integer is
    // imposed read-only and the other left unrestricted, so the two modes can be told apart.
    Crafted_fake_device fake(R"(
  <Category Name="Root"><pFeature>Locked</pFeature><pFeature>Free</pFeature></Category>
  <Integer Name="Locked"><ImposedAccessMode>RO</ImposedAccessMode><Value>5</Value></Integer>
  <Integer Name="Free"><Value>6</Value></Integer>
)");
    Aravis_device device(Crafted_fake_device::device_id);
    // Root counts as a feature here, though the listing below leaves it out.
    ASSERT_EQ(device.features().size(), 3u);
    Feature_printer printer(1);
    EXPECT_EQ(printer.list_filtered(device.features(), Feature_filter{{"Root"}, {}}),
              "Locked  int 5\n access mode:RO/RO\nFree  int 6\n access mode:RW/RW\n\n");
}

} // namespace
} // namespace keldo::test
