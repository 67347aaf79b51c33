// The Obscape extension as the host loads it, against a fake camera station
// of our own (python3's ssl with certificates of a test authority made by
// openssl) on the service's fixed port 443, inside a network namespace of
// the test's own: the discoverer over the credentials store and the
// component's polls, their failures and what they never log.
#include "keldo/auth/default_credentials.h"
#include "keldo/cmp/component_context.h"
#include "keldo/cmp/msg/base_type_message.h"
#include "keldo/cmp/property_value_text.h"
#include "keldo/exception.h"
#include "keldo/http/client/http_connection.h"
#include "keldo/pb/container/v1/BaseType.pb.h"
#include "keldo/pb/container/v1/data/MediaCodecProperties.pb.h"
#include "keldo/pb/container/v1/data/VideoCodecProperties.pb.h"
#include "keldo/pb/controlmessages/pipeline_file.h"
#include "keldo/pb/controlmessages/v1/ControlMessages.pb.h"
#include "keldo/pb/controlmessages/v1/Discovery.pb.h"
#include "keldo/pb/controlmessages/v1/Events.pb.h"
#include "keldo/res/credentials_manager_subject.h"
#include "keldo/res/discoverer.h"
#include "keldo/res/discoverer_factory.h"
#include "keldo/xtn/cap/disco/extension_with_discoverer_factory.h"
#include "keldo/xtn/cap/st/auth/extension_with_credentials_manager_subject.h"

#include "support/captured_log.h"
#include "support/captured_stdout.h"
#include "support/command_output.h"
#include "support/component/discovered_devices.h"
#include "support/component/extension_factory.h"
#include "support/component/pipeline_text.h"
#include "support/data/recording_files.h"
#include "support/peers/namespace_self_run.h"
#include "support/peers/network_namespace.h"
#include "support/peers/python_fake_service.h"
#include "support/service/controlled_service_test.h"
#include "support/service/service_process.h"
#include "support/temporary_folder.h"

#include <gtest/gtest.h>

#include <boost/property_tree/ptree.hpp>
#include <nlohmann/json.hpp>

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <sstream>

