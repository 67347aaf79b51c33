// The conversions between System V1 grabbers and component descriptions and
// definitions.
#include "keldo/cmp/pb/system_v1_conversions.h"
#include "keldo/exception.h"
#include "keldo/ext/jsn/protobuf_json.h"

#include <gtest/gtest.h>

#include <stdexcept>

using namespace keldo::cmp::pb;
namespace v1 = keldo::pb::controlmessages::v1;
using Definition = v1::PipelineComponentPropertyDefinition;

namespace
{
// Builds a property whose values are all string values, in the order given. An empty list yields a
// property that has its key but no value at all, a state the grabber test below relies on.
v1::Property property(const std::string& key, const std::vector<std::string>& values)
{
    v1::Property p;
    p.set_key(key);
    for (const auto& value : values)
        p.add_values()->set_stringvalue(value);
    return p;
}
} // namespace

// Every case becomes one property, named p0 to p6 after its index. The results are read back by
// the same index, so normalising has to keep the order and the number of the properties.
TEST(System_v1_conversions, normalises_the_property_definitions_of_a_v1_component)
{
    // An empty optional in expected means the default must be absent afterwards, which is
    // different from a default that is present but empty.
    struct Case
    {
        Definition::PipelineComponentPropertyValueType type;
        std::vector<std::string> valid;
        std::optional<std::string> default_value;
        std::optional<std::string> expected;
    };
    // Only the exact spellings "True" and "False" become "1" and "0"; lower-case "true" passes
    // through unchanged. An empty default is dropped for an integer. For a string it stays when
    // there are no valid values or when "" is one of them, so {"a", ""} keeps it and {"a", "b"}
    // loses it.
    const std::vector<Case> cases{
        {Definition::BOOLEAN, {}, "True", "1"},    {Definition::BOOLEAN, {}, "False", "0"},
        {Definition::BOOLEAN, {}, "true", "true"}, {Definition::INTEGER, {}, "", std::nullopt},
        {Definition::STRING, {}, "", ""},          {Definition::STRING, {"a", "b"}, "", std::nullopt},
        {Definition::STRING, {"a", ""}, "", ""},
    };
    v1::PipelineComponentPlugin component;
    for (std::size_t i = 0; i < cases.size(); ++i)
    {
        auto* p = component.add_supportedproperties();
        p->set_name("p" + std::to_string(i));
        // Differs from the name on purpose, so that the check below proves the id is overwritten
        // with the name.
        p->set_id("old");
        p->set_valuetype(cases[i].type);
        p->set_required(false);
        for (const auto& v : cases[i].valid)
            p->add_validvalues(v);
        if (cases[i].default_value)
            p->set_defaultvalue(*cases[i].default_value);
    }
    component.set_description("Kept");
    normalise_system_v1_component(component);
    for (std::size_t i = 0; i < cases.size(); ++i)
    {
        const auto& p = component.supportedproperties(static_cast<int>(i));
        SCOPED_TRACE(p.name());
        EXPECT_EQ(p.id(), p.name());
        // Presence is compared before the value because the protobuf getter returns a default for
        // an absent field and could not tell "absent" from "empty".
        EXPECT_EQ(p.has_defaultvalue(), cases[i].expected.has_value());
        if (cases[i].expected)
        {
            EXPECT_EQ(p.defaultvalue(), *cases[i].expected);
        }
        // The names repeat the valid values one to one, so a property without valid values gets no
        // names either.
        EXPECT_EQ(std::vector<std::string>(p.validvaluenames().begin(), p.validvaluenames().end()),
                  cases[i].valid);
        // The descriptions run parallel to the valid values but stay blank: {"a", ""} yields two
        // empty strings.
        EXPECT_EQ(p.validvaluedescriptions_size(), p.validvalues_size());
        for (const auto& d : p.validvaluedescriptions())
            EXPECT_EQ(d, "");
    }
    // Normalising works in place on the whole component, so fields outside the properties must
    // come through as they were, and no image may appear.
    EXPECT_EQ(component.description(), "Kept");
    EXPECT_FALSE(component.has_image());
}

// The description gets one property more than the grabber has. GrabberName goes in at index 0 with
// the grabber's own name as its default, which moves Exposure, Gain and Mode to 1, 2 and 3.
TEST(System_v1_conversions, a_grabber_plugin_becomes_a_description_with_its_name_property_first)
{
    v1::GrabberPlugin grabber;
    grabber.set_name("Cam");
    grabber.set_displayname("Camera");
    grabber.set_canreceive(false);
    for (const char* name : {"Exposure", "Gain", "Mode"})
    {
        auto* p = grabber.add_supportedproperties();
        p->set_name(name);
        p->set_valuetype(v1::GrabberPropertyDefinition::INTEGER);
        p->set_required(true);
        p->set_hassuggestionsprovider(true);
        p->set_category("not carried");
    }
    v1::PipelineComponentPlugin component;
    make_grabber_component_description(grabber, component);
    EXPECT_EQ(component.name(), "Cam");
    EXPECT_EQ(component.displayname(), "Camera");
    EXPECT_FALSE(component.isreceiving());
    EXPECT_TRUE(component.issending());
    EXPECT_FALSE(component.has_image());
    EXPECT_EQ(component.description(), "This is a Keldo System V1 Grabber.");
    // Stops the test on a wrong count, since the accesses by index below would otherwise run past
    // the end.
    ASSERT_EQ(component.supportedproperties_size(), 4);
    const auto& name = component.supportedproperties(0);
    EXPECT_EQ(name.name(), "GrabberName");
    EXPECT_EQ(name.id(), "GrabberName");
    EXPECT_EQ(name.valuetype(), Definition::STRING);
    EXPECT_FALSE(name.required());
    EXPECT_EQ(name.description(), "Grabber Name");
    EXPECT_EQ(name.defaultvalue(), "Cam");
    EXPECT_EQ(component.supportedproperties(2).name(), "Gain");
    EXPECT_EQ(component.supportedproperties(2).valuetype(), Definition::INTEGER);
    EXPECT_TRUE(component.supportedproperties(2).required());

    // The hex escape ends at P, which is no hex digit, so these are four bytes: 0x89, P, N, G. The
    // image is set only now because the checks above need a grabber without one.
    grabber.set_image(std::string("\x89PNG", 4));
    make_grabber_component_description(grabber, component);
    EXPECT_EQ(component.image(), grabber_image_to_svg(grabber.image()));
}

