#include "crafted_genicam.h"

#include "keldo/cmp/prop/property_makers.h"
#include "keldo/cmp/simple_property_container.h"
#include "keldo/ext/aravis/aravis_device.h"
#include "keldo/ext/aravis/feature_properties.h"

#include "support/captured_log.h"
#include "support/captured_stdout.h"

#include <gtest/gtest.h>

namespace keldo::test
{
namespace
{

using namespace ext::aravis;

const char* const nodes = R"(
  <Category Name="Root"><pFeature>Controls</pFeature><pFeature>Other</pFeature></Category>
  <Category Name="Controls"><pFeature>TriggerMode</pFeature><pFeature>Reverse</pFeature><pFeature>Gain</pFeature><pFeature>Exposure</pFeature><pFeature>Label</pFeature><pFeature>Reset</pFeature><pFeature>Locked</pFeature><pFeature>Missing</pFeature><pFeature>Twice</pFeature></Category>
  <Category Name="Other"><pFeature>Hidden</pFeature></Category>
  <Enumeration Name="TriggerMode"><Description>When frames are taken.</Description><EnumEntry Name="On"><Value>1</Value></EnumEntry><EnumEntry Name="Off"><Value>0</Value></EnumEntry><Value>0</Value></Enumeration>
  <Enumeration Name="Twice"><EnumEntry Name="Same"><Value>1</Value></EnumEntry><EnumEntry Name="Same"><Value>2</Value></EnumEntry><Value>1</Value></Enumeration>
  <Boolean Name="Reverse"><pValue>ReverseValue</pValue></Boolean>
  <Integer Name="ReverseValue"><Value>0</Value></Integer>
  <Integer Name="Gain"><Value>3</Value><Min>16</Min><Max>4096</Max></Integer>
  <Float Name="Exposure"><Value>100.5</Value><Min>1</Min><Max>1000000</Max></Float>
  <String Name="Label"><Value>front</Value></String>
  <Integer Name="Counter"><Value>0</Value></Integer>
  <Command Name="Reset"><pValue>Counter</pValue><CommandValue>1</CommandValue></Command>
  <Integer Name="One"><Value>1</Value></Integer>
  <Command Name="Locked"><ImposedAccessMode>RO</ImposedAccessMode><pValue>Counter</pValue><CommandValue>7</CommandValue></Command>
  <Integer Name="Hidden"><Value>1</Value></Integer>
)";

std::vector<std::string> choices_of(const cmp::Property& property)
{
    std::vector<std::string> texts;
    if (property.valid_values())
    {
        for (const auto& entry : property.valid_values()->entries())
            texts.push_back(std::get<std::string>(entry.value));
    }
    return texts;
}

TEST(Feature_properties, the_selected_features_become_text_properties_by_kind)
{
    Crafted_fake_device fake(nodes);
    Aravis_device device(Crafted_fake_device::device_id);
    ASSERT_FALSE(device.features().empty());
    cmp::Simple_property_container container;
    // A property of the component's own keeps its place and value.
    container.add_property("Gain",
                           std::shared_ptr<cmp::Property>(cmp::prop::make_text_property("Gain", "", "mine")));
    std::string errors;
    {
        keldo::test::Captured_log log;
        add_feature_properties(container, device, Feature_filter{{"Controls"}, {}});
        errors = log.take("");
    }
    EXPECT_EQ(container.get_property_ids(),
              (std::vector<std::string>{"Gain", "TriggerMode", "Reverse", "Exposure", "Reset", "Locked"}));
    EXPECT_EQ(container.get_property("Gain")->get_value(), cmp::Property_value(std::string("mine")));
    // Twice's entries repeat one name, which the choice list refuses.
    EXPECT_EQ(errors.rfind("Twice ", 0), 0u) << errors;

    struct Case
    {
        std::string id;
        std::vector<std::string> choices;
        std::string description;
    };
    const Case cases[] = {
        // Entries in the order in which Aravis lists them.
        {"TriggerMode", {"--auto--", "Off", "On"}, "When frames are taken."},
        {"Reverse", {"--auto--", "true", "false"}, ""},
        {"Exposure", {}, ""},
        {"Reset", {"--auto--", "execute"}, ""},
    };
    for (const auto& c : cases)
    {
        const auto property = container.get_property(c.id);
        EXPECT_EQ(property->get_value(), cmp::Property_value(std::string("--auto--"))) << c.id;
        EXPECT_EQ(property->display_name().str(), c.id);
        EXPECT_EQ(property->description().str(), c.description) << c.id;
        EXPECT_EQ(choices_of(*property), c.choices) << c.id;
        EXPECT_FALSE(property->range().type().has_value()) << c.id;
    }
}

TEST(Feature_properties, stored_values_are_written_onto_the_device)
{
    Crafted_fake_device fake(nodes);
    Aravis_device device(Crafted_fake_device::device_id);
    std::vector<std::string> refused;
    device.error_signal().connect([&](std::string& error) { refused.push_back(error); });
    auto stored = [](std::string text) { return cmp::Property_stored_values{{std::move(text)}, {}}; };
    const cmp::Property_id_to_value_map values = {
        {"TriggerMode", stored("On")}, {"Reverse", stored("--auto--")}, {"Gain", stored("abc")},
        {"Exposure", stored("20000")}, {"Label", stored("")},           {"Reset", stored("execute")},
        {"Locked", stored("execute")}, {"NoSuchFeature", stored("1")},  {"Hidden", stored("5")},
    };
    Feature_settings_applier applier;
    {
        Captured_stdout out;
        applier.apply(device, values);
    }
    EXPECT_EQ(applier.errors(), std::vector<std::string>{"Locked can not write accessible."});
    ASSERT_EQ(refused.size(), 1u);
    const auto text_of = [&](const std::string& name)
    {
        Captured_stdout out;
        return device.set_feature_value(name, "--auto--").value_or("absent");
    };
    EXPECT_EQ(text_of("TriggerMode"), "On");
    EXPECT_EQ(text_of("Reverse"), "false");
    EXPECT_EQ(text_of("Gain"), "3");
    EXPECT_EQ(text_of("Exposure"), "20000");
    EXPECT_EQ(text_of("Label"), "front");
    EXPECT_EQ(text_of("Hidden"), "5");
    // The command ran once: its register holds its command value.
    EXPECT_EQ(arv_gc_integer_get_value(ARV_GC_INTEGER(arv_gc_get_node(device.genicam(), "Counter")), nullptr),
              1);
}

} // namespace
} // namespace keldo::test
