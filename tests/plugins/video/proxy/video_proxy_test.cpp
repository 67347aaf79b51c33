// The Video Proxy as the service loads it: its properties with and without
// initial values, RPC "set" and "get_capabilities", start and stop, the
// refusal of messages; and its discoverer over ONVIF profile entries.
#include "keldo/auth/default_credentials.h"
#include "keldo/cmp/empty_message.h"
#include "keldo/cmp/property_value_text.h"

#include "support/captured_log.h"
#include "support/component/component_rpc.h"
#include "support/component/connection_table.h"
#include "support/component/plugin_components.h"
#include "support/peers/onvif/onvif_profile_reports.h"

#include <gtest/gtest.h>

#include <algorithm>

namespace keldo::test
{
namespace
{

namespace proto = pb::controlmessages::v1;
using Definitions = std::vector<std::pair<std::string, std::string>>;

// Sorted, so that comparisons do not depend on the order in which the component lists its
// properties.
std::vector<std::string> ids_of(const cmp::Component& component)
{
    auto ids = component.properties().get_property_ids();
    std::sort(ids.begin(), ids.end());
    return ids;
}

// The property must exist and hold at least one value, as neither is checked. A secret is read as
// its plain text, which lets the tests compare a real password and not what a client would be
// shown.
std::string value_text(cmp::Component& component, const std::string& id)
{
    const auto value = component.properties().get_property(id)->get_values().front();
    if (const auto* secret = std::get_if<auth::Secret>(&value))
        return secret->text();
    return cmp::property_value_to_string(value);
}

cmp::Property_id_to_value_map stored(const std::vector<std::pair<std::string, std::string>>& values)
{
    // Stands for the values of a saved component: the three base properties are there from the
    // start and the given ones are added to them. Values are appended, so passing a base id such
    // as "user_data" would give it a second value instead of replacing the first.
    cmp::Property_id_to_value_map map{{"instance_id", {{"proxy-1"}, {}}},
                                      {"component_start_failure_handling", {{"Abort_starting_pipeline"}, {}}},
                                      {"user_data", {{""}, {}}}};
    for (const auto& [id, value] : values)
        map[id].values.push_back(value);
    return map;
}

// The same three ids that stored() fills in. The two lists have to agree, because the expected ids
// of each row are built from this one.
const std::vector<std::string> base_ids{"component_start_failure_handling", "instance_id", "user_data"};

// Adds the base ids and sorts, to match the order that ids_of gives.
std::vector<std::string> with_base(std::vector<std::string> ids)
{
    ids.insert(ids.end(), base_ids.begin(), base_ids.end());
    std::sort(ids.begin(), ids.end());
    return ids;
}

TEST(Video_proxy, properties_follow_the_initial_values)
{
    const auto& defaults = auth::default_credentials("device");
    // Without initial values the component has its full set of properties, each with its default.
    auto plain = create_plugin("video_proxy", "proxy-1");
    EXPECT_EQ(ids_of(*plain), with_base({"framerate", "onvif_device_uri", "password", "resolution_height",
                                         "resolution_width", "rtsp_uri", "username"}));
    EXPECT_EQ(value_text(*plain, "username"), defaults.user);
    EXPECT_EQ(value_text(*plain, "password"), defaults.password);
    EXPECT_EQ(value_text(*plain, "framerate"), "1");
    EXPECT_EQ(value_text(*plain, "resolution_width"), "800");
    EXPECT_EQ(value_text(*plain, "resolution_height"), "600");
    EXPECT_EQ(value_text(*plain, "rtsp_uri"), "");

    struct Row
    {
        std::vector<std::pair<std::string, std::string>> values;
        std::vector<std::string> ids;
    };
    // With initial values the component has only the properties that these call for. An address
    // alone brings no size or rate, a user name alone brings nothing beyond the base ids, and a
    // joined "1920x1080" gives the same two ids as a separate width and height.
    const Row rows[] = {
        {{{"rtsp_uri", "rtsp://cam/1"}}, with_base({"rtsp_uri"})},
        {{{"username", "admin"}}, with_base({})},
        {{{"resolution", "1920x1080"}}, with_base({"resolution_height", "resolution_width"})},
        {{{"resolution_width", "1920"}, {"resolution_height", "1080"}},
         with_base({"resolution_height", "resolution_width"})},
    };
    for (const Row& row : rows)
    {
        const auto values = stored(row.values);
        auto component = create_plugin("video_proxy", "proxy-1", &values);
        EXPECT_EQ(ids_of(*component), row.ids);
        // Only the rows that give a size have these properties, and each of them means 1920 by
        // 1080, once joined and once split.
        if (component->properties().find_property("resolution_width"))
        {
            EXPECT_EQ(value_text(*component, "resolution_width"), "1920");
            EXPECT_EQ(value_text(*component, "resolution_height"), "1080");
        }
    }
}

TEST(Video_proxy, set_answers_with_the_value_set_and_capabilities_leave_out_the_base_properties)
{
    auto component = create_plugin("video_proxy", "proxy-1");
    const auto set = component_rpc(*component, "set", {"rtsp_uri", "rtsp://cam/2"});
    ASSERT_EQ(set.propertyvalues_size(), 1);
    EXPECT_EQ(set.propertyvalues(0).values(0).stringvalue(), "rtsp://cam/2");
    const auto rate = component_rpc(*component, "set", {"framerate", "25"});
    ASSERT_EQ(rate.propertyvalues_size(), 1);
    EXPECT_EQ(value_text(*component, "framerate"), "25");
    // A text that is no number answers with an error and leaves the old rate of 25 in place, which
    // the check after it reads from the component itself.
    const auto bad = component_rpc(*component, "set", {"framerate", "abc"});
    ASSERT_EQ(bad.errors_size(), 1);
    EXPECT_NE(bad.errors(0).find("Cannot parse property value 'abc'"), std::string::npos);
    EXPECT_EQ(value_text(*component, "framerate"), "25");
    // An id without a value is no error: the answer is simply empty.
    const auto one = component_rpc(*component, "set", {"rtsp_uri"});
    EXPECT_EQ(one.propertyvalues_size(), 0);
    EXPECT_EQ(one.errors_size(), 0);
    // The password answers masked, and the mask sent back keeps it.
    const auto masked = component_rpc(*component, "set", {"password", "********"});
    ASSERT_EQ(masked.propertyvalues_size(), 1);
    EXPECT_EQ(masked.propertyvalues(0).values(0).stringvalue(), "********");
    EXPECT_EQ(value_text(*component, "password"), auth::default_credentials("device").password);

    const auto capabilities = component_rpc(*component, "get_capabilities", {});
    std::vector<std::string> listed;
    for (const auto& definition : capabilities.properties())
        listed.push_back(definition.id());
    // The answer's order is not part of the check. The expected list is the set of ids of a plain
    // component without the three base ones.
    std::sort(listed.begin(), listed.end());
    EXPECT_EQ(listed,
              (std::vector<std::string>{"framerate", "onvif_device_uri", "password", "resolution_height",
                                        "resolution_width", "rtsp_uri", "username"}));
    EXPECT_EQ(capabilities.methoddescriptions_size(), 2);
    // The id is a valid one, so the error is about the call "get" itself.
    EXPECT_EQ(component_rpc(*component, "get", {"rtsp_uri"}).errors_size(), 1);
}

TEST(Video_proxy, starts_and_stops_and_refuses_messages)
{
    auto component = create_plugin("video_proxy", "proxy-1");
    Connection_table table;
    // The component joins the table before it is initialized with the context that the table hands
    // out.
    table.add(component);
    EXPECT_TRUE(component->initialize_component(table.context()));
    EXPECT_TRUE(component->start_component());
    // Set up after the start, so only errors from the message or later can satisfy the check.
    Captured_log log(log::Severity::Error);
    component->receive("input", std::make_shared<cmp::Empty_message>(), cmp::Delivery_record{"upstream"});
    EXPECT_TRUE(log.mentions("Message processing not implemented.")) << log.lines().size();
    // A refused message leaves the component able to stop as usual.
    EXPECT_TRUE(component->stop_component());
}

TEST(Video_proxy_discoverer, derives_one_proxy_per_onvif_profile)
{
    const auto discoverer = discoverer_of("video_proxy");
    EXPECT_EQ(discoverer->name(), "keldo::cmp::plg::video::proxy::Video_proxy_discoverer");
    auto full = onvif_profile("cam1", "Profile_1", "rtsp://cam1/1", "admin", "pw1");
    full.framerate = 25.0;
    full.resolution = "1920x1080";
    // Three profiles with less and less in them: a full one, one with a user name but no stream
    // address, and one with an empty host name.
    const auto reports = rediscovered(
        *discoverer, onvif_profile_reports({full, onvif_profile("cam1", "Profile_2", std::nullopt, "admin"),
                                            onvif_profile("", "Profile_3")}));
    ASSERT_EQ(reports.size(), 3u);
    const auto& first = entry_of(reports[0]);
    EXPECT_EQ(first.grabbertype(), "keldo::cmp::plg::video::proxy::Video_proxy");
    EXPECT_EQ(first.grabbername(), "cam1 - Profile_1");
    EXPECT_EQ(first.discovererid(), "keldo::cmp::plg::video::proxy::Video_proxy_discoverer");
    // The order of the definitions counts here. A known size is reported as one joined
    // "resolution", and the rate of 25.0 is written as "25".
    EXPECT_EQ(definitions_of(first),
              (Definitions{{"component_start_failure_handling", "Abort_starting_pipeline"},
                           {"user_data", ""},
                           {"username", "admin"},
                           {"password", "pw1"},
                           {"onvif_device_uri", "http://127.0.0.1/onvif/device_service"},
                           {"rtsp_uri", "rtsp://cam1/1"},
                           {"framerate", "25"},
                           {"resolution", "1920x1080"}}));
    // The rate and size taken from the profile are each offered as the one valid value.
    for (const auto& definition : first.propertydefinitions())
    {
        if (definition.id() == "framerate" || definition.id() == "resolution")
        {
            EXPECT_EQ(definition.validvalues_size(), 1) << definition.id();
        }
    }
    // What the profile lacks is left out or replaced: no stream address is listed, the user name
    // given alone is not reported either, and rate and size fall back to 1 and to 800 by 600, the
    // latter as two properties.
    EXPECT_EQ(definitions_of(entry_of(reports[1])),
              (Definitions{{"component_start_failure_handling", "Abort_starting_pipeline"},
                           {"user_data", ""},
                           {"onvif_device_uri", "http://127.0.0.1/onvif/device_service"},
                           {"framerate", "1"},
                           {"resolution_width", "800"},
                           {"resolution_height", "600"}}));
    // An empty host name is replaced by a fixed text, compared here to the letter.
    EXPECT_EQ(entry_of(reports[2]).grabbername(), "Unkown hostname - Profile_3");
    int reported = 0;
    // Asked to discover on its own, it reports nothing: its entries come from the reports of ONVIF
    // profiles fed to it.
    discoverer->discover([&](const res::Discoverer::Device_message&) { ++reported; });
    EXPECT_EQ(reported, 0);
}

TEST(Video_proxy_discoverer, a_host_name_that_is_no_text_ends_the_pass)
{
    const auto discoverer = discoverer_of("video_proxy");
    auto input =
        onvif_profile_reports({onvif_profile("cam1", "Profile_1"), onvif_profile("cam1", "Profile_2")});
    // Only the second device is changed, so the first still shows what is reported before the
    // failure.
    auto* second = input.mutable_events(0)->mutable_discovereddeviceevent()->mutable_devices(1);
    // The comma joins both calls into one statement, so the condition governs the two together.
    // The host name becomes the integer 7.
    for (auto& definition : *second->mutable_propertydefinitions())
        if (definition.id() == "hostname")
            definition.set_valuetype(proto::PipelineComponentPropertyDefinition::INTEGER),
                definition.set_defaultvalue("7");
    std::string failure;
    // The first profile was already handed out when the second one failed, so one report remains,
    // and the reason arrives in the text.
    EXPECT_EQ(rediscovered(*discoverer, input, &failure).size(), 1u);
    EXPECT_FALSE(failure.empty());
}

} // namespace
} // namespace keldo::test
