// The resolution group: the texts it reads and writes, its properties with
// and without choices, what it takes from stored values, from a component
// and from RPC "set", and the suffixed keys of a group a component carries
// more than once.
#include "keldo/cmp/prop/resolution_property_group.h"

#include "keldo/cmp/builtin/builtin_frame.h"
#include "keldo/cmp/msg/rpc_manager.h"
#include "keldo/cmp/prop/property_makers.h"
#include "keldo/cmp/simple_property_container.h"
#include "keldo/pb/controlmessages/v1/RPC.pb.h"

#include "support/captured_log.h"

#include <boost/lexical_cast.hpp>
#include <gtest/gtest.h>

#include <stdexcept>

namespace
{

using keldo::cmp::Property_id_to_value_map;
using keldo::cmp::Property_value;
using keldo::cmp::Simple_property_container;
using keldo::cmp::prop::Resolution_property_group;
using Value = Resolution_property_group::Value;
namespace proto = keldo::pb::controlmessages::v1;

// Error lines that hold the text.
int error_lines_with(const keldo::test::Captured_log& log, const std::string& text)
{
    // A line must hold both the "[Error]" mark and the text, so the same words logged at another
    // level do not count. The result is a number of lines, not of matches: a line that holds the
    // text twice adds one.
    int count = 0;
    for (const auto& line : log.lines())
        if (line.find("[Error]") != std::string::npos && line.find(text) != std::string::npos)
            ++count;
    return count;
}

// How a parse can end. The two failures differ by step: out_of_range when there is no second part
// after a lowercase 'x', bad_cast when a part is there but does not convert to a number as a
// whole. Callers have to expect both exception types.
enum class Outcome
{
    value,
    out_of_range,
    bad_cast,
};

TEST(Resolution_property_group, parses_and_writes_resolution_texts)
{
    struct Case
    {
        const char* text;
        Outcome outcome;
        // Compared only when the outcome is value; the {} in the failing rows just fills the
        // field.
        Value value;
    };
    // Only the first two parts count, so "1280x720x3" gives 1280x720, and signs are accepted, so
    // "+640x-480" gives a negative height. "1280X720" is not split and lacks a second part, just
    // like "1920". "1280 x 720" is split, but its parts keep their blanks and fail to convert, as
    // does the empty first part of "x720".
    const Case cases[] = {
        {"1920x1080", Outcome::value, {1920, 1080}},
        {"1280x720x3", Outcome::value, {1280, 720}},
        {"+640x-480", Outcome::value, {640, -480}},
        {"1280 x 720", Outcome::bad_cast, {}},
        {"1280X720", Outcome::out_of_range, {}},
        {"1920", Outcome::out_of_range, {}},
        {"axb", Outcome::bad_cast, {}},
        {"x720", Outcome::bad_cast, {}},
    };
    for (const auto& c : cases)
    {
        // EXPECT_THROW needs its exception type at compile time, so the table carries an enum
        // value and the switch turns it into the matching check.
        switch (c.outcome)
        {
        case Outcome::value:
            EXPECT_EQ(keldo::cmp::prop::parse_resolution_text(c.text), c.value) << c.text;
            break;
        case Outcome::out_of_range:
            EXPECT_THROW(keldo::cmp::prop::parse_resolution_text(c.text), std::out_of_range) << c.text;
            break;
        case Outcome::bad_cast:
            EXPECT_THROW(keldo::cmp::prop::parse_resolution_text(c.text), boost::bad_lexical_cast) << c.text;
            break;
        }
    }
    EXPECT_EQ(keldo::cmp::prop::resolution_text({1920, 1080}), "1920x1080");
}

TEST(Resolution_property_group, declares_a_choice_text_or_width_and_height)
{
    // The value is the second choice on purpose: the property must show the group's own value,
    // 1280x720, and not simply the first entry of the list.
    Resolution_property_group listed(
        Value{1280, 720}, Resolution_property_group::Choices{{{640, 480}, "VGA"}, {{1280, 720}, "HD"}});
    Simple_property_container with_choices;
    listed.add_definitions(with_choices);
    EXPECT_EQ(with_choices.get_property_ids(), std::vector<std::string>{"resolution"});
    const auto resolution = with_choices.get_property("resolution");
    EXPECT_EQ(resolution->get_value(), Property_value(std::string("1280x720")));
    EXPECT_EQ(resolution->display_name().str(), "Resolution");
    EXPECT_EQ(resolution->description().str(),
              "Number of pixels used for width and height.\n\nFormat: width x height.");
    const auto& entries = resolution->valid_values()->entries();
    // ASSERT stops the test here when the size is wrong, because the lines below index into the
    // entries. The text given with a choice ends up as the entry's description, while value and
    // name both carry the "640x480" form.
    ASSERT_EQ(entries.size(), 2u);
    EXPECT_EQ(entries[0].value, Property_value(std::string("640x480")));
    EXPECT_EQ(entries[0].name.str(), "640x480");
    EXPECT_EQ(entries[0].description.str(), "VGA");

    // Without choices the same group declares two unsigned properties in place of the text, width
    // first. Property_value compares the held type too, hence the explicit std::uint32_t.
    Resolution_property_group separate(Value{640, 480});
    Simple_property_container two;
    separate.add_definitions(two);
    EXPECT_EQ(two.get_property_ids(), (std::vector<std::string>{"resolution_width", "resolution_height"}));
    EXPECT_EQ(two.get_property("resolution_width")->get_value(), Property_value(std::uint32_t{640}));
    EXPECT_EQ(two.get_property("resolution_height")->description().str(),
              "The vertical resolution in pixels.");

    // With neither a value nor choices there is nothing to show, so no property is declared at
    // all, rather than a width and height of zero.
    Simple_property_container none;
    Resolution_property_group().add_definitions(none);
    EXPECT_TRUE(none.get_property_ids().empty());
}

TEST(Resolution_property_group, reads_stored_values)
{
    struct Case
    {
        const char* what;
        // Each id maps to a pair of lists: the stored texts first, then the value attributes,
        // which stay empty here.
        Property_id_to_value_map values;
        std::optional<Value> value;
    };
    const Case cases[] = {
        {"the text", {{"resolution", {{"1280x720"}, {}}}}, Value{1280, 720}},
        {"the text wins",
         {{"resolution", {{"1280x720"}, {}}},
          {"resolution_width", {{"1"}, {}}},
          {"resolution_height", {{"2"}, {}}}},
         Value{1280, 720}},
        {"width and height",
         {{"resolution_width", {{"640"}, {}}}, {"resolution_height", {{"480"}, {}}}},
         Value{640, 480}},
        {"the width alone clears the value", {{"resolution_width", {{"640"}, {}}}}, std::nullopt},
        {"the height alone clears the value", {{"resolution_height", {{"480"}, {}}}}, std::nullopt},
        {"nothing stored", {}, std::nullopt},
    };
    for (const auto& c : cases)
    {
        // The group starts with 1x1 so that a cleared value can be told from an untouched one. A
        // lone width must not be joined with the old height: 640 alone gives no value, not 640x1.
        // An empty map clears the value as well.
        Resolution_property_group group(Value{1, 1});
        group.read_stored_value(c.values);
        EXPECT_EQ(group.value(), c.value) << c.what;
    }

    // The component's construction guard names the group and keeps its default.
    Resolution_property_group group(Value{320, 240});
    keldo::test::Captured_log log;
    // The bad text makes read_stored_value throw, and the guard turns that into one error line
    // instead of letting it out. The 320x240 survives because parsing fails before the value is
    // replaced; missing ids, in contrast, clear it. The logged name is that of the template
    // argument, not of Resolution_property_group.
    keldo::cmp::builtin::read_property_group_by<keldo::cmp::prop::Resolution>(
        [&] {
            group.read_stored_value({{"resolution", {{"1280 x 720"}, {}}}});
        });
    EXPECT_EQ(group.value(), (std::optional<Value>(Value{320, 240})));
    const std::string guard_text = "Could not get property values for 'class keldo::cmp::prop::Resolution': ";
    EXPECT_EQ(error_lines_with(log, guard_text), 1);
    // The second read gets a log of its own, since the first one already holds a line with the
    // same guard text. It shows that the guard also catches out_of_range, not just the failed
    // number conversion.
    keldo::test::Captured_log out_of_range;
    keldo::cmp::builtin::read_property_group_by<keldo::cmp::prop::Resolution>(
        [&] {
            group.read_stored_value({{"resolution", {{"1920"}, {}}}});
        });
    EXPECT_EQ(error_lines_with(out_of_range, guard_text), 1);
}

TEST(Resolution_property_group, reads_from_a_component_and_tells_when_it_has_its_properties)
{
    Simple_property_container both;
    Resolution_property_group(Value{800, 600}).add_definitions(both);
    Resolution_property_group group;
    EXPECT_TRUE(group.has_properties(both));
    group.read(both);
    EXPECT_EQ(group.value(), (std::optional<Value>(Value{800, 600})));

    // One half of the pair is not enough for has_properties, and reading such a component drops
    // the 800x600 taken before instead of keeping it.
    Simple_property_container width_only;
    width_only.add_property("resolution_width", std::shared_ptr<keldo::cmp::Property>(
                                                    keldo::cmp::prop::make_unsigned_property("W", "", 1)));
    EXPECT_FALSE(group.has_properties(width_only));
    group.read(width_only);
    EXPECT_FALSE(group.value());

    // has_properties looks at ids only, so it says yes to a text that cannot be parsed. The read
    // then throws straight to the caller, as no guard stands around it here.
    Simple_property_container text;
    text.add_property("resolution", std::shared_ptr<keldo::cmp::Property>(
                                        keldo::cmp::prop::make_text_property("R", "", "1920")));
    EXPECT_TRUE(group.has_properties(text));
    EXPECT_THROW(group.read(text), std::out_of_range);
}

struct Resolution_rpc : testing::Test
{
    Resolution_rpc() : rpc("Camera") {}

