// The RTSP Client plugin as the service loads it: the URI checks of start,
// the properties and RPC answers of its two construction modes, the lines of
// stop, the stream it forwards only while running, and its discoverer over
// the ONVIF extension's profile entries.
#include "keldo/cmp/msg/base_type_message.h"
#include "keldo/cmp/property_value_text.h"
#include "keldo/pb/container/v1/data/CodecProperties.pb.h"
#include "keldo/pb/container/v1/data/MediaCodecProperties.pb.h"

#include "support/captured_log.h"
#include "support/captured_stdout.h"
#include "support/component/board_stand_in/rtsp_cameras.h"
#include "support/component/component_outputs.h"
#include "support/component/component_rpc.h"
#include "support/component/connection_table.h"
#include "support/component/plugin_components.h"
#include "support/component/property_texts.h"
#include "support/peers/onvif/onvif_profile_reports.h"
#include "support/wait.h"

#include <gtest/gtest.h>

#include <algorithm>

namespace keldo::test
{
namespace
{

namespace proto = pb::controlmessages::v1;
namespace pbc = pb::container::v1;

// A component of the plugin, initialized and started as the engine does it.
class Started
{
  public:
    // The parameter shares the member's name and is moved from in the initializer list, so the
    // body must write this->component: the bare name would mean the emptied pointer.
    explicit Started(std::shared_ptr<cmp::Component> component) : component(std::move(component))
    {
        // Attached in the constructor, before start() can run, so a stream that begins at once is
        // already being recorded.
        outputs = std::make_unique<Component_outputs>(*this->component);
        table.add(this->component);
    }
    // Stops the component whether start() succeeded, failed or was not called, and again after a
    // test's own stop. The destructor body runs before the members go, so outputs and table still
    // exist during the stop.
    ~Started() { component->stop_component(); }
    // Initialize needs the context of the table the constructor filled. If it fails,
    // start_component() is skipped and the result is false, so a false answer does not tell which
    // of the two refused. It may be called after an earlier stop.
    bool start() { return component->initialize_component(table.context()) && component->start_component(); }