namespace keldo::test
{
namespace
{

namespace fs = std::filesystem;
namespace pbc = keldo::pb::container::v1;
namespace pbd = keldo::pb::controlmessages::v1::discovery;
using json = nlohmann::json;

const fs::path extension_folder = KELDO_TEST_OBSCAPE_EXTENSION_DIR;
const std::string component_type = "keldo::xtn::obscape::Obscape_component";
const std::string account = "acct";
const std::string account_key = "s3cr3t-key&x";

void run(const std::string& command)
{
    if (std::system((command + " >/dev/null 2>&1").c_str()) != 0)
        throw std::runtime_error("command failed: " + command);
}

std::string file_bytes(const fs::path& path)
{
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

xtn::Extension& obscape_extension()
{
    return loaded_extension(extension_folder);
}

// A test authority, server certificates for "localhost" and for another
// host, and a 640x480 colour JPEG.
struct Station_files
{
    explicit Station_files(const fs::path& folder) : folder(folder)
    {
        run("openssl req -x509 -newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes -days 2 "
            "-subj '/CN=Station Test CA' -addext basicConstraints=critical,CA:TRUE "
            "-addext keyUsage=critical,keyCertSign,cRLSign -keyout '" +
            (folder / "ca.key").string() + "' -out '" + ca().string() + "'");
        issue("localhost");
        issue("otherhost");
        run("ffmpeg -nostdin -y -f lavfi -i testsrc=size=640x480 -frames:v 1 '" + jpeg().string() + "'");
    }

    void issue(const std::string& name) const
    {
        const std::string base = (folder / name).string();
        std::ofstream(base + ".ext") << "subjectAltName=DNS:" << name << "\n";
        run("openssl req -newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes -subj '/CN=" + name +
            "' -keyout '" + base + ".key' -out '" + base + ".csr'");
        run("openssl x509 -req -days 2 -in '" + base + ".csr' -CA '" + ca().string() + "' -CAkey '" +
            (folder / "ca.key").string() + "' -CAcreateserial -extfile '" + base + ".ext' -out '" + base +
            ".pem'");
    }

    fs::path ca() const { return folder / "ca.pem"; }
    fs::path jpeg() const { return folder / "picture.jpg"; }

    fs::path folder;
};

// The fake station on 127.0.0.1:443 with a certificate for the name.
class Fake_station
{
  public:
    Fake_station(const Station_files& files, const std::string& certificate_name)
    {
        answer(json::object());
        const std::string base = (files.folder / certificate_name).string();
        process_ = std::make_unique<Service_process>(
            "/usr/bin/python3",
            std::vector<std::string>{KELDO_TEST_FAKE_STATION, "127.0.0.1", "443", base + ".pem",
                                     base + ".key", answers_file()},
            folder_.path());
        process_->wait_for_output("port ");
    }

    void answer(const json& answers) const
    {
        std::ofstream(answers_file() + ".new") << answers.dump();
        std::rename((answers_file() + ".new").c_str(), answers_file().c_str());
    }

    // Each request's parameters, decoded, and its raw query.
    std::vector<json> queries() const
    {
        std::vector<json> found;
        for (const auto& line : lines_after_prefix(process_->output(), "query "))
            found.push_back(json::parse(line));
        return found;
    }

    std::string output() const { return process_->output(); }

  private:
    std::string answers_file() const { return (folder_.path() / "answers.json").string(); }

    Temporary_folder folder_;
    std::unique_ptr<Service_process> process_;
};

// The extension pointed at the fake station and trusting the test authority.
void point_at_station(const Station_files& files, const std::string& host = "localhost")
{
    boost::property_tree::ptree settings;
    settings.put("enabled", true);
    settings.put("service-host", host);
    settings.put("ca-certificate", files.ca().string());
    obscape_extension().set_settings(settings);
}

std::shared_ptr<res::Discoverer> obscape_discoverer()
{
    auto factory = dynamic_cast<xtn::cap::disco::Extension_with_discoverer_factory&>(obscape_extension())
                       .discoverer_factory();
    const auto discoverers = factory->create_discoverers();
    EXPECT_EQ(discoverers.size(), 1u);
    return discoverers.at(0);
}

std::vector<pbd::DiscoveredDeviceMessage> discover()
{
    return discovered_devices(*obscape_discoverer());
}

std::string default_of(const pbd::DiscoveredDeviceMessage& device, const std::string& id)
{
    for (const auto& definition : device.propertydefinitions())
        if (definition.id() == id)
            return definition.defaultvalue();
    return "<none>";
}

// Replaces the process's credential records by these. The store lives
// while someone holds it, as the host does.
void store_credentials(const std::vector<auth::Credentials_manager_record>& records)
{
    static const auto subject = res::Credentials_manager_subject::instance();
    auto writer = subject->write(res::Credentials_manager_change_event::Added);
    std::vector<auth::Credentials_uuid> ids;
    for (const auto& entry : writer->records())
        ids.push_back(entry.first);
    for (const auto& id : ids)
        writer->remove(id);
    for (const auto& record : records)
        writer->add(record);
}

bool log_holds_key(const Captured_log& log)
{
    for (const auto& line : log.lines())
        if (line.find("s3cr3t") != std::string::npos)
            return true;
    return false;
}

// What the component sends, by pipe.
struct Sent
{
    std::mutex mutex;
    std::vector<pbc::BaseType> video;
    std::vector<pbc::BaseType> sensor;
};

class Obscape_poll
{
  public:
    explicit Obscape_poll(const std::string& station)
    {
        cmp::Property_id_to_value_map values;
        values["instance_id"].values = {"cam"};
        values["component_start_failure_handling"].values = {"Abort_starting_pipeline"};
        values["user_data"].values = {""};
        values["stream_index"].values = {"4"};
        values["username"].values = {account};
        values["password"].values = {account_key};
        values["station_id"].values = {station};
        values["camera_id"].values = {"front"};
        values["branch"].values = {"0"};
        component = extension_component_factory(extension_folder).create_component(component_type, &values);
        for (const char* pipe : {"video", "sensor"})
        {
            const std::string name = pipe;
            connections.push_back(component->connect_output(
                name,
                [this, name](const cmp::Component::Input_message& message, const std::string&)
                {
                    const auto safe = cmp::message_cast<cmp::msg::Base_type_safe_message>(message);
                    const auto read = safe->get_base_type_safe()->read();
                    const std::lock_guard<std::mutex> lock(sent.mutex);
                    (name == "video" ? sent.video : sent.sensor).push_back(*read);
                }));
        }
        EXPECT_TRUE(component->initialize_component(context));
        EXPECT_TRUE(component->start_component());
    }

    ~Obscape_poll() { component->stop_component(); }

    bool tick()
    {
        auto clock = std::make_shared<cmp::msg::Base_type_safe_message>(
            std::make_shared<cmp::msg::Base_type_safe>(std::make_shared<pbc::BaseType>()));
        return component->receive("clock", clock, {});
    }

    cmp::Component_context context;
    std::shared_ptr<cmp::Component> component;
    std::vector<boost::signals2::scoped_connection> connections;
    Sent sent;
};

json station_data(const std::string& newest)
{
    return json::parse(R"({"parameters":[{"name":"volt","unit":"V"},{"name":"temp","unit":"deg C"}],
        "data":[{"time":"1700000000","volt":12.0},{"time":")" +
                       newest + R"(","volt":12.5,"temp":21,"wind":"NW"}]})");
}

TEST(Obscape_extension, offers_three_capabilities_and_starts_from_the_built_in_defaults)
{
    auto& extension = obscape_extension();
    EXPECT_EQ(extension.name(), "keldo::xtn::obscape::Obscape_extension");
    for (const char* capability : {"credentials_manager_subject", "discoverer_factory", "component_factory"})
        EXPECT_TRUE(extension.has_capability(capability)) << capability;
    EXPECT_THROW(dynamic_cast<xtn::cap::st::auth::Extension_with_credentials_manager_subject&>(extension)
                     .set_credentials_manager_subject(nullptr),
                 Invalid_pointer);
    EXPECT_EQ(obscape_discoverer()->name(), "keldo::xtn::obscape::Obscape_discoverer");
    auto& factory = extension_component_factory(extension_folder);
    EXPECT_EQ(factory.create_component("keldo::xtn::obscape::Other", nullptr), nullptr);
    const auto infos = factory.component_infos();
    ASSERT_EQ(infos.size(), 1u);
    EXPECT_EQ(infos[0].type_name(), component_type);
    EXPECT_EQ(infos[0].display_name().str(), "Obscape");

    const auto component = factory.create_component(component_type, nullptr);
    ASSERT_TRUE(component);
    EXPECT_EQ(component->properties().get_property_ids(),
              (std::vector<std::string>{"instance_id", "component_start_failure_handling", "user_data",
                                        "stream_index", "username", "password", "station_id", "camera_id",
                                        "branch"}));
    const auto& defaults = auth::default_credentials("device");
    const auto username = component->properties().get_property("username")->get_values().at(0);
    EXPECT_EQ(std::get<std::string>(username), defaults.user);
    const auto password = component->properties().get_property("password")->get_values().at(0);
    EXPECT_EQ(cmp::property_value_to_string(password), defaults.password);
}

TEST(Obscape_station, discovery_and_polls_against_the_fake_station)
{
    Network_namespace space;
    if (!space.available())
        GTEST_SKIP() << space.error();
    // One process each, so that every case starts from the extension's settings file.
    for (const char* name : {"discovery_reports_one_camera_per_station_of_each_qualifying_credential",
                             "a_poll_sends_the_newest_image_and_its_values_once",
                             "a_failing_image_sends_nothing_and_is_not_asked_for_again",
                             "station_data_that_is_no_json_fails_the_poll",
                             "deeply_nested_bodies_fail_the_poll_and_the_discovery",
                             "a_certificate_for_another_host_fails_the_poll",
                             "a_ca_that_cannot_be_read_is_an_error_and_no_connection",
                             "a_silent_station_fails_within_the_time_out"})
    {
        const auto output = run_inside(space, std::string("Obscape_station_inside.") + name);
        EXPECT_TRUE(passed(output)) << name << "\n" << output;
    }
}

class Obscape_station_inside : public ::testing::Test
{
  protected:
    void SetUp() override
    {
        if (!inside_test_namespace())
            GTEST_SKIP() << "runs inside a network namespace";
        files = std::make_unique<Station_files>(folder.path());
        station = std::make_unique<Fake_station>(*files, "localhost");
        point_at_station(*files);
    }

