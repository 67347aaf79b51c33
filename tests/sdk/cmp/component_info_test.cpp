/*
 * Checks the descriptive side of components: which message types a pipe accepts, what a component
 * info reports, the standard keywords, and the icon generated from a display name. Type sets are
 * tested alone first and then through the pipes of a sample info, which looks up the pipe and asks
 * its set. The icon tests follow the same path in two steps, from name to short label and from
 * label to the filled SVG text.
 */
#include "keldo/cmp/component_icon.h"
#include "keldo/cmp/component_info.h"
#include "keldo/cmp/compound_message.h"
#include "keldo/cmp/empty_message.h"
#include "keldo/exception.h"

#include <gtest/gtest.h>

namespace keldo::cmp
{
namespace
{

using Names = std::vector<std::string>;

TEST(Message_type_set, refusals)
{
    // Refused are an empty list, "any" next to another name in either order, and repeated names,
    // with "any" twice counting as a repeat too.
    for (const Names& names : {Names{}, Names{"any", "empty"}, Names{"empty", "any"},
                               Names{"base_type_safe", "base_type_safe"}, Names{"any", "any"}})
        EXPECT_THROW(Message_type_set{names}, Bad_message_type_set) << names.size();
}

TEST(Message_type_set, accepts)
{
    const Message_type_set any(Names{"any"});
    EXPECT_TRUE(any.accepts("compound"));
    EXPECT_TRUE(any.accepts("anything at all"));
    const Message_type_set two(Names{"empty", "base_type_safe"});
    EXPECT_TRUE(two.accepts("empty"));
    EXPECT_FALSE(two.accepts("compound"));
    // In a set that doesn't list it, "any" is a name like others and isn't accepted.
    EXPECT_FALSE(two.accepts("any"));
    // A few names are compared in place, more are looked up: both ways take
    // every listed name and only those.
    for (const Names& names : {Names{"a", "bb", "base_type", "base_type_safe"},
                               Names{"a", "bb", "base_type", "base_type_safe", "compound"}})
    {
        const Message_type_set set(names);
        for (const std::string& name : names)
            EXPECT_TRUE(set.accepts(name)) << names.size() << " " << name;
        // Near misses: "base_typ" and "base_type_saf" are listed names short of their last letter,
        // and "b" is the start of "bb". A comparison that stopped at a common prefix would let
        // them through.
        for (const char* other : {"", "b", "base_typ", "base_type_saf", "empty", "any"})
            EXPECT_FALSE(set.accepts(other)) << names.size() << " " << other;
    }
}

// Builds the sample info used below. Its input "in" takes only "empty" and its output "out" takes
// any type, so a test can tell a refusal by type from a refusal by pipe. Without an argument the
// icon is an empty string.
Component_info clock_like(std::string icon = "")
{
    Component_pipes inputs;
    inputs.emplace("in", Component_pipe(Message_type_set(Names{"empty"}), "Input", "Ticks."));
    Component_pipes outputs;
    outputs.emplace("out", Component_pipe(Message_type_set(Names{"any"}), "Output", "Output."));
    return Component_info("keldo::cmp::msg::Clock_component", std::move(inputs), std::move(outputs),
                          message_processing_policy::Exclusive, "Clock", "A simple clock.",
                          {Component_keyword::control()}, std::move(icon));
}

TEST(Component_info, pipe_acceptance)
{
    const auto info = clock_like();
    const std::shared_ptr<const Message> empty = std::make_shared<Empty_message>();
    const std::shared_ptr<const Message> compound = std::make_shared<Compound_message>();
    EXPECT_TRUE(info.input_accepts("in", empty));
    EXPECT_FALSE(info.input_accepts("in", compound));
    // "out" exists only as an output, so asking for it as an input gives false and not an
    // exception. The same holds the other way round for "in".
    EXPECT_FALSE(info.input_accepts("out", empty));
    EXPECT_FALSE(info.input_accepts("in", nullptr));
    EXPECT_TRUE(info.output_accepts("out", compound));
    EXPECT_FALSE(info.output_accepts("in", empty));
    // A null message is refused even by a pipe that takes any type.
    EXPECT_FALSE(info.output_accepts("out", nullptr));
}

TEST(Component_info, fields_and_icon)
{
    const auto info = clock_like();
    EXPECT_EQ(info.type_name(), "keldo::cmp::msg::Clock_component");
    // Pins the number behind the Exclusive policy that the sample was built with.
    EXPECT_EQ(info.processing_policy(), 1);
    EXPECT_EQ(info.display_name().str(), "Clock");
    EXPECT_EQ(info.output_pipes().at("out").display_name().str(), "Output");
    ASSERT_EQ(info.keywords().size(), 1u);
    EXPECT_EQ(info.keywords()[0].id(), "control");
    // An empty icon string is replaced by one generated from the display name; a string that was
    // given is kept as it is.
    EXPECT_EQ(info.icon(), generate_component_icon("Clock"));
    EXPECT_EQ(clock_like("<svg/>").icon(), "<svg/>");
}

TEST(Component_info, construction_from_properties_not_supported)
{
    try
    {
        throw_construction_from_properties_not_supported(clock_like());
    }
    catch (const Component_construction_from_properties_not_supported& e)
    {
        EXPECT_STREQ(e.what(),
                     "keldo::cmp: Component 'Clock' with ID 'keldo::cmp::msg::Clock_component' does not "
                     "support construction from properties.");
    }
}

TEST(Component_keyword, standard_keywords)
{
    const std::pair<const Component_keyword&, const char*> keywords[] = {
        {Component_keyword::control(), "control|Control"},
        {Component_keyword::debug(), "debug|Debug"},
        {Component_keyword::file_system(), "file_system|File System"},
        {Component_keyword::fourcc(), "fourcc|FOURCC"},
        {Component_keyword::ptz(), "ptz|PTZ"},
        {Component_keyword::rpc(), "rpc|RPC"},
        {Component_keyword::sensor(), "sensor|Sensor"},
        {Component_keyword::shared_memory(), "shared_memory|Shared Memory"},
        {Component_keyword::video(), "video|Video"},
        {Component_keyword::discovery_only(), "discovery_only|Discovery Only"},
    };
    for (const auto& [keyword, expected] : keywords)
        EXPECT_EQ(keyword.id() + "|" + keyword.display_name().str(), expected);
}

TEST(Component_icon, labels)
{
    // A single word of up to four characters stays whole, and a longer one becomes three
    // characters and a dot. With blanks in the name the label is made of initials, and leading or
    // doubled blanks add nothing. "Ünïcode" gives "Ünï.", so characters are counted and not bytes.
    const std::pair<const char*, const char*> cases[] = {
        {"Clock", "Clo."},     {"Signal Generator", "SG"}, {"Not", "Not"}, {"Sync", "Sync"},
        {"Two  Blanks", "TB"}, {" Leading", "L"},          {"", ""},       {"Ünïcode", "Ünï."},
    };
    for (const auto& [name, label] : cases)
        EXPECT_EQ(component_icon_label(name), label) << name;
}

TEST(Component_icon, fills_the_template)
{
    const std::string clock = generate_component_icon("Clock");
    // The unfilled template has 605 characters and its three placeholders take up 35. "190", "300"
    // and "Clo." put back 3, 3 and 4, which makes 580.
    EXPECT_EQ(clock.size(), 605u - std::string("{FONT_SIZE}{BASE_LINE}{PLACEHOLDER}").size() + 3 + 3 + 4);
    // Searching backwards from position 0 can only match at the very start, so this checks the
    // beginning of the text.
    EXPECT_EQ(clock.rfind("<?xml version=\"1.0\" encoding=\"utf-8\"?>\n", 0), 0u);
    EXPECT_NE(
        clock.find(
            "\n        <text x=\"256\" y=\"300\" font-size = \"190\" fill=\"#FFFFFE\" text-anchor=\"middle\" "
            ">Clo.</text>\n        </svg>\n"),
        std::string::npos);
    EXPECT_NE(clock.find("\n           width=\"512px\" height=\"512px\""), std::string::npos);
    // Font size and base line depend on the label: "SG" gets 380 and 400, "Not" gets 200 and 340,
    // and "Clo." above gets 190 and 300.
    EXPECT_NE(generate_component_icon("Signal Generator").find("y=\"400\" font-size = \"380\""),
              std::string::npos);
    EXPECT_NE(generate_component_icon("Not").find(
                  "y=\"340\" font-size = \"200\" fill=\"#FFFFFE\" text-anchor=\"middle\" >Not<"),
              std::string::npos);
    // The label is XML text.
    EXPECT_NE(generate_component_icon("A&B").find(">A&amp;B</text>"), std::string::npos);
}

} // namespace
} // namespace keldo::cmp