TEST(System_v1_conversions, an_image_becomes_a_200_pixel_svg_with_the_png_as_base64)
{
    EXPECT_EQ(grabber_image_to_svg(""), "");
    const std::string svg = grabber_image_to_svg("abc");
    // Searching backwards from position 0 can match only at the start, so this is a prefix test:
    // nothing may precede the XML declaration.
    EXPECT_EQ(svg.rfind("<?xml version=\"1.0\" encoding=\"UTF-8\"?>", 0), 0u);
    EXPECT_NE(svg.find("width=\"200px\" height=\"200px\""), std::string::npos);
    EXPECT_NE(svg.find("viewBox=\"0 0 200 200\""), std::string::npos);
    EXPECT_NE(
        svg.find("<image width=\"200\" height=\"200\" xlink:href=\"data:image/png;base64,YWJj\" /></svg>"),
        std::string::npos);
    // The three bytes of "abc" fill four base64 characters exactly. One byte left over needs two
    // padding signs and two bytes need one.
    EXPECT_EQ(keldo::ext::jsn::base64_encode("a"), "YQ==");
    EXPECT_EQ(keldo::ext::jsn::base64_encode("ab"), "YWI=");
}

// The grabber's type comes from the caller, not from the component's own "Reader". GrabberName is
// used up as the name, while the other properties are carried over in order.
TEST(System_v1_conversions, a_component_is_written_back_as_its_grabber)
{
    v1::PipelineComponentDefinition component;
    component.set_componenttype("Reader");
    component.set_id(3);
    *component.add_properties() = property("GrabberName", {"cam1"});
    *component.add_properties() = property("StreamIndex", {"1", "2"});
    *component.add_properties() = property("Exposure", {"5"});
    component.mutable_layout()->mutable_location()->set_x(4);
    v1::GrabberDefinition grabber;
    grabber_definition_from_component("CAMERA", component, grabber);
    EXPECT_EQ(grabber.name(), "cam1");
    EXPECT_EQ(grabber.grabbertype(), "CAMERA");
    ASSERT_EQ(grabber.properties_size(), 2);
    EXPECT_EQ(grabber.properties(0).key(), "StreamIndex");
    EXPECT_EQ(grabber.properties(1).key(), "Exposure");
    // The values of StreamIndex are copied here as well; the property itself also stays in the
    // list checked above.
    EXPECT_EQ(std::vector<std::string>(grabber.streamindices().begin(), grabber.streamindices().end()),
              (std::vector<std::string>{"1", "2"}));
    EXPECT_EQ(grabber.layout().location().x(), 4);

    // The key alone is not enough: a GrabberName without a value counts as a missing name and is
    // refused.
    v1::PipelineComponentDefinition nameless;
    *nameless.add_properties() = property("GrabberName", {});
    v1::GrabberDefinition partial;
    EXPECT_THROW(grabber_definition_from_component("T", nameless, partial),
                 keldo::msg::controlmessages::v1::Invalid_pipeline);
}

TEST(System_v1_conversions, a_grabber_reader_shows_the_type_of_the_grabber_it_reads)
{
    std::map<std::string, v1::GrabberDefinition> grabbers;
    grabbers["cam1"].set_grabbertype("Ladybug");
    v1::PipelineComponentDefinition reader;
    reader.set_componenttype("GrabberReader");
    // The reader has no GrabberName property yet, so there is no grabber to look up.
    EXPECT_THROW(component_type_for_graph(reader, grabbers),
                 keldo::msg::controlmessages::v1::Invalid_pipeline);
    *reader.add_properties() = property("Other", {"x"});
    *reader.add_properties() = property("GrabberName", {"cam1"});
    // The property is found by its key, not its position: "Other" stands before it.
    EXPECT_EQ(component_type_for_graph(reader, grabbers), "Ladybug");
    reader.mutable_properties(1)->mutable_values(0)->set_stringvalue("cam2");
    // Written out instead of using EXPECT_THROW because the text of the exception is checked too.
    // ADD_FAILURE is reached only if nothing was thrown.
    try
    {
        component_type_for_graph(reader, grabbers);
        ADD_FAILURE();
    }
    catch (const std::out_of_range& e)
    {
        EXPECT_STREQ(e.what(), "invalid map<K, T> key");
    }
    // GrabberName still holds the unknown "cam2", so getting "Clock" back without an exception
    // shows that other component types are returned without a lookup.
    reader.set_componenttype("Clock");
    EXPECT_EQ(component_type_for_graph(reader, grabbers), "Clock");
}
