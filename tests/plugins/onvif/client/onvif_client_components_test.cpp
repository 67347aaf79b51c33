// The ONVIF Client and the Quick ONVIF Client as the service loads them,
// against the ONVIF server of the tests on loopback (with its UsernameToken
// check) and against a device that never answers.
#include "keldo/auth/default_credentials.h"
#include "keldo/auth/secret.h"
#include "keldo/cmp/property_value_text.h"
#include "keldo/ext/gsoap/onvif/client/onvif_device_connection.h"
#include "keldo/ext/gsoap/onvif/data/tt/profile.h"
#include "keldo/pb/container/v1/commands/PTZ.pb.h"

#include "support/captured_log.h"
#include "support/component/component_rpc.h"
#include "support/component/connection_table.h"
#include "support/component/plugin_components.h"
#include "support/component/property_texts.h"
#include "support/peers/onvif/onvif_test_server.h"
#include "support/peers/silent_server.h"
#include "support/wait.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>

namespace keldo::test
{
namespace
{

namespace pbc = pb::container::v1;
using keldo::ext::gsoap::onvif::conf::Message_type;

// This is the one login the test device accepts. Client fixtures that pass "secret-1" get through
// the UsernameToken check, any other text fails it. Each call builds a fresh object, so the
// servers of two tests share nothing.
std::shared_ptr<Onvif_test_server::Credentials> device_credentials()
{
    return std::make_shared<Onvif_test_server::Credentials>(
        Onvif_test_server::Credentials{{"admin", "secret-1"}});
}

// A component of the plugin, initialised and started as the engine does it.
class Started
{
  public:
    // The parameter hides the member of the same name and is empty after the move, so the body has
    // to write this->component to hand the stored pointer to the table. Plain component would add
    // a null pointer.
    explicit Started(std::shared_ptr<cmp::Component> component) : component(std::move(component))
    {
        table.add(this->component);
    }
    // The stop runs whatever happened before, even after an initialise that failed or a start that
    // was not tried. The encoder test also stops by hand first, so stop_component has to bear a
    // second call.
    ~Started() { component->stop_component(); }
    bool initialize() { return component->initialize_component(table.context()); }
    // A failed initialise short-circuits, so start_component is not called and the result is
    // false. Tests that need to look between the two steps call initialize() and then
    // component->start_component() themselves.
    bool start() { return initialize() && component->start_component(); }
    // The message goes straight into the port named "input", with an empty delivery record and no
    // upstream component. The result tells whether the component took the message, not whether the
    // device obeyed it.
    bool receive(const pbc::BaseType& container)
    {
        return component->receive("input", base_type_message(container), cmp::Delivery_record{});
    }