    Temporary_folder folder;
    std::unique_ptr<Station_files> files;
    std::unique_ptr<Fake_station> station;
};

TEST_F(Obscape_station_inside, discovery_reports_one_camera_per_station_of_each_qualifying_credential)
{
    station->answer({{"stations", json::parse(R"([
        {"id":"s1","name":"Harbour","devices":{"camera":"front"}},
        {"id":"s2","name":"","devices":{"camera":"mast"}},
        {"id":"s3","name":"","devices":{"camera":""}}])")}});
    store_credentials({{std::nullopt, account, account_key},
                       {std::string("https://elsewhere.example:443"), "other", "nope"},
                       {std::string("localhost:443"), "second", "k2"}});
    Captured_log log;
    Captured_stdout out;
    const auto devices = discover();
    ASSERT_EQ(devices.size(), 4u) << station->output();
    // What each account's station list held goes to the log, not to standard output.
    EXPECT_EQ(out.take(), "");
    const std::string lines = log.take("Obscape: stations: ");
    EXPECT_EQ(std::count(lines.begin(), lines.end(), '\n'), 2) << lines;
    EXPECT_EQ(lines.rfind("[{", 0), 0u) << lines;
    // The records go in the store's order (by their UUIDs): find the pair of each account.
    const std::size_t first = default_of(devices[0], "username") == account ? 0 : 2;
    const auto& harbour = devices[first];
    EXPECT_EQ(harbour.deviceid(), "Harbour - front");
    EXPECT_EQ(harbour.grabbertype(), component_type);
    EXPECT_EQ(harbour.grabbername(), "Harbour");
    EXPECT_EQ(harbour.discovererid(), "keldo::xtn::obscape::Obscape_discoverer");
    EXPECT_EQ(default_of(harbour, "station_id"), "s1");
    EXPECT_EQ(default_of(harbour, "camera_id"), "front");
    EXPECT_EQ(default_of(harbour, "username"), account);
    EXPECT_EQ(default_of(harbour, "password"), account_key);
    EXPECT_EQ(default_of(harbour, "stream_index"), "1");
    EXPECT_EQ(default_of(harbour, "branch"), "0");
    EXPECT_EQ(devices[first + 1].deviceid(), " - mast");
    EXPECT_EQ(default_of(devices[2 - first], "username"), "second");
    EXPECT_EQ(default_of(devices[2 - first], "password"), "k2");
    EXPECT_TRUE(log.contains("Obscape: Could not parse camera without identifier"));
    EXPECT_FALSE(log_holds_key(log));

    const auto queries = station->queries();
    ASSERT_EQ(queries.size(), 2u);
    const auto& own = queries[first / 2];
    EXPECT_EQ(own["parameters"], json::parse(R"([["username","acct"],["key","s3cr3t-key&x"]])"));
    EXPECT_EQ(own["raw"], "username=acct&key=s3cr3t-key%26x");
    EXPECT_EQ(queries[1 - first / 2]["parameters"][0][1], "second");

    // A listing that is an object goes by member names; one that does not parse is passed over.
    station->answer({{"stations", json::parse(R"({"b":{"id":"2","name":"B","devices":{"camera":"c"}},
                                                  "a":{"id":"1","name":"A","devices":{"camera":"c"}}})")}});
    store_credentials({{std::nullopt, account, account_key}});
    const auto ordered = discover();
    ASSERT_EQ(ordered.size(), 2u);
    EXPECT_EQ(ordered[0].deviceid(), "A - c");
    out.take();
    station->answer({{"stations", "<html>"}});
    EXPECT_TRUE(discover().empty());
    EXPECT_TRUE(log.contains("Obscape: Failed to parse station data"));
    EXPECT_EQ(out.take(), "");
    EXPECT_TRUE(log.contains("Obscape: stations: --"));

    // No credential qualifies: no request, no report, no line.
    store_credentials({{std::string("https://elsewhere.example"), "other", "nope"}});
    const std::size_t asked = station->queries().size();
    EXPECT_TRUE(discover().empty());
    EXPECT_EQ(station->queries().size(), asked);
    EXPECT_EQ(out.take(), "");
    store_credentials({});
}

TEST_F(Obscape_station_inside, a_poll_sends_the_newest_image_and_its_values_once)
{
    station->answer({{"data", station_data("1700000600")}, {"image", {{"file", files->jpeg().string()}}}});
    Captured_log log;
    const std::string station_id = "st&1 x";
    Obscape_poll poll(station_id);
    EXPECT_TRUE(poll.tick());
    ASSERT_EQ(poll.sent.video.size(), 1u) << ::testing::PrintToString(log.messages());
    ASSERT_EQ(poll.sent.sensor.size(), 1u);
    const auto& video = poll.sent.video[0];
    EXPECT_EQ(video.sourceid(), "cam");
    ASSERT_EQ(video.data_size(), 1);
    const auto& item = video.data(0);
    EXPECT_EQ(item.buffer(), file_bytes(files->jpeg()));
    EXPECT_EQ(item.dataid(), "3-8-7-640-480");
    ASSERT_EQ(item.streamindices_size(), 1);
    EXPECT_EQ(item.streamindices(0), "4");
    const auto& media =
        item.metadata().codec().properties().GetExtension(pbc::data::MediaCodecProperties::MediaProperties);
    EXPECT_EQ(media.codecid(), pbc::data::MediaCodecProperties::CODEC_ID_MJPEG);
    const auto& properties = media.GetExtension(pbc::data::VideoCodecProperties::VideoProperties);
    EXPECT_EQ(properties.width(), 640u);
    EXPECT_EQ(properties.height(), 480u);
    EXPECT_EQ(static_cast<int>(properties.pixelformat()), 7);

    const auto& sensors = poll.sent.sensor[0];
    ASSERT_EQ(sensors.sensors_size(), 4);
    EXPECT_EQ(sensors.sensors(0).name(), "temp");
    EXPECT_EQ(sensors.sensors(0).units().unitvalue(), pbc::units::Unit::Celcius);
    EXPECT_EQ(sensors.sensors(1).name(), "time");
    EXPECT_EQ(sensors.sensors(3).name(), "wind");
    EXPECT_EQ(sensors.sensors(2).units().unitvalue(), pbc::units::Unit::V);

    const auto queries = station->queries();
    ASSERT_EQ(queries.size(), 2u);
    EXPECT_EQ(queries[0]["parameters"], json::parse(R"([["username","acct"],["key","s3cr3t-key&x"],
                                                        ["station","st&1 x"]])"));
    EXPECT_EQ(queries[0]["raw"], "username=acct&key=s3cr3t-key%26x&station=st%261%20x");
    EXPECT_EQ(queries[1]["parameters"][3], json::parse(R"(["image","1700000600"])"));

    // Nothing newer: nothing sent, no image asked for.
    EXPECT_TRUE(poll.tick());
    EXPECT_EQ(poll.sent.video.size(), 1u);
    EXPECT_EQ(station->queries().size(), 3u);

    // A new initialisation sends the newest entry again.
    EXPECT_TRUE(poll.component->stop_component());
    EXPECT_TRUE(poll.component->initialize_component(poll.context));
    EXPECT_TRUE(poll.component->start_component());
    EXPECT_TRUE(poll.tick());
    EXPECT_EQ(poll.sent.video.size(), 2u);
    EXPECT_FALSE(log_holds_key(log));
}

TEST_F(Obscape_station_inside, a_failing_image_sends_nothing_and_is_not_asked_for_again)
{
    station->answer({{"data", station_data("1700000600")}, {"image", {{"drop", true}}}});
    Captured_log log;
    Obscape_poll poll("s1");
    EXPECT_FALSE(poll.tick());
    EXPECT_TRUE(log.contains("Obscape: Failed to get image"));
    EXPECT_TRUE(poll.sent.video.empty());
    EXPECT_TRUE(poll.sent.sensor.empty());
    station->answer({{"data", station_data("1700000600")}, {"image", {{"file", files->jpeg().string()}}}});
    EXPECT_TRUE(poll.tick());
    EXPECT_TRUE(poll.sent.video.empty());
    EXPECT_EQ(station->queries().size(), 3u);

    // An image that is no JPEG: the values still go out.
    const fs::path text = folder.path() / "page.html";
    std::ofstream(text) << "<html>no picture</html>";
    station->answer({{"data", station_data("1700000700")}, {"image", {{"file", text.string()}}}});
    EXPECT_TRUE(poll.tick());
    EXPECT_TRUE(log.contains("Obscape: Failed to parse jpeg header"));
    EXPECT_TRUE(poll.sent.video.empty());
    EXPECT_EQ(poll.sent.sensor.size(), 1u);
    EXPECT_FALSE(log_holds_key(log));
}

TEST_F(Obscape_station_inside, station_data_that_is_no_json_fails_the_poll)
{
    station->answer({{"data", "<html>error</html>"}, {"status", 500}});
    Captured_log log;
    Obscape_poll poll("s1");
    EXPECT_FALSE(poll.tick());
    EXPECT_TRUE(log.contains("Obscape: Failed to parse json data"));
}

// Bodies nested far deeper than any station answers (well inside the body
// bound) are no documents: the poll and the discovery fail with their lines.
TEST_F(Obscape_station_inside, deeply_nested_bodies_fail_the_poll_and_the_discovery)
{
    const std::string deep = std::string(100000, '[') + std::string(100000, ']');
    station->answer({{"data", R"({"data":)" + deep + "}"}});
    Captured_log log;
    Obscape_poll poll("s1");
    EXPECT_FALSE(poll.tick());
    EXPECT_TRUE(log.contains("Obscape: Failed to parse json data"));

    station->answer({{"stations", deep}});
    store_credentials({{std::nullopt, account, account_key}});
    Captured_stdout out;
    EXPECT_TRUE(discover().empty());
    EXPECT_TRUE(log.contains("Obscape: Failed to parse station data"));
    EXPECT_EQ(out.take(), "");
    EXPECT_TRUE(log.contains("Obscape: stations: --"));
    store_credentials({});
}

TEST_F(Obscape_station_inside, a_certificate_for_another_host_fails_the_poll)
{
    station.reset();
    Fake_station other(*files, "otherhost");
    other.answer({{"data", station_data("1700000600")}});
    Captured_log log;
    Obscape_poll poll("s1");
    EXPECT_FALSE(poll.tick());
    EXPECT_TRUE(log.contains("Obscape: Failed to get station data"));
    EXPECT_TRUE(poll.sent.sensor.empty());
}

TEST_F(Obscape_station_inside, a_ca_that_cannot_be_read_is_an_error_and_no_connection)
{
    boost::property_tree::ptree settings;
    settings.put("service-host", "localhost");
    settings.put("ca-certificate", (folder.path() / "missing.pem").string());
    Captured_log log;
    obscape_extension().set_settings(settings);
    EXPECT_TRUE(log.mentions("Could not read the CA certificate file"));
    station->answer({{"data", station_data("1700000600")}});
    Obscape_poll poll("s1");
    EXPECT_FALSE(poll.tick());
    EXPECT_TRUE(station->queries().empty());
    EXPECT_TRUE(log.mentions("Could not read the CA certificate file"));
}

TEST_F(Obscape_station_inside, a_silent_station_fails_within_the_time_out)
{
    station->answer({{"silent", true}});
    auto settings = http::client::Http_connection::default_settings();
    const auto kept = settings;
    settings.bounds.read_timeout = std::chrono::seconds(2);
    http::client::Http_connection::set_default_settings(settings);
    Captured_log log;
    Obscape_poll poll("s1");
    const auto began = std::chrono::steady_clock::now();
    EXPECT_FALSE(poll.tick());
    EXPECT_LT(std::chrono::steady_clock::now() - began, std::chrono::seconds(60));
    EXPECT_TRUE(log.contains("Obscape: Failed to get station data"));
    http::client::Http_connection::set_default_settings(kept);
}

class Obscape_service : public Controlled_service_test
{
  protected:
    Obscape_service()
        : Controlled_service_test(
              {KELDO_TEST_PYTHON, KELDO_TEST_CONTROL_CLIENT, KELDO_TEST_PROTOC, KELDO_TEST_PROTO_ROOT})
    {
    }
};

TEST(Obscape_station, the_service_discovers_the_station_and_a_pipeline_polls_it)
{
    Network_namespace space;
    if (!space.available())
        GTEST_SKIP() << space.error();
    const auto output = run_inside(space, "Obscape_service.discovers_and_polls");
    EXPECT_TRUE(passed(output)) << output;
}

// The credentials come from the credentials extension's option, the
// station's address and authority from the Obscape extension's settings file.
TEST_F(Obscape_service, discovers_and_polls)
{
    if (!inside_test_namespace())
        GTEST_SKIP() << "runs inside a network namespace";
    Station_files files(folder_.path());
    Fake_station station(files, "localhost");
    station.answer(
        {{"stations", json::parse(R"([{"id":"s1","name":"Harbour","devices":{"camera":"front"}}])")},
         {"data", station_data("1700000600")},
         {"image", {{"file", files.jpeg().string()}}}});
    const fs::path extensions = folder_.path() / "extensions";
    fs::create_directories(extensions / "obscape");
    fs::copy_file(extension_folder / "keldo_xtn_obscape.so", extensions / "obscape" / "keldo_xtn_obscape.so");
    std::ofstream(extensions / "obscape" / "extension_settings.json") << json{
        {"enabled", true},
        {"service-host", "localhost"},
        {"ca-certificate", files.ca().string()}}.dump();
    fs::create_directories(extensions / "auth");
    for (const char* file : {"keldo_xtn_auth.so", "extension_settings.json"})
        fs::copy_file(fs::path(KELDO_TEST_AUTH_EXTENSION_DIR) / file, extensions / "auth" / file);

    auto service =
        start({"--extensions-path", extensions.string(), "--add-credentials", account + ":" + account_key,
               "--v2-cmp-search-path", built_program("keldo_plugins").string()},
              "Debug");
    const auto lines = client({"sleep:3", "request:54:1", "events:52:4"});
    ASSERT_EQ(lines.size(), 3u);
    EXPECT_TRUE(contains(lines[2], R"("DeviceId": "Harbour - front")")) << lines[2] << service->output();

    const fs::path root = folder_.path() / "recordings";
    fs::create_directories(root);
    const fs::path file = folder_.path() / "station.kdp";
    ASSERT_TRUE(pb::controlmessages::write_pipeline_file(
        parse_pipeline(v2_pipeline(
            component(1, "clock", "keldo::cmp::msg::Clock_component", property("frequency", "2")) +
            component(2, "cam", component_type,
                      property("stream_index", "4") + property("username", account) +
                          property("password", account_key) + property("station_id", "s1") +
                          property("camera_id", "front") + property("branch", "0")) +
            component(3, "writer", "keldo::cmp::plg::diskio::file_writer::base_type_writer::Base_type_writer",
                      property("filename_stem", "station")) +
            component(4, "target", "keldo::cmp::plg::diskio::recording_location::Recording_location",
                      property("recording_location_directory", root.string()) +
                          property("maximum_disk_usage_fraction", "1")) +
            connection(1, "output", 2, "clock") + connection(2, "video", 3, "input") +
            connection(2, "sensor", 3, "input") +
            connection(3, "recording_location_output", 4, "file_writer_input"))),
        file));
    ASSERT_TRUE(contains(client({"set_pipeline:1:" + file.string()})[0], R"("errors": [])"))
        << service->output();
    ASSERT_TRUE(contains(client({"request:50:2"})[0], R"("errors": [])")) << service->output();
    ASSERT_TRUE(contains(client({"request:63:3"})[0], R"("errors": [])")) << service->output();
    // What the first polls sent went out before the recording began; a newer
    // entry is sent once, and the polls after it find nothing newer.
    station.answer({{"data", station_data("1700000900")}, {"image", {{"file", files.jpeg().string()}}}});
    const auto image_requests = [&]
    {
        std::size_t count = 0;
        for (const auto& query : station.queries())
            count += query["parameters"].size() == 4 ? 1 : 0;
        return count;
    };
    fs::path directory;
    ASSERT_TRUE(wait_until(
        [&]
        {
            const auto found = subfolders(root);
            directory = found.empty() ? fs::path() : found.front();
            return !directory.empty() && data_records(directory / "station.dat").size() >= 2 &&
                   image_requests() == 2 && station.queries().back()["parameters"].size() == 3;
        },
        std::chrono::seconds(30)))
        << service->output() << station.output();
    client({"request:64:6", "request:53:7"});
    service->send(SIGTERM);
    EXPECT_EQ(service->wait_for_exit(), 0) << service->output();

    const auto recorded =
        command_output_lines(std::string(KELDO_TEST_PYTHON) + " " + KELDO_TEST_RECORDED_STATION + " " +
                             KELDO_TEST_PROTO_ROOT + " " + (directory / "station.dat").string() + " 2>&1");
    EXPECT_EQ(recorded, (std::vector<std::string>{"video 3-8-7-640-480 " +
                                                      std::to_string(file_bytes(files.jpeg()).size()) + " 4",
                                                  "sensor temp=Celcius time=Unknown volt=V wind=Unknown"}));
    EXPECT_FALSE(contains(service->output(), "s3cr3t")) << service->output();
}

} // namespace
} // namespace keldo::test
