// The QML events client against real publishers: Debian's python3-zmq
// playing a system's event publisher (plain and CURVE), and the real
// keldo_system_service, plain and with CURVE, whose pipeline the
// independent Python control client sets and starts.
#include "keldo/cmp/service_lookup.h"
#include "keldo/ext/bst/asio/io_service_context.h"
#include "keldo/ext/zmq/curve_keys.h"
#include "keldo/gui/pb/message_wrapper.h"
#include "keldo/gui/qml/events_client.h"
#include "keldo/gui/qml/qml_plugin.h"
#include "keldo/util/app/application_info.h"

#include "support/component/pipeline_text.h"
#include "support/qt/qt_test.h"
#include "support/service/controlled_service.h"
#include "support/service/python_schema_classes.h"
#include "support/service/service_process.h"
#include "support/temporary_folder.h"

#include <QJSValue>
#include <QQmlComponent>
#include <QQmlEngine>

#include <dirent.h>

#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

namespace keldo::gui::qml
{
namespace
{

namespace fs = std::filesystem;
namespace v1 = keldo::pb::controlmessages::v1;
using keldo::test::Service_process;

// Threads of live ZeroMQ contexts ("ZMQbg/Reaper", "ZMQbg/IO/0"): each
// running receive loop has one context, and nothing else in this program
// makes one.
int zeromq_threads()
{
    int count = 0;
    for (const auto& task : fs::directory_iterator("/proc/self/task"))
    {
        std::ifstream comm(task.path() / "comm");
        std::string name;
        std::getline(comm, name);
        count += name.rfind("ZMQbg", 0) == 0 ? 1 : 0;
    }
    return count;
}

std::string bytes_of_hex(const std::string& hex)
{
    std::string bytes;
    for (std::size_t i = 0; i + 1 < hex.size(); i += 2)
        bytes += static_cast<char>(std::stoi(hex.substr(i, 2), nullptr, 16));
    return bytes;
}

// The JSON text that the wrapper of a received message would give, for each
// "sent <hex>" line of the publisher's output, in order.
QStringList published_texts(const std::string& output)
{
    QStringList texts;
    std::istringstream lines(output);
    for (std::string line; std::getline(lines, line);)
    {
        if (line.rfind("sent ", 0) != 0)
            continue;
        auto message = std::make_shared<keldo::gui::pb::Control_message_safe>();
        EXPECT_TRUE(message->write()->ParseFromString(bytes_of_hex(line.substr(5))));
        texts << keldo::gui::pb::Control_message_safe_wrapper(message).toJson();
    }
    return texts;
}

// A control endpoint on loopback whose events port (the next) is free.
std::string control_endpoint(int port)
{
    return "tcp://127.0.0.1:" + std::to_string(port);
}

std::string events_endpoint(int port)
{
    return "tcp://127.0.0.1:" + std::to_string(port + 1);
}

class Events_client_test : public keldo::test::qt::Qt_test
{
  protected:
    void SetUp() override
    {
        Plugin plugin;
        plugin.registerTypes("Keldo");
        QEventsClient::set_connected_system(nullptr);
    }
    void TearDown() override { QEventsClient::set_connected_system(nullptr); }

    // An EventsClient made by QML, which keeps the JSON text of each event
    // and the pipeline states that its events carry.
    std::unique_ptr<QObject> make_client(const std::string& control)
    {
        QQmlComponent component(&engine_);
        component.setData(R"(import Keldo 1.0
EventsClient {
    property var texts: []
    property var states: []
    onEvent: {
        texts.push(message.toJson())
        for (var i = 0; i < message.count("Events"); ++i) {
            var e = message.get("Events", i)
            if (e.get("Type") === 50)
                states.push(e.get("NewPipelineStateEvent").get("State"))
        }
    }
})",
                          QUrl());
        std::unique_ptr<QObject> client(component.create());
        EXPECT_TRUE(client) << component.errorString().toStdString();
        if (client)
            client->setProperty("endpoint", QString::fromStdString(control));
        return client;
    }

    static QStringList texts(QObject& client)
    {
        return client.property("texts").value<QJSValue>().toVariant().toStringList();
    }
    static QVariantList states(QObject& client)
    {
        return client.property("states").value<QJSValue>().toVariant().toList();
    }
    static void call(QObject& client, const char* method) { QMetaObject::invokeMethod(&client, method); }