    // Declared before the table, so it is destroyed after it: the component is still held while
    // the table goes away.
    std::shared_ptr<cmp::Component> component;
    Connection_table table;
};

// The component comes back configured but not initialised, so nothing has been sent to the device
// yet and a test can start its log or its clock first. The stream address is a mere filler, as
// these tests look at PTZ and not at video.
std::shared_ptr<cmp::Component> quick_client(const std::string& device_uri, const std::string& password)
{
    auto component = create_plugin("onvif_client_quick", "quick-1");
    set_value(*component, "onvif_device_uri", device_uri);
    set_value(*component, "onvif_profile_token", std::string("cam1"));
    set_value(*component, "rtsp_uri", std::string("rtsp://127.0.0.1:1/none"));
    set_value(*component, "username", std::string("admin"));
    // The property holds an auth::Secret and not a string, which is also the type the tests read
    // it back with.
    set_value(*component, "password", auth::Secret(password));
    return component;
}

// Builds a container with one PTZ command. The orientations keep their order, which matters when
// two of them concern the same axis. For example {{LEFT, 0.3}} with tele 0.5 gives one orientation
// and one ZOOM_TELE lens, while a tele of nullopt adds no lens at all.
pbc::BaseType ptz_container(const std::vector<std::pair<int, double>>& orientations,
                            std::optional<double> tele = std::nullopt, bool stop = false)
{
    pbc::BaseType container;
    auto& ptz = *container.add_commands()->MutableExtension(pbc::commands::PTZ::ptzCommand);
    for (const auto& [type, quantity] : orientations)
    {
        auto& orientation = *ptz.add_orientation();
        // The pairs carry plain ints so that the enumerators convert by themselves in the braced
        // lists of the callers; the setter wants the enum type back.
        orientation.set_myorientation(static_cast<pbc::commands::Orientation::OrientationType>(type));
        orientation.set_quantity(quantity);
    }
    if (tele)
    {
        auto& lens = *ptz.add_lens();
        lens.set_action(pbc::commands::Lens::ZOOM_TELE);
        lens.set_quantity(*tele);
    }
    // Without a stop the field stays unset instead of being set to false.
    if (stop)
        ptz.set_stop(true);
    return container;
}

// The component is created but not initialised, so the expected values are those it has from
// construction, and no device is needed.
TEST(Quick_onvif_client, describes_itself_with_the_base_properties_and_default_credentials)
{
    auto component = create_plugin("onvif_client_quick", "quick-1");
    EXPECT_EQ(component->get_component_info().type_name(),
              "keldo::cmp::plg::onvif::client::quick::Quick_onvif_client");
    EXPECT_EQ(component->get_component_info().display_name().str(), "Quick ONVIF Client");
    // The comparison is exact and ordered, so a new property has to be put into this list at its
    // alphabetical place.
    EXPECT_EQ(ids_of(*component),
              (std::vector<std::string>{"branch", "component_start_failure_handling", "instance_id",
                                        "onvif_device_uri", "onvif_profile_token", "password", "rtsp_uri",
                                        "stream_index", "user_data", "username"}));
    const auto& defaults = auth::default_credentials("device");
    EXPECT_EQ(value_text(*component, "username"), defaults.user);
    EXPECT_EQ(std::get<auth::Secret>(component->properties().get_property("password")->get_values().front()),
              auth::Secret(defaults.password));
    EXPECT_EQ(value_text(*component, "stream_index"), "1");
    EXPECT_EQ(value_text(*component, "branch"), "0");
}

// Four commands go in and three must come out, because a roll has no counterpart among the moves.
// The log is opened before the start so that it also holds the warnings of initialise.
TEST(Quick_onvif_client, forwards_ptz_commands_to_the_device_with_the_mapped_speeds)
{
    Onvif_test_server server(device_credentials());
    ASSERT_TRUE(server.start());
    Started client(quick_client(server.url(), "secret-1"));
    Captured_log log(log::Severity::Warning);
    ASSERT_TRUE(client.start());
    // This warning stands for a missing PTZ proxy, as the silent device further down shows. Its
    // absence means that the moves below have a way to the device.
    EXPECT_FALSE(log.mentions("does not support PTZ."));

    using Orientation = pbc::commands::Orientation;
    EXPECT_TRUE(client.receive(ptz_container({{Orientation::LEFT, 0.3}}, 0.5)));
    // Two pan orientations in one command are not added up: the later one replaces the earlier.
    // RIGHT 0.2 followed by LEFT 0.4 arrives as -0.4 and not as -0.2.
    EXPECT_TRUE(client.receive(ptz_container({{Orientation::RIGHT, 0.2}, {Orientation::LEFT, 0.4}})));
    // A stop outweighs the orientation beside it, so this command arrives as a Stop and not as a
    // move.
    EXPECT_TRUE(client.receive(ptz_container({{Orientation::LEFT, 0.3}}, std::nullopt, true)));
    EXPECT_TRUE(client.receive(ptz_container({{Orientation::ROLL, 0.3}})));
    // The wait accepts three or more, and the exact check after it then fails if a fourth message
    // has come in by that time.
    ASSERT_TRUE(wait_until([&] { return server.published().size() >= 3; }, std::chrono::seconds(30)));
    const auto published = server.published();
    ASSERT_EQ(published.size(), 3u);
    ASSERT_EQ(published[0]->type, Message_type::Continuous_move);
    const auto& first = published[0]->continuous_move->velocity;
    // LEFT turns the positive quantity 0.3 into a pan speed of -0.3, the tilt stays 0 and
    // ZOOM_TELE keeps its sign. The quantities are doubles but the speeds are floats, hence the
    // float comparison.
    EXPECT_FLOAT_EQ(first.pan_tilt->x, -0.3f);
    EXPECT_FLOAT_EQ(first.pan_tilt->y, 0.0f);
    EXPECT_FLOAT_EQ(first.zoom->x, 0.5f);
    EXPECT_EQ(published[0]->continuous_move->profile_token, "cam1");
    ASSERT_EQ(published[1]->type, Message_type::Continuous_move);
    EXPECT_FLOAT_EQ(published[1]->continuous_move->velocity.pan_tilt->x, -0.4f);
    EXPECT_EQ(published[2]->type, Message_type::Stop);
}

// A refusal by the device is no error for the caller: start and receive still report success, and
// the refusal shows in the log alone.
TEST(Quick_onvif_client, a_refused_login_moves_nothing)
{
    Onvif_test_server server(device_credentials());
    ASSERT_TRUE(server.start());
    // An empty password sends no security header at all: the device refuses
    // the moves as it refuses a wrong password.
    for (const char* password : {"", "wrong"})
    {
        SCOPED_TRACE(password);
        Started client(quick_client(server.url(), password));
        // A new log for each password, so the messages of the first pass cannot satisfy the checks
        // of the second.
        Captured_log log;
        ASSERT_TRUE(client.start());
        // There is no wait before the log is read, so the test counts on the refused call being
        // over when receive returns.
        EXPECT_TRUE(client.receive(ptz_container({{pbc::commands::Orientation::LEFT, 0.3}})));
        EXPECT_TRUE(log.mentions("after calling '_ptz_binding_proxy->ContinuousMove(") &&
                    log.mentions("[ter:NotAuthorized]"))
            << ::testing::PrintToString(log.messages());
        // The server runs in this process, so its own lines land in the same log. Its "no token"
        // line is expected for the empty password, where the request carries no security header.
        if (std::string(password).empty())
        {
            EXPECT_TRUE(log.mentions("Refused a request from 127.0.0.1 (no token"));
        }
        // Neither pass sends the right password, so what this check covers is the server's side,
        // which does know it.
        EXPECT_FALSE(log.mentions("secret-1"));
    }
    // The server outlives both clients, so this one check after the loop covers both passwords.
    EXPECT_TRUE(server.published().empty());
}

// Initialise has to succeed without any answer. The limit of a minute is there to catch a hang and
// does not measure the time-outs themselves.
TEST(Quick_onvif_client, a_silent_device_holds_initialise_only_for_the_time_outs)
{
    Silent_server silent;
    Started client(quick_client("http://127.0.0.1:" + silent.port() + "/onvif/device_service", "secret-1"));
    Captured_log log(log::Severity::Warning);
    const auto begin = std::chrono::steady_clock::now();
    ASSERT_TRUE(client.initialize());
    // Connect (2 s) and I/O (1 s) time-outs; generous for a loaded machine.
    EXPECT_LT(std::chrono::steady_clock::now() - begin, std::chrono::seconds(60));
    // Called on the component because client.start() would initialise a second time and wait for
    // the silent device again.
    ASSERT_TRUE(client.component->start_component());
    EXPECT_TRUE(log.mentions("does not support PTZ."));
    // No PTZ proxy: the commands are dropped with a Warning naming the device.
    EXPECT_TRUE(client.receive(ptz_container({{pbc::commands::Orientation::UP, 0.3}})));
    // A repeated command is dropped the same way and still counts as received. The check below
    // looks for the text and does not count its occurrences.
    EXPECT_TRUE(client.receive(ptz_container({{pbc::commands::Orientation::UP, 0.3}})));
    EXPECT_TRUE(log.mentions("Dropping PTZ command: ONVIF device 'http://127.0.0.1:" + silent.port() +
                             "/onvif/device_service' has no PTZ service."));
}

// Without stored values the property list equals that of the quick client. The encoder properties
// come with the stored values, as the next test shows.
TEST(Onvif_client, created_without_values_has_no_encoder_properties_and_no_rpc)
{
    auto component = create_plugin("onvif_client_client", "client-1");
    const auto& info = component->get_component_info();
    EXPECT_EQ(info.type_name(), "keldo::cmp::plg::onvif::client::Onvif_client");
    EXPECT_EQ(info.display_name().str(), "ONVIF Client");
    // The description is pinned by its length, so a change to its text needs a new number here.
    EXPECT_EQ(info.description().str().size(), 359u);
    EXPECT_EQ(ids_of(*component),
              (std::vector<std::string>{"branch", "component_start_failure_handling", "instance_id",
                                        "onvif_device_uri", "onvif_profile_token", "password", "rtsp_uri",
                                        "stream_index", "user_data", "username"}));
    EXPECT_EQ(value_text(*component, "username"), auth::default_credentials("device").user);
}

// The full set of values as a stored pipeline would hold them, all as text. The fractions in
// framerate and kbitrate are there to show rounding on the way to the device. The encoding is a
// parameter because an empty one makes initialise fail when the device answers.
cmp::Property_id_to_value_map client_values(const std::string& device_uri, const std::string& encoding)
{
    return stored_texts({{"instance_id", "client-1"},
                         {"component_start_failure_handling", "Abort_starting_pipeline"},
                         {"user_data", ""},
                         {"branch", "0"},
                         {"stream_index", "1"},
                         {"onvif_device_uri", device_uri},
                         {"onvif_profile_token", "cam1"},
                         {"rtsp_uri", "rtsp://127.0.0.1:1/none"},
                         {"username", "admin"},
                         {"password", "secret-1"},
                         {"video_encoding", encoding},
                         {"resolution", "1280x720"},
                         {"video_quality", "1"},
                         {"framerate", "24.6"},
                         {"encoding_interval", "1"},
                         {"kbitrate", "2048.4"},
                         {"gov_length", "30"},
                         {"video_encoding_profile", "High"}});
}

// The configuration is written twice, at initialise and again at start after an RPC change. The
// steps build on one another: the later values and rounding checks rest on what the earlier RPC
// calls left in the component.
TEST(Onvif_client, created_from_stored_values_writes_the_encoder_configuration_at_initialise)
{
    Onvif_test_server server(device_credentials());
    ASSERT_TRUE(server.start());
    const auto values = client_values(server.url(), "H264");
    Captured_log log;
    auto component = create_plugin("onvif_client_client", "client-1", &values);
    for (const char* id : {"video_encoding", "video_quality", "framerate", "encoding_interval", "kbitrate",
                           "gov_length", "video_encoding_profile"})
        EXPECT_TRUE(component->properties().get_property(id)) << id;
    // The component keeps the fraction; rounding happens on the way to the device, which therefore
    // holds 2048.
    EXPECT_EQ(std::get<double>(component->properties().get_property("kbitrate")->get_values().front()),
              2048.4);

    Started client(component);
    ASSERT_TRUE(client.initialize());
    EXPECT_TRUE(
        log.mentions("Successfully set video encoder configuration of ONVIF device '" + server.url() + "'."))
        << ::testing::PrintToString(log.messages());

    // The device holds the rounded values.
    const auto held = [&]
    {
        // A new connection for each call, apart from the client's own, so the value is read from
        // the device and not from anything the client remembers.
        keldo::ext::gsoap::onvif::client::Onvif_device_connection device(
            server.url(), std::make_pair(std::string("admin"), std::string("secret-1")));
        // GoogleTest's ASSERT macros need a function that returns void, so inside this lambda the
        // checks are EXPECT.
        EXPECT_TRUE(device.media_proxy());
        const auto profile = device.media_proxy()->get_profile("cam1");
        EXPECT_TRUE(profile && profile->video_encoder_configuration() &&
                    profile->video_encoder_configuration()->rate_control);
        return *profile->video_encoder_configuration()->rate_control;
    };
    // 24.6 becomes 25 and 2048.4 becomes 2048: the values go to the nearest whole number and are
    // not cut off.
    EXPECT_EQ(held().frame_rate_limit, 25);
    EXPECT_EQ(held().bitrate_limit, 2048);

    // The device's options as choices and range texts.
    const auto framerate = component->properties().get_property("framerate");
    EXPECT_NE(framerate->description().str().find("\n\nRange for H.264: 1 - 30."), std::string::npos)
        << framerate->description().str();
    ASSERT_TRUE(framerate->valid_values());
    EXPECT_EQ(framerate->valid_values()->size(), 31u); // 1 to 30 and the stored 24.6
    const auto encoding = component->properties().get_property("video_encoding");
    ASSERT_TRUE(encoding->valid_values());
    EXPECT_EQ(encoding->valid_values()->size(), 1u);
    EXPECT_NE(
        component->properties().get_property("video_quality")->description().str().find("Range: 1 - 1."),
        std::string::npos);

    // An RPC change reaches the device at the next start; a value that is no
    // number is answered with the parse error.
    const auto refused = component_rpc(*component, "set", {"kbitrate", "abc"});
    ASSERT_EQ(refused.errors_size(), 1);
    EXPECT_NE(refused.errors(0).find("Cannot parse property value 'abc'"), std::string::npos);
    // The frame rate takes only the device's choices (and the stored value).
    const auto off_choice = component_rpc(*component, "set", {"framerate", "24.7"});
    // 24.7 is neither a whole number from 1 to 30 nor the stored 24.6, so it is refused and the
    // old value stays. The bit rate below has no such list and takes 1000.4.
    EXPECT_EQ(off_choice.errors_size(), 1);
    EXPECT_EQ(std::get<double>(component->properties().get_property("framerate")->get_values().front()),
              24.6);
    EXPECT_EQ(component_rpc(*component, "set", {"framerate", "20"}).errors_size(), 0);
    component_rpc(*component, "set", {"kbitrate", "1000.4"});
    // Start alone, without another initialise, is enough to write the changed values: 1000.4
    // arrives as 1000.
    ASSERT_TRUE(client.component->start_component()) << ::testing::PrintToString(log.messages());
    EXPECT_EQ(held().bitrate_limit, 1000);
    client.component->stop_component();

    // RPC: the password shows as the mask; excluded ids are not touched.
    const auto password = component_rpc(*component, "get", {"password"});
    ASSERT_EQ(password.propertyvalues_size(), 1);
    EXPECT_EQ(password.propertyvalues(0).values(0).stringvalue(), "********");
    // The mask sent back keeps the stored password.
    component_rpc(*component, "set", {"password", "********"});
    EXPECT_EQ(std::get<auth::Secret>(component->properties().get_property("password")->get_values().front()),
              auth::Secret("secret-1"));
    const auto capabilities = component_rpc(*component, "get_capabilities", {});
    for (const auto& definition : capabilities.properties())
        EXPECT_NE(definition.id(), "onvif_device_uri");
    // The device URI is not open to RPC. The answer is not looked at; what counts is that the
    // value stays the server's.
    component_rpc(*component, "set", {"onvif_device_uri", "http://elsewhere"});
    EXPECT_EQ(value_text(*component, "onvif_device_uri"), server.url());
    EXPECT_FALSE(log.mentions("secret-1"));
}

// The same empty encoding has two outcomes, and the device decides which. With media options at
// hand initialise fails; without a media service there is nothing to write to, so a warning is
// enough.
TEST(Onvif_client, an_empty_encoding_fails_initialise_with_a_device_that_answers)
{
    Onvif_test_server server(device_credentials());
    ASSERT_TRUE(server.start());
    const auto values = client_values(server.url(), "");
    Started client(create_plugin("onvif_client_client", "client-1", &values));
    EXPECT_FALSE(client.initialize());

    // A device that answers nothing: only the Warning, and initialise succeeds.
    Silent_server silent;
    const auto silent_values =
        client_values("http://127.0.0.1:" + silent.port() + "/onvif/device_service", "");
    Captured_log log(log::Severity::Warning);
    Started quiet(create_plugin("onvif_client_client", "client-2", &silent_values));
    EXPECT_TRUE(quiet.initialize());
    EXPECT_TRUE(log.mentions("Could not set video encoder configuration of ONVIF device"));
    EXPECT_TRUE(log.mentions("does not support media."));
}

} // namespace
} // namespace keldo::test
