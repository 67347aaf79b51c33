/*
 * Checks how an Aravis_device turns a camera's GenICam document into a flat feature list and how
 * it writes features back by name. The first test pair compares it with Aravis's own command line
 * tool against a fake network camera, the outer test starting the inner one by name through
 * run_in_own_namespace. The others need no such run: one opens an id that matches nothing, and one
 * opens Aravis's in-library fake device on a crafted document. Writes go through
 * set_feature_value, whose result is the value afterwards, while refusals arrive separately on the
 * error signal, so both are checked.
 */
#include "crafted_genicam.h"

#include "keldo/ext/aravis/aravis_context.h"
#include "keldo/ext/aravis/aravis_device.h"

#include "support/captured_log.h"
#include "support/captured_stdout.h"
#include "support/command_output.h"
#include "support/peers/fake_gv_camera.h"
#include "support/peers/namespace_self_run.h"

#include <gtest/gtest.h>

#include <chrono>
#include <regex>
#include <thread>

namespace keldo::test
{
namespace
{

using ext::aravis::Aravis_context;
using ext::aravis::Aravis_device;
using ext::aravis::Genicam_feature;

std::vector<std::string> names_of(const std::vector<Genicam_feature>& features)
{
    std::vector<std::string> names;
    for (const auto& feature : features)
        names.push_back(feature.name);
    return names;
}

TEST(Aravis_device, lists_reads_and_writes_the_features_of_the_fake_camera)
{
    // The string has to match the suite and test name of the inner test exactly, so rename the two
    // together.
    run_in_own_namespace("Aravis_device_inside.fake_camera");
}

TEST(Aravis_device_inside, fake_camera)
{
    INSIDE_ONLY();
    Fake_gv_camera camera;
    Aravis_context context;
    ASSERT_TRUE(fake_camera_listed()) << camera.output();

    Aravis_device device(Fake_gv_camera::device_id);
    ASSERT_NE(device.device(), nullptr);

    // The flattened list has the names and order of Aravis's own tool (which
    // prints enumeration entries too; they are no features of their own).
    std::vector<std::string> expected;
    // Group 1 is the node type, group 2 an optional access mode and group 3 the feature name: "
    // Integer : [RW] 'Width'" gives "Integer", "[RW] " and "Width".
    const std::regex line("^ *([A-Za-z]+) *: (\\[[A-Z]+\\] )?'([^']+)'");
    for (const auto& text : command_output_lines(
             "/usr/bin/arv-tool-0.8 -n " + std::string(Fake_gv_camera::device_id) + " features 2>/dev/null"))
    {
        std::smatch match;
        if (std::regex_search(text, match, line) && match[1] != "EnumEntry")
            expected.push_back(match[3]);
    }
    // The tool's error output is discarded, so a tool that fails shows only as too few names.
    // Without this check an empty list on both sides would compare equal.
    ASSERT_GT(expected.size(), 10u);
    EXPECT_EQ(names_of(device.features()), expected);
    // The first entry is listed by no category, which shows as an empty string and not as an
    // absent category.
    EXPECT_EQ(device.features().front().category, std::optional<std::string>(""));

    // Loading again must replace the list, not append to it.
    const auto before = device.features().size();
    device.load_features();
    EXPECT_EQ(device.features().size(), before);

    std::vector<std::string> errors;
    device.error_signal().connect([&](std::string& error) { errors.push_back(error); });
    struct Case
    {
        std::string name;
        std::string value;
        std::optional<std::string> result;
        std::vector<std::string> errors;
    };
    // The cases share one device and run in order, so Width stays 512 until the fifth case sets
    // 256. A refused write gives the unchanged value plus an error text, "--auto--" gives the
    // unchanged value without an error, and an unknown name gives nullopt, also without an error.
    // A command has no value to read back, hence the empty string.
    const Case cases[] = {
        {"Width", "abc", "512", {"Invalid string for an integer feature (abc)"}},
        {"Width", "--auto--", "512", {}},
        {"SensorWidth", "100", "2048", {"SensorWidth is not write accessible."}},
        {"NoSuchFeature", "1", std::nullopt, {}},
        {"Width", "256", "256", {}},
        {"PixelFormat", "RGB8", "RGB8", {}},
        {"AcquisitionStart", "run", "", {}},
    };
    for (const auto& c : cases)
    {
        Captured_stdout out;
        // Errors accumulate across calls, so they are cleared to compare just those of one case.
        errors.clear();
        EXPECT_EQ(device.set_feature_value(c.name, c.value), c.result) << c.name << " " << c.value;
        EXPECT_EQ(errors, c.errors) << c.name << " " << c.value;
    }
    // An independent reader sees what was written.
    const auto width = command_output_lines(
        "/usr/bin/arv-tool-0.8 -n " + std::string(Fake_gv_camera::device_id) + " control Width 2>/dev/null");
    // Has to stop the test here, since front() on an empty vector is undefined.
    ASSERT_FALSE(width.empty());
    EXPECT_NE(width.front().find("256"), std::string::npos) << width.front();

    const auto xml = device.genicam_xml();
    ASSERT_TRUE(xml);
    EXPECT_NE(xml->find("<RegisterDescription"), std::string::npos);
}

TEST(Aravis_device, an_id_that_names_no_device_gives_an_empty_device)
{
    // An unknown id does not throw: the object exists with a null device, and its calls still have
    // defined results. The document is then an empty string, whereas a write gives nullopt.
    Aravis_device device("no-such-camera-anywhere");
    EXPECT_EQ(device.device(), nullptr);
    EXPECT_TRUE(device.features().empty());
    EXPECT_EQ(device.set_feature_value("Width", "1"), std::nullopt);
    EXPECT_EQ(device.genicam_xml(), std::optional<std::string>(""));
}

// A category listed inside itself through another, a command that cannot be
// run, ranges at the extremes, an entry that is not available and a locked
// integer.
const char* const crafted_nodes = R"(
  <Category Name="Root"><pFeature>Loop</pFeature><pFeature>Controls</pFeature></Category>
  <Category Name="Loop"><pFeature>Inner</pFeature><pFeature>Gain</pFeature></Category>
  <Category Name="Inner"><pFeature>Loop</pFeature><pFeature>Gain</pFeature></Category>
  <Category Name="Controls"><Description>Things to set.</Description><pFeature>Fire</pFeature><pFeature>Big</pFeature><pFeature>Wide</pFeature><pFeature>Mode</pFeature><pFeature>Locked</pFeature></Category>
  <Integer Name="Gain"><Value>3</Value><Min>0</Min><Max>10</Max></Integer>
  <Integer Name="FireValue"><Value>0</Value></Integer>
  <Command Name="Fire"><ImposedAccessMode>RO</ImposedAccessMode><pValue>FireValue</pValue><CommandValue>1</CommandValue></Command>
  <Float Name="Big"><Value>2.5</Value><Min>0</Min><Max>1.7976931348623157e308</Max></Float>
  <Integer Name="Wide"><Value>7</Value><Min>-9223372036854775808</Min><Max>100</Max></Integer>
  <Enumeration Name="Mode"><EnumEntry Name="Slow"><Value>0</Value></EnumEntry><EnumEntry Name="Hidden"><pIsAvailable>Zero</pIsAvailable><Value>1</Value></EnumEntry><EnumEntry Name="Fast"><Value>2</Value></EnumEntry><Value>2</Value></Enumeration>
  <Integer Name="Zero"><Value>0</Value></Integer>
  <Integer Name="Locked"><ImposedAccessMode>RO</ImposedAccessMode><Value>5</Value></Integer>
)";

TEST(Aravis_device, walks_a_crafted_document_with_a_cycle_to_its_end)
{
    // The order matters: the fake sets the document that the device describes itself by, and the
    // log has to be capturing before the device is constructed, because the walk that warns of the
    // cycle happens there.
    Crafted_fake_device fake(crafted_nodes);
    Captured_log log;
    Aravis_device device(Crafted_fake_device::device_id);
    ASSERT_NE(device.device(), nullptr);

    std::vector<std::pair<std::string, std::string>> walked;
    for (const auto& feature : device.features())
        walked.emplace_back(feature.category.value_or("-"), feature.name);
    // Root leads to Loop, Loop to Inner, and Inner lists Loop again. That second Loop is recorded
    // under Inner but not entered, which ends the cycle. Gain appears twice because a feature is
    // recorded once for each category that lists it.
    const std::vector<std::pair<std::string, std::string>> expected = {
        {"", "Root"},        {"Root", "Loop"},     {"Loop", "Inner"},    {"Inner", "Loop"},
        {"Inner", "Gain"},   {"Loop", "Gain"},     {"Root", "Controls"}, {"Controls", "Fire"},
        {"Controls", "Big"}, {"Controls", "Wide"}, {"Controls", "Mode"}, {"Controls", "Locked"},
    };
    EXPECT_EQ(walked, expected);
    int warnings = 0;
    for (const auto& message : log.messages())
        warnings += message.find("category 'Loop' is listed inside itself") != std::string::npos;
    EXPECT_EQ(warnings, 1);

    // The indexes below are positions in the expected walk: 6 is Controls, 7 Fire, 8 Big, 9 Wide
    // and 10 Mode. A node added to the document earlier in the walk shifts them.
    const auto& features = device.features();

    const auto& big = std::get<ext::aravis::Float_value>(features[8].value);
    EXPECT_EQ(big.value, 2.5);
    // Big's maximum is the largest finite double, and then neither bound is reported, not even the
    // minimum of 0. Wide, an integer, keeps its bounds although its minimum is the lowest 64-bit
    // value.
    EXPECT_FALSE(big.minimum || big.maximum);
    const auto& wide = std::get<ext::aravis::Integer_value>(features[9].value);
    EXPECT_EQ(wide.minimum, std::numeric_limits<std::int64_t>::min());
    EXPECT_EQ(wide.maximum, 100);
    // The stored value 2 is reported by its entry name, Fast. Hidden is left out because its
    // availability points to Zero, whose value is 0.
    const auto& mode = std::get<ext::aravis::Enumeration_value>(features[10].value);
    EXPECT_EQ(mode.value, "Fast");
    // In the order in which Aravis lists them.
    EXPECT_EQ(mode.entries, (std::vector<std::string>{"Fast", "Slow"}));
    EXPECT_EQ(features[7].description, std::nullopt);
    EXPECT_EQ(features[6].description, std::optional<std::string>("Things to set."));

    std::vector<std::string> errors;
    device.error_signal().connect([&](std::string& error) { errors.push_back(error); });
    // Just the word "execute" runs a command. "now" is ignored without an error, while "execute"
    // reaches the read-only node and is refused; both return an empty string.
    EXPECT_EQ(device.set_feature_value("Fire", "now"), std::optional<std::string>(""));
    EXPECT_TRUE(errors.empty());
    EXPECT_EQ(device.set_feature_value("Fire", "execute"), std::optional<std::string>(""));
    EXPECT_EQ(errors, std::vector<std::string>{"Fire can not write accessible."});
    errors.clear();
    EXPECT_EQ(device.set_feature_value("Locked", "6"), std::optional<std::string>("5"));
    EXPECT_EQ(errors, std::vector<std::string>{"Locked is not write accessible."});
    errors.clear();
    EXPECT_EQ(device.set_feature_value("Gain", "--auto--"), std::optional<std::string>("3"));
    EXPECT_TRUE(errors.empty());
}

} // namespace
} // namespace keldo::test