    // python3-zmq's publisher at the events port of `port`.
    std::unique_ptr<Service_process> start_publisher(int port, int count, const std::string& mode)
    {
        const auto& classes =
            keldo::test::shared_python_schema_classes(KELDO_TEST_PROTOC, KELDO_TEST_PROTO_ROOT);
        EXPECT_TRUE(classes.ready());
        const fs::path folder = folder_.path() / ("publisher" + std::to_string(++publishers_));
        fs::create_directories(folder);
        auto publisher = std::make_unique<Service_process>(
            KELDO_TEST_PYTHON,
            std::vector<std::string>{KELDO_TEST_PUBLISHER, classes.path().string(), events_endpoint(port),
                                     std::to_string(count), mode},
            folder);
        EXPECT_TRUE(publisher->wait_for_output("bound")) << publisher->output();
        return publisher;
    }

    // A connected system whose control service asks for CURVE, with the key
    // file of its hardware id in this user's machines folder when given.
    static void connect_curve_system(const std::string& control, const std::string& hardware_id,
                                     const std::string& server_key)
    {
        auto system = std::make_shared<keldo::lyr::msg::sys::Discovered_system>();
        system->set_hostname("127.0.0.1");
        system->set_hardware_id(hardware_id);
        auto* service = system->add_services();
        service->set_urn(keldo::cmp::control_service_urn());
        service->set_url(control);
        service->set_protocol(v1::Service::P_ZMQ_REP);
        service->add_security("curve");
        const fs::path machine =
            keldo::util::app::Application_info::instance()->user_data_directory() / "machines" / hardware_id;
        fs::create_directories(machine);
        if (!server_key.empty())
            keldo::ext::zmq::write_curve_key_file(machine / "keys" / "curve.pub", server_key);
        QEventsClient::set_connected_system(system);
    }

    // Lets the GUI thread handle what the receiver queued for `ms`.
    void settle(int ms)
    {
        wait_until([] { return false; }, ms);
    }