    // Sends one "set" call and returns the error texts of its response. The flag is the expected
    // result of set_from_rpc, which tells whether the id belongs to the group: a refused value is
    // still handled and shows up as an error, while a foreign id gives false. The texts are copied
    // out because the response ends with this method.
    std::vector<std::string> set(Resolution_property_group& group, Simple_property_container& properties,
                                 const std::string& id, const std::string& value, bool handled = true)
    {
        proto::RPCRequest request;
        proto::RPCResponse response;
        request.set_method("set");
        request.add_args(id);
        request.add_args(value);
        EXPECT_EQ(group.set_from_rpc(properties, request, rpc.make_call(request, &response)), handled) << id;
        return {response.errors().begin(), response.errors().end()};
    }

    keldo::cmp::msg::Rpc_manager rpc;
};

TEST_F(Resolution_rpc, sets_one_part_or_the_text)
{
    Resolution_property_group separate(Value{720, 480});
    Simple_property_container two;
    separate.add_definitions(two);
    // Setting one part keeps the other: 720x480 becomes 720x576, then 1024x576. Both the group's
    // value and the property have to follow, so the height is checked in each.
    EXPECT_TRUE(set(separate, two, "resolution_height", "576").empty());
    EXPECT_EQ(separate.value(), (std::optional<Value>(Value{720, 576})));
    EXPECT_EQ(two.get_property("resolution_height")->get_value(), Property_value(std::uint32_t{576}));
    EXPECT_TRUE(set(separate, two, "resolution_width", "1024").empty());
    EXPECT_EQ(separate.value(), (std::optional<Value>(Value{1024, 576})));
    const auto refused = set(separate, two, "resolution_width", "wide");
    ASSERT_EQ(refused.size(), 1u);
    EXPECT_NE(refused[0].find("Cannot parse property value 'wide'"), std::string::npos) << refused[0];
    EXPECT_EQ(separate.value(), (std::optional<Value>(Value{1024, 576})));
    // The text id is for a group shown as one text.
    EXPECT_TRUE(set(separate, two, "resolution", "640x480").empty());
    // The id was handled and brought no error, yet the value stays, because this group declared
    // width and height instead of the text.
    EXPECT_EQ(separate.value(), (std::optional<Value>(Value{1024, 576})));
    // Another id is for someone else.
    set(separate, two, "framerate", "30", false);

    Resolution_property_group listed(
        Value{640, 480}, Resolution_property_group::Choices{{{640, 480}, "VGA"}, {{1280, 720}, "HD"}});
    Simple_property_container one;
    listed.add_definitions(one);
    EXPECT_TRUE(set(listed, one, "resolution", "1280x720").empty());
    EXPECT_EQ(listed.value(), (std::optional<Value>(Value{1280, 720})));
    // "1x1" parses well but is not among the choices, so it brings one error and the value stays
    // at 1280x720. The width id below is the mirror of the text id above: taken without an error
    // and without effect.
    EXPECT_EQ(set(listed, one, "resolution", "1x1").size(), 1u);
    EXPECT_EQ(listed.value(), (std::optional<Value>(Value{1280, 720})));
    EXPECT_TRUE(set(listed, one, "resolution_width", "2").empty());
    EXPECT_EQ(listed.value(), (std::optional<Value>(Value{1280, 720})));
}

TEST(Repeatable_resolution, carries_its_suffix_and_takes_the_first_allowed_resolution)
{
    // The suffix goes to the very end of each id, giving "resolution_width1", so several such
    // groups can live in one component without their ids clashing.
    keldo::cmp::prop::Repeatable_resolution group(Resolution_property_group::suffixed_keys("1"), {},
                                                  Value{100, 100});
    EXPECT_EQ(group.keys().resolution, "resolution1");
    EXPECT_EQ(group.keys().width, "resolution_width1");
    EXPECT_EQ(group.keys().height, "resolution_height1");
    Simple_property_container separate;
    group.add_definitions(separate);
    EXPECT_EQ(separate.get_property_ids(),
              (std::vector<std::string>{"resolution_width1", "resolution_height1"}));

    // The 4K entry is given first, but the choices are kept in order of their resolution, so
    // 1920x1080 leads and becomes the value in place of 100x100. That is also why 4K is found at
    // index 1 further down.
    group.set_allowed_resolutions({{{3840, 2160}, "4K"}, {{1920, 1080}, "Full HD"}});
    EXPECT_EQ(group.value(), (std::optional<Value>(Value{1920, 1080})));
    Simple_property_container listed;
    group.add_definitions(listed);
    EXPECT_EQ(listed.get_property_ids(), std::vector<std::string>{"resolution1"});
    EXPECT_EQ(listed.get_property("resolution1")->get_value(), Property_value(std::string("1920x1080")));
    EXPECT_EQ(listed.get_property("resolution1")->valid_values()->entries()[1].description.str(), "4K");

    Simple_property_container copy;
    group.copy_properties(listed, copy);
    // Compares what find_property returns, not the value texts: the copy must hold the same
    // property as the source.
    EXPECT_EQ(copy.find_property("resolution1"), listed.find_property("resolution1"));

    // An empty list takes away the choices and the value with them; the earlier 100x100 does not
    // come back.
    group.set_allowed_resolutions({});
    EXPECT_FALSE(group.value());
    EXPECT_FALSE(group.choices());
}

} // namespace