    // Declared first and therefore destroyed last of the three, after the outputs built on it and
    // the table it was added to.
    std::shared_ptr<cmp::Component> component;
    std::unique_ptr<Component_outputs> outputs;
    Connection_table table;
};

// Creates the component without initial values, the mode in which it has the full set of
// properties, and leaves it uninitialized so that a test can set more before Started takes over.
std::shared_ptr<cmp::Component> client_with_uri(const std::string& uri)
{
    auto component = create_plugin("rtsp_client", "rtsp-1");
    set_value(*component, "rtsp_uri", uri);
    return component;
}

TEST(Rtsp_client, start_checks_the_uri)
{
    struct Row
    {
        const char* uri;
        bool started;
        const char* logged;
    };
    // The rows follow the order of the checks: empty text, missing scheme, wrong scheme, missing
    // host. "//admin:hunter2@/p" lacks both scheme and host and gets the scheme message, so that
    // check comes first. "Rtsp" is refused although "RTSP" and "rtsp" pass, so the comparison does
    // not simply ignore case. The two accepted rows start without the test providing a camera at
    // that address.
    const Row rows[] = {
        {"", false, "RTSP url cannot be empty"},
        {"cam", false, "Invalid RTSP uri: Scheme cannot be empty: \"cam\"."},
        {"Rtsp://h/p", false, "Invalid RTSP uri: Scheme should be \"rtsp\": \"Rtsp\"."},
        {"http://h/p", false, "Invalid RTSP uri: Scheme should be \"rtsp\": \"http\"."},
        {"rtsp:///p", false, "Invalid RTSP uri: Host cannot be empty: \"rtsp:///p\"."},
        {"//admin:hunter2@/p", false, "Invalid RTSP uri: Scheme cannot be empty: \"//admin:********@/p\"."},
        {"RTSP://127.0.0.1:1/p", true, nullptr},
        {"rtsp://127.0.0.1:1/p", true, nullptr},
    };
    for (const Row& row : rows)
    {
        SCOPED_TRACE(row.uri);
        // A new capture for each row keeps one row's message from satisfying the next. It is
        // declared before the client and so outlives the stop in the client's destructor.
        Captured_log log(log::Severity::Error);
        Started client(client_with_uri(row.uri));
        EXPECT_EQ(client.start(), row.started);
        if (row.logged)
        {
            EXPECT_TRUE(log.mentions(row.logged)) << log.lines().size();
        }
        // Checked in each row, though it matters for the one with a password: its URI must be
        // logged with the mask in place of "hunter2".
        EXPECT_FALSE(log.mentions("hunter2"));
    }
}

TEST(Rtsp_client, without_initial_values_it_has_every_property_and_answers_get_and_set)
{
    auto component = create_plugin("rtsp_client", "rtsp-1");
    // The comparison includes the order, so a new property has to be entered here at its
    // alphabetical place.
    EXPECT_EQ(ids_of(*component),
              (std::vector<std::string>{"branch", "component_start_failure_handling", "image_path",
                                        "instance_id", "media_codec", "password", "rtsp_uri", "stream_index",
                                        "user_data", "username"}));
    EXPECT_EQ(value_text(*component, "stream_index"), "1");
    EXPECT_EQ(value_text(*component, "media_codec"), "0");
    EXPECT_EQ(value_text(*component, "image_path"), "");
    EXPECT_EQ(value_text(*component, "username"), "");
    const auto* codecs = component->properties().get_property("media_codec")->valid_values();
    ASSERT_TRUE(codecs);
    // Has to stop the test on a mismatch, because index 3 is read next and is valid only with four
    // entries.
    ASSERT_EQ(codecs->size(), 4u);
    EXPECT_EQ(codecs->entries()[3].name.str(), "HEVC");

    const auto capabilities = component_rpc(*component, "get_capabilities", {});
    std::vector<std::string> listed;
    for (const auto& definition : capabilities.properties())
        listed.push_back(definition.id());
    // The component has "branch", yet its capabilities leave it out, so the two lists are not
    // interchangeable.
    EXPECT_EQ(std::count(listed.begin(), listed.end(), "branch"), 0);
    EXPECT_EQ(std::count(listed.begin(), listed.end(), "rtsp_uri"), 1);
    EXPECT_EQ(capabilities.methoddescriptions_size(), 3);

    // "instance_id" is among the ids above, but get returns no value for it.
    EXPECT_EQ(component_rpc(*component, "get", {"instance_id"}).propertyvalues_size(), 0);
    set_value(*component, "password", auth::Secret("pw"));
    const auto password = component_rpc(*component, "get", {"password"});
    ASSERT_EQ(password.propertyvalues_size(), 1);
    // The mask has eight characters for the two of "pw", as it has for the seven of "hunter2" in
    // the URI test, so it does not give away the length.
    EXPECT_EQ(password.propertyvalues(0).values(0).stringvalue(), "********");
    // The mask sent back keeps the password.
    component_rpc(*component, "set", {"password", "********"});
    // Read from the property itself, since get would show the same mask whether the password was
    // kept or overwritten.
    EXPECT_EQ(std::get<auth::Secret>(component->properties().get_property("password")->get_values().front()),
              auth::Secret("pw"));

    const auto set = component_rpc(*component, "set", {"rtsp_uri", "rtsp://cam/1"});
    ASSERT_EQ(set.propertyvalues_size(), 1);
    EXPECT_EQ(set.propertyvalues(0).values(0).stringvalue(), "rtsp://cam/1");
    EXPECT_EQ(value_text(*component, "rtsp_uri"), "rtsp://cam/1");
    const auto branch = component_rpc(*component, "set", {"branch", "4"});
    ASSERT_EQ(branch.propertyvalues_size(), 1);
    // The request was for 4 and the answer is 0: set replies with a value, not an error, even when
    // the requested one is not taken.
    EXPECT_EQ(branch.propertyvalues(0).values(0).stringvalue(), "0");
    const auto one_argument = component_rpc(*component, "set", {"rtsp_uri"});
    // Without a value argument, set answers with neither values nor errors.
    EXPECT_EQ(one_argument.propertyvalues_size(), 0);
    EXPECT_EQ(one_argument.errors_size(), 0);
}

TEST(Rtsp_client, with_initial_values_it_has_only_those_and_answers_capabilities_only)
{
    const auto values = stored_texts({{"instance_id", "cam1 - Profile_1"},
                                      {"component_start_failure_handling", "Abort_starting_pipeline"},
                                      {"user_data", ""},
                                      {"rtsp_uri", "rtsp://127.0.0.1:1/p"},
                                      {"stream_index", "2"},
                                      {"username", "admin"}});
    // Passing the stored values selects the second construction mode. Six go in and five
    // properties come out.
    auto component = create_plugin("rtsp_client", "rtsp-1", &values);
    // "username" without "password" gives neither.
    EXPECT_EQ(ids_of(*component), (std::vector<std::string>{"component_start_failure_handling", "instance_id",
                                                            "rtsp_uri", "stream_index", "user_data"}));
    for (const char* method : {"get", "set"})
    {
        // Refused although "rtsp_uri" is one of the properties this component has, so it is the
        // method that is unhandled, not the id.
        const auto answer = component_rpc(*component, method, {"rtsp_uri", "x"});
        ASSERT_EQ(answer.errors_size(), 1) << method;
        EXPECT_NE(answer.errors(0).find("Unhandled RPC method."), std::string::npos);
    }
    EXPECT_GT(component_rpc(*component, "get_capabilities", {}).properties_size(), 0);

    // Without the image value start throws, and the host applies the policy.
    Started client(component);
    // The same URI is accepted in start_checks_the_uri, so the refusal does not come from the URI
    // check.
    EXPECT_FALSE(client.start());
}

TEST(Rtsp_client, stop_writes_its_three_lines_and_without_receiver_nothing)
{
    Started client(client_with_uri("rtsp://127.0.0.1:1/p"));
    Captured_stdout out;
    keldo::test::Captured_log out_log;
    // Stopping before any start still succeeds, which is what lets the destructor of Started stop
    // unconditionally.
    EXPECT_TRUE(client.component->stop_component());
    EXPECT_EQ(out_log.take(""), "");
    ASSERT_TRUE(client.start());
    EXPECT_TRUE(client.component->stop_component());
    // Compared as a whole, so the order of the lines and the last line break count too.
    EXPECT_EQ(out_log.take(""), "Stopping rtsp client\nReset\nDone\n");
}

TEST(Rtsp_client, forwards_the_stream_while_running_with_the_credentials_it_has)
{
    // Declared before the client, so the cameras are still there when the client's destructor
    // stops it.
    Rtsp_cameras cameras;
    auto component = client_with_uri(cameras.secure_uri());
    set_value(*component, "username", std::string(Rtsp_cameras::user));
    set_value(*component, "password", auth::Secret(Rtsp_cameras::password));
    // Differs from the default of 1, so finding "5" in the messages below proves that the property
    // was used.
    set_value(*component, "stream_index", std::string("5"));
    Started client(component);
    ASSERT_TRUE(client.start());
    // Must end the test on a timeout: with no outputs, the loop over the messages below would pass
    // without checking anything.
    ASSERT_TRUE(wait_until([&] { return client.outputs->count() >= 10; }, std::chrono::seconds(15)));
    client.component->stop_component();
    // Counted after stop has returned, so messages sent during the stop are allowed, while one
    // arriving in the following 300 ms fails the test.
    const std::size_t at_stop = client.outputs->count();
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    EXPECT_EQ(client.outputs->count(), at_stop);
    for (const auto& emitted : client.outputs->all())
    {
        EXPECT_EQ(emitted.pipe, "output");
        // The static_pointer_cast below makes no check at run time; this type name is what it
        // relies on.
        EXPECT_EQ(emitted.message->get_type(), "base_type_safe");
        const auto& container =
            *std::static_pointer_cast<const cmp::msg::Base_type_safe_message>(emitted.message)
                 ->get_base_type_safe()
                 ->read();
        // The source id is the instance name that client_with_uri gave to create_plugin.
        EXPECT_EQ(container.sourceid(), "rtsp-1");
        ASSERT_EQ(container.data_size(), 1);
        EXPECT_EQ(container.data(0).streamindices(0), "5");
        // H.264 is reported although "media_codec" was left at its default of 0.
        EXPECT_EQ(container.data(0)
                      .metadata()
                      .codec()
                      .properties()
                      .GetExtension(pbc::data::MediaCodecProperties::MediaProperties)
                      .codecid(),
                  pbc::data::MediaCodecProperties::CODEC_ID_H264);
    }
}

// --- discoverer ---

TEST(Rtsp_client_discoverer, derives_one_client_per_onvif_profile)
{
    const auto discoverer = discoverer_of("rtsp_client");
    EXPECT_EQ(discoverer->name(), "keldo::cmp::plg::streamer::rtsp::::Rtsp_client_discoverer");
    // Has a host, a name and an address like the first profile, but carries another discoverer's
    // id, which is why it is passed over.
    auto foreign = onvif_profile("other", "P", "rtsp://x");
    foreign.discoverer_id = "keldo::xtn::wsdd::Wsdd_extension_onvif_discoverer";
    const auto input =
        onvif_profile_reports({onvif_profile("cam1", "Profile_1", "rtsp://cam1/1", "admin", "pw1"),
                               onvif_profile("", "Profile_2", std::nullopt, "admin"), foreign,
                               onvif_profile(std::nullopt, "Profile_3", "rtsp://cam1/3")});
    const Discovery_reports reports = rediscovered(*discoverer, input);
    // Four profiles go in and three reports come out in input order: index 2 is Profile_3, because
    // the foreign one leaves no gap.
    ASSERT_EQ(reports.size(), 3u);
    const auto& first = entry_of(reports[0]);
    EXPECT_EQ(first.grabbertype(), "keldo::cmp::plg::onvif::client::Rtsp_client");
    // Host and profile name joined by " - ", the same form as the "instance_id" in the initial
    // values test.
    EXPECT_EQ(first.grabbername(), "cam1 - Profile_1");
    EXPECT_EQ(first.discovererid(), "keldo::cmp::plg::streamer::rtsp::::Rtsp_client_discoverer");
    EXPECT_EQ(first.deviceid(), "urn:uuid:camera-1");
    EXPECT_EQ(first.displayinfo(), "Camera 1 at 127.0.0.1");
    EXPECT_EQ(first.properties_size(), 0);
    EXPECT_EQ(definitions_of(first), (std::vector<std::pair<std::string, std::string>>{
                                         {"component_start_failure_handling", "Abort_starting_pipeline"},
                                         {"user_data", ""},
                                         {"branch", "0"},
                                         {"stream_index", "1"},
                                         {"rtsp_uri", "rtsp://cam1/1"},
                                         {"image_path", ""},
                                         {"username", "admin"},
                                         {"password", "pw1"},
                                         {"media_codec", "0"}}));
    // No password, no credentials; no stream address, no "rtsp_uri".
    EXPECT_EQ(entry_of(reports[1]).grabbername(), "Unkown hostname - Profile_2");
    // Nine definitions as in the first entry, less "rtsp_uri", "username" and "password".
    EXPECT_EQ(definitions_of(entry_of(reports[1])).size(), 6u);
    EXPECT_EQ(entry_of(reports[2]).grabbername(), "Unkown hostname - Profile_3");
    // This profile has an address but no credentials: nine less two. Its host is absent, where the
    // one before had an empty text, and both get the same replacement name.
    EXPECT_EQ(definitions_of(entry_of(reports[2])).size(), 7u);
    for (const auto& report : reports)
        EXPECT_EQ(entry_of(report).deviceid(), "urn:uuid:camera-1");
}

TEST(Rtsp_client_discoverer, reports_nothing_but_for_onvif_profiles_and_stops_at_a_profile_without_name)
{
    const auto discoverer = discoverer_of("rtsp_client");
    int reported = 0;
    // Run on its own, without reports from another discoverer, it has nothing to derive clients
    // from.
    discoverer->discover([&](const res::Discoverer::Device_message&) { ++reported; });
    EXPECT_EQ(reported, 0);
    EXPECT_TRUE(rediscovered(*discoverer, proto::MessageBase()).empty());
    proto::MessageBase other = onvif_profile_reports({onvif_profile("cam1", "Profile_1")});
    // The profile entry stays intact and only the event type changes, so the type alone decides
    // that it is ignored.
    other.mutable_events(0)->set_type(proto::events::LOG_MESSAGE);
    EXPECT_TRUE(rediscovered(*discoverer, other).empty());

    std::string failure;
    const auto reports = rediscovered(
        *discoverer,
        onvif_profile_reports({onvif_profile("cam1", "Profile_1"), onvif_profile("cam1", std::nullopt),
                               onvif_profile("cam1", "Profile_3")}),
        &failure);
    // The report for Profile_1 went out before the failure and stays valid; Profile_3 is not
    // reached.
    EXPECT_EQ(reports.size(), 1u);
    // The missing name is read as an empty optional, which ends the run with this text instead of
    // skipping the profile.
    EXPECT_EQ(failure, "Attempted to access the value of an uninitialized optional object.");
}

} // namespace
} // namespace keldo::test