    // Held as the GUI holds it, so that a loop that should not run shows as
    // a live context instead of a pool shutdown that waits in a destructor.
    std::shared_ptr<keldo::ext::bst::asio::Io_service_context> pool_ =
        keldo::ext::bst::asio::Io_service_context::instance();
    keldo::test::Temporary_folder folder_;
    QQmlEngine engine_;
    int publishers_ = 0;
};

TEST_F(Events_client_test, each_published_message_is_one_event_in_publishing_order)
{
    const int port = keldo::test::free_loopback_port_pair();
    auto client = make_client(control_endpoint(port));
    ASSERT_TRUE(client);
    auto publisher = start_publisher(port, 6, "plain");
    call(*client, "connectClient");
    ASSERT_TRUE(wait_until([&] { return texts(*client).size() >= 6; }, 20000)) << publisher->output();
    ASSERT_TRUE(publisher->wait_for_output("sent", std::chrono::seconds(5)));
    // Nothing more comes: the frame that is no control message was dropped.
    settle(300);
    EXPECT_EQ(texts(*client), published_texts(publisher->output()));
    EXPECT_EQ(states(*client).size(), 3);
    call(*client, "disconnectClient");
    EXPECT_EQ(zeromq_threads(), 0);
}

TEST_F(Events_client_test, connecting_twice_leaves_one_receiver_and_after_a_disconnect_nothing_comes)
{
    const int port = keldo::test::free_loopback_port_pair();
    auto client = make_client(control_endpoint(port));
    ASSERT_TRUE(client);
    auto publisher = start_publisher(port, 0, "plain");
    call(*client, "connectClient");
    call(*client, "connectClient");
    ASSERT_TRUE(wait_until([&] { return texts(*client).size() >= 10; }, 20000)) << publisher->output();
    // One receive loop, one context; each message came once.
    EXPECT_EQ(zeromq_threads(), 2);
    QStringList received = texts(*client);
    EXPECT_EQ(received.removeDuplicates(), 0);

    call(*client, "disconnectClient");
    EXPECT_EQ(zeromq_threads(), 0);
    settle(100);
    const int after_disconnect = texts(*client).size();
    settle(500);
    EXPECT_EQ(texts(*client).size(), after_disconnect);
    call(*client, "disconnectClient");
}

// A stop that comes before the pool has started the loop is kept: the loop
// never begins, and no context outlives the disconnect or the destruction.
TEST_F(Events_client_test, a_disconnect_or_destruction_right_after_connecting_leaves_no_loop)
{
    const int port = keldo::test::free_loopback_port_pair();
    auto publisher = start_publisher(port, 0, "plain");
    for (int round = 0; round < 100; ++round)
    {
        auto client = make_client(control_endpoint(port));
        ASSERT_TRUE(client);
        call(*client, "connectClient");
        if (round % 2)
            call(*client, "disconnectClient");
        client.reset();
        ASSERT_EQ(zeromq_threads(), 0) << "round " << round;
    }
    // A loop that began late would hold its context until the end.
    for (int check = 0; check < 30; ++check)
    {
        settle(50);
        ASSERT_EQ(zeromq_threads(), 0) << "check " << check;
    }
}

TEST_F(Events_client_test, a_curve_publisher_is_heard_only_with_the_connected_systems_server_key)
{
    const std::string hardware_id = "0a1b2c3d-1111-4222-8333-123456789abc";
    for (const bool key_known : {false, true})
    {
        const int port = keldo::test::free_loopback_port_pair();
        auto publisher = start_publisher(port, 0, "curve");
        ASSERT_TRUE(publisher->wait_for_output("public ")) << publisher->output();
        const std::string output = publisher->output();
        const std::string key = output.substr(output.find("public ") + 7, 40);
        fs::remove_all(keldo::util::app::Application_info::instance()->user_data_directory() / "machines");
        connect_curve_system(control_endpoint(port), hardware_id, key_known ? key : std::string());
        auto client = make_client(control_endpoint(port));
        ASSERT_TRUE(client);
        call(*client, "connectClient");
        if (key_known)
            EXPECT_TRUE(wait_until([&] { return texts(*client).size() >= 3; }, 20000)) << publisher->output();
        else
        {
            settle(3000);
            EXPECT_EQ(texts(*client).size(), 0);
            EXPECT_EQ(publisher->output().find("sent"), std::string::npos);
        }
        call(*client, "disconnectClient");
    }
}

// The events of the real service reach a QML EventsClient: the pipeline that
// the Python control client sets and starts is reported RUNNING.
class Events_client_service_test : public Events_client_test, public testing::WithParamInterface<bool>
{
};

TEST_P(Events_client_service_test, a_started_pipeline_gives_new_pipeline_state_events)
{
    const bool curve = GetParam();
    const fs::path folder = folder_.path() / "service";
    fs::create_directories(folder);
    keldo::test::Controlled_service service(folder);
    std::vector<std::string> arguments;
    std::string server_key;
    if (curve)
    {
        // The service's key pair where "--v2-ser-net-curve on" reads it.
        const auto pair = keldo::ext::zmq::generate_curve_key_pair();
        server_key = pair.public_key;
        keldo::ext::zmq::write_curve_key_file(
            folder / "appdata" / "Keldo Works" / "keldo_system_service" / "user_data" / "machines" /
                keldo::util::app::this_machine_identifier() / "keys" / "curve.priv",
            pair.secret_key);
        arguments = {"--v2-ser-net-curve", "on"};
    }
    auto process = service.start(arguments);
    if (curve)
        connect_curve_system(service.control(), keldo::util::app::this_machine_identifier(), server_key);

    auto client = make_client(service.control());
    ASSERT_TRUE(client);
    call(*client, "connectClient");
    // The subscription must stand before the pipeline's events go out.
    settle(1500);

    const fs::path pipeline = folder / "clock.kdp";
    keldo::test::write_pipeline_file(pipeline, keldo::test::v2_pipeline(keldo::test::component(
                                                   1, "clock", "keldo::cmp::msg::Clock_component",
                                                   keldo::test::property("frequency", "2"))));
    const auto& classes = keldo::test::shared_python_schema_classes(KELDO_TEST_PROTOC, KELDO_TEST_PROTO_ROOT);
    const auto request = [&](const std::string& command)
    {
        std::vector<std::string> commands;
        if (curve)
            commands.push_back("server_key:" + server_key);
        commands.push_back(command);
        const auto lines =
            service.client(KELDO_TEST_PYTHON, KELDO_TEST_CONTROL_CLIENT, classes.path(), commands);
        EXPECT_NE(lines.back().find("\"errors\": []"), std::string::npos) << lines.back();
    };
    const auto reported = [&](int state)
    { return wait_until([&] { return states(*client).contains(state); }, 20000); };
    request("set_pipeline:1:" + pipeline.string());
    EXPECT_TRUE(reported(v1::events::NewPipelineStateEventMessage::RUNNINGSTATE_INITIALIZED))
        << process->output() << texts(*client).join("\n").toStdString();
    request("request:50:2");
    EXPECT_TRUE(reported(v1::events::NewPipelineStateEventMessage::RUNNINGSTATE_RUNNING))
        << process->output() << texts(*client).join("\n").toStdString();
    call(*client, "disconnectClient");
    process->send(SIGTERM);
    EXPECT_EQ(process->wait_for_exit(), 0);
}

INSTANTIATE_TEST_SUITE_P(Plain_and_curve, Events_client_service_test, testing::Values(false, true),
                         [](const testing::TestParamInfo<bool>& info)
                         { return info.param ? "curve" : "plain"; });

} // namespace
} // namespace keldo::gui::qml
