/*
 * Tests the layer that builds the v2 service nodes from the program options, through
 * create_runnables(), start() and stop(), and the lookup of the private key for its control
 * endpoint. The fixture holds one layer on a free loopback port and records its layer signal.
 * Tests put messages on the service bus or call the layer, then watch the control pipe, the
 * signals or the printed text. Reasons for not starting arrive as exceptions, and the tests look
 * for the text meant for the user inside them.
 */
#include "keldo/ext/zmq/curve_keys.h"
#include "keldo/lyr/msg/system_v2/control_security.h"
#include "keldo/util/quoted_path.h"
#include "keldo/lyr/msg/system_v2/events_service.h"
#include "keldo/lyr/msg/system_v2/service_nodes.h"
#include "keldo/lyr/msg/system_v2/system_v2_layer.h"
#include "keldo/lyr/msg/system_v2/system_v2_options.h"
#include "keldo/pb/controlmessages/control_message.h"

#include "support/captured_log.h"
#include "support/captured_stdout.h"
#include "support/peers/free_port.h"
#include "support/service/service_node_options.h"
#include "support/temporary_folder.h"
#include "support/wait.h"

#include <boost/program_options/parsers.hpp>
#include <zmq.hpp>

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <mutex>

using namespace keldo::lyr::msg;
namespace v1 = keldo::pb::controlmessages::v1;
namespace bpo = boost::program_options;
namespace fs = std::filesystem;

namespace
{
bpo::variables_map parse(const std::vector<std::string>& arguments)
{
    return keldo::test::parse_system_v2_options(arguments);
}

class Layer_test : public ::testing::Test
{
  protected:
    // The initializers depend on the member order: the folder and the port must exist before the
    // options that name them, and the options before the layer. No file none.kdp is created, so
    // the layer has no pipeline to load.
    Layer_test()
        : port_(keldo::test::free_loopback_port()),
          variables_(parse({"--v2-ser-net-url", "tcp://127.0.0.1:" + std::to_string(port_), "--v2-pipeline",
                            (folder_.path() / "none.kdp").string()})),
          layer_(variables_)
    {
        // Connected once the layer is built, so the recorded list holds only what is signalled
        // after construction.
        layer_.layer_signal().connect(
            [this](const system_v2::System_v2_layer&, sys::Layer_event event)
            {
                const std::lock_guard<std::mutex> lock(mutex_);
                layer_events_.push_back(event);
            });
    }

    // Returns a copy made under the lock, so a test can compare it while the layer may still be
    // signalling from another thread.
    std::vector<sys::Layer_event> layer_events()
    {
        const std::lock_guard<std::mutex> lock(mutex_);
        return layer_events_;
    }

    // Declared before the layer, whose destructor still signals Stopped.
    std::mutex mutex_;
    std::vector<sys::Layer_event> layer_events_;
    keldo::test::Temporary_folder folder_;
    int port_;
    // Has to outlive the layer, which goes on reading the options after its construction.
    bpo::variables_map variables_;
    system_v2::System_v2_layer layer_;
};

// make_response() keeps the request in the message and adds the response, so the answer carries 5
// both as the request's id and as the id it responds to. Tests send it with target 0.
sys::Message_ptr broadcast_ping_answer()
{
    v1::MessageBase message;
    message.mutable_request()->set_id(5);
    message.mutable_request()->set_type(v1::PING);
    keldo::pb::controlmessages::make_response(message);
    return sys::make_bus_message(sys::make_message_handle(message));
}
} // namespace

TEST_F(Layer_test, assembles_every_node_in_three_passes_and_hands_back_the_control_server)
{
    EXPECT_EQ(layer_.service_url(), "tcp://127.0.0.1:" + std::to_string(port_));
    EXPECT_FALSE(layer_.find_vertex("clock"));
    const auto runnables = layer_.create_runnables("0e7f5a9c-1111-4222-8333-444455556666");
    EXPECT_EQ(layer_.role(), "server");
    EXPECT_EQ(layer_.system_guid(), "0e7f5a9c-1111-4222-8333-444455556666");
    // The discovery server, the control server and the recording manager; no
    // serial line without "v2-com-service".
    ASSERT_EQ(runnables.size(), 3u);
    for (const auto& runnable : runnables)
        EXPECT_EQ(runnable->type(), keldo::run::Runnable::blocking);
    // The recording manager comes last in the list and is the same object that the scheduler
    // engine node holds, not a second one.
    EXPECT_EQ(runnables[2], layer_.scheduler_engine_node()->recording_manager());

    const auto& nodes = layer_.service_nodes();
    // The serial service exists even without a serial line; it just has no port. The pointer is
    // checked before it is dereferenced.
    EXPECT_TRUE(nodes.discoverable_system_node && nodes.serial_service && !nodes.serial_service->port());
    EXPECT_TRUE(nodes.events_service && nodes.state_dependent_options_node && nodes.component_manager_node &&
                nodes.scheduler_engine_node && nodes.extension_provider_node && nodes.rpc_node &&
                nodes.ping_node && nodes.network_service && nodes.network_bridges.router_side &&
                nodes.serial_bridges.router_side);
    for (const char* name :
         {"System_V2", "EVENT_SERVICE", "STATE_DEP_PROG_OPT_NODE", "COMPONENT_MANAGER_SERVICE",
          "SCHEDULER_ENGINE_SERVICE", "EXTENSION_PROVIDER_NODE", "RPC_SERVICE", "PING_REPLY"})
        EXPECT_TRUE(layer_.service_bus()->find_id(name)) << name;
    EXPECT_EQ(nodes.rpc_node->routes().size(), 2u);
    // The whole list is compared: building all the nodes raises a single event, and nothing is
    // reported as started yet.
    EXPECT_EQ(layer_events(), (std::vector<sys::Layer_event>{sys::Layer_event::Nodes_created}));
    EXPECT_FALSE(layer_.find_vertex("clock"));
    EXPECT_FALSE(layer_.find_output("out"));
}

TEST_F(Layer_test, start_and_stop_signal_the_life_cycle_and_stop_publishes_one_shutting_down)
{
    layer_.create_runnables("guid");
    std::vector<std::string> order;
    // One mutex and one vector serve both callbacks, so the order is recorded across two separate
    // signals, whichever threads raise them.
    std::mutex order_mutex;
    // Scoped, and declared after the vector and the mutex it captures, so it disconnects before
    // they go. The fixture's layer lives longer than this test body and could otherwise call into
    // dead locals.
    const boost::signals2::scoped_connection shutting_down = layer_.events_service()->event_signal().connect(
        [&](const sys::Message_handle& m)
        {
            // The size is tested first, because events(0) needs an element.
            if (m->read()->events_size() == 1 && m->read()->events(0).type() == v1::events::SHUTTING_DOWN)
            {
                const std::lock_guard<std::mutex> lock(order_mutex);
                order.push_back("shutting down");
            }
        });
    const boost::signals2::scoped_connection stopped = layer_.layer_signal().connect(
        [&](const system_v2::System_v2_layer&, sys::Layer_event event)
        {
            if (event == sys::Layer_event::Stopped)
            {
                const std::lock_guard<std::mutex> lock(order_mutex);
                order.push_back("stopped");
            }
        });
    layer_.start();
    EXPECT_TRUE(layer_.running());
    layer_.stop();
    EXPECT_FALSE(layer_.running());
    // Comparing the whole vector checks the order and also that each entry came exactly once.
    EXPECT_EQ(order, (std::vector<std::string>{"shutting down", "stopped"}));
    const auto events = layer_events();
    EXPECT_EQ(events, (std::vector<sys::Layer_event>{sys::Layer_event::Nodes_created,
                                                     sys::Layer_event::Started, sys::Layer_event::Stopped}));
}

// Each call replaces the record, prints "signal changed" and raises
// System_changed, a record without services included.
TEST_F(Layer_test, every_discovered_system_replaces_the_record_and_raises_the_event)
{
    system_v2::System_v2_layer::Discovered_system with_services;
    with_services.set_hostname("first");
    auto* service = with_services.add_services();
    service->set_url("tcp://first:13000");
    service->set_urn("keldo:service/control");
    system_v2::System_v2_layer::Discovered_system without_services;
    without_services.set_hostname("second");
    std::string printed;
    {
        keldo::test::Captured_stdout captured;
        keldo::test::Captured_log captured_log;
        layer_.set_discovered_system(with_services);
        // The same record again on purpose: it is not compared with the one held, so this call
        // prints and signals like the others. Three calls give three lines and three events.
        layer_.set_discovered_system(with_services);
        EXPECT_EQ(layer_.system_record()->read()->services_size(), 1);
        layer_.set_discovered_system(without_services);
        // Taken inside the block, as the captured log ends with it.
        printed = captured_log.take("");
    }
    EXPECT_EQ(printed, "signal changed\nsignal changed\nsignal changed\n");
    const auto record = layer_.system_record()->read();
    EXPECT_EQ(record->hostname(), "second");
    EXPECT_EQ(record->services_size(), 0);
    const auto events = layer_events();
    // Counted rather than compared as a list, so other layer events do not matter here.
    EXPECT_EQ(std::count(events.begin(), events.end(), sys::Layer_event::System_changed), 3);
}

TEST_F(Layer_test, broadcast_answers_reach_the_control_pipe_only_while_running)
{
    // Atomic because the reader may run on a thread of the layer while the test polls the value.
    std::atomic<int> seen{0};
    const boost::signals2::scoped_connection reader =
        layer_.control_pipe()->flow_model()->connect_reader([&](const sys::Message_handle&) { ++seen; });
    const auto bus = layer_.service_bus();
    bus->send(broadcast_ping_answer(), 0);
    // Gives an answer forwarded by mistake time to arrive before the zero is checked.
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    EXPECT_EQ(seen, 0);
    layer_.start();
    bus->send(broadcast_ping_answer(), 0);
    EXPECT_TRUE(keldo::test::wait_until([&] { return seen == 1; }));
    layer_.stop();
    // Stopping the layer does not empty the container; both pipes are still in it.
    EXPECT_EQ(layer_.pipe_container().pipes().size(), 2u);
}

// The layer tells its program why it cannot start, and the program decides:
// a control endpoint that another socket holds, a CURVE key that cannot be used.
TEST(Layer_start, a_taken_control_endpoint_or_an_unusable_key_is_thrown_with_the_text_to_print)
{
    keldo::test::Temporary_folder folder;
    zmq::context_t context;
    // Holds the first endpoint for the whole test, so the layer's own bind has to fail. Zero
    // linger keeps the context from waiting for unsent messages when it is closed.
    zmq::socket_t holder(context, zmq::socket_type::rep);
    holder.set(zmq::sockopt::linger, 0);
    const std::string taken = "tcp://127.0.0.1:" + std::to_string(keldo::test::free_loopback_port());
    holder.bind(taken);
    const auto bad_key = folder.path() / "bad.priv";
    // Forty characters is the right length for a CURVE key in Z85 text, but a space is not in that
    // alphabet, so the key is refused for its content and not for its length.
    std::ofstream(bad_key) << std::string(40, ' ');
    // Asked for after the first port is bound, so the two cases do not get the same one and the
    // second fails over its key alone.
    const std::string free = "tcp://127.0.0.1:" + std::to_string(keldo::test::free_loopback_port());
    struct Case
    {
        std::vector<std::string> options;
        std::string text;
    } cases[] = {
        {{"--v2-ser-net-url", taken},
         "Cannot bind the control endpoint '" + taken + "': Address already in use"},
        {{"--v2-ser-net-url", free, "--v2-ser-net-curve", bad_key.string()},
         "Security error, Keldo System V2 is terminated."},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.text);
        auto options = c.options;
        options.insert(options.end(), {"--v2-pipeline", (folder.path() / "none.kdp").string()});
        const auto variables = parse(options); // the layer reads them as it goes
        // A new layer for each case, so nothing left by one failed start reaches the next.
        system_v2::System_v2_layer layer(variables);
        try
        {
            // The error has to come from here already; start() is not called.
            layer.create_runnables("guid");
            ADD_FAILURE() << "the layer started";
        }
        catch (const std::exception& e)
        {
            EXPECT_NE(std::string(e.what()).find(c.text), std::string::npos) << e.what();
        }
    }
}

TEST(Control_security, off_is_no_curve_and_other_texts_name_key_files)
{
    keldo::test::Temporary_folder folder;
    // An empty result stands for a control endpoint without CURVE.
    EXPECT_TRUE(system_v2::control_security_settings("off", folder.path(), "id").empty());

    const auto pair = keldo::ext::zmq::generate_curve_key_pair();
    const auto good = folder.path() / "curve.priv";
    // Written without a line break, since the file must hold the key and nothing else.
    std::ofstream(good) << pair.secret_key;
    const auto settings = system_v2::control_security_settings(good.string(), folder.path(), "id");
    EXPECT_EQ(settings.at("curve_server"), "on");
    EXPECT_EQ(settings.at("curve_server_private_key"), pair.secret_key);

    // A valid key and one more character: 41 instead of 40. The line break is not trimmed away, so
    // a key file saved by an editor that adds one is refused.
    const auto with_line_break = folder.path() / "newline.priv";
    std::ofstream(with_line_break) << pair.secret_key << "\n";
    const auto not_z85 = folder.path() / "bad.priv";
    std::ofstream(not_z85) << std::string(40, ' ');
    for (const auto& refused : {with_line_break, not_z85})
    {
        try
        {
            system_v2::control_security_settings(refused.string(), folder.path(), "id");
            ADD_FAILURE() << refused;
        }
        catch (const system_v2::Security_start_failure& failure)
        {
            EXPECT_NE(failure.text().find("The service network curve key is invalid."), std::string::npos);
        }
    }
    try
    {
        system_v2::control_security_settings((folder.path() / "missing").string(), folder.path(), "id");
        ADD_FAILURE();
    }
    catch (const system_v2::Security_start_failure& failure)
    {
        EXPECT_NE(failure.text().find("The service network curve path could not be found."),
                  std::string::npos);
        // The message also names the path that was tried, so the user can see which option value
        // was wrong.
        EXPECT_NE(failure.text().find((folder.path() / "missing").string()), std::string::npos);
    }
}

TEST(Control_security, on_needs_exactly_one_machine_folder)
{
    keldo::test::Temporary_folder folder;
    const std::string id = "0e7f5a9c-1111-4222-8333-444455556666";
    const auto machines = folder.path() / "machines";
    // Runs the lookup anew on each call, so it reflects the folders as they are at that moment. It
    // returns an empty text when nothing is thrown.
    auto failure_of = [&]() -> std::string
    {
        try
        {
            system_v2::control_security_settings("on", folder.path(), id);
        }
        catch (const system_v2::Security_start_failure& failure)
        {
            return failure.text();
        }
        return "";
    };
    // The machines folder does not exist yet. That counts as zero matches, and the message still
    // names the folder where the ids were looked for.
    EXPECT_NE(failure_of().find("Matching ids: 0\n"), std::string::npos);
    EXPECT_NE(failure_of().find("Machine folder: \"" + machines.string() + "\"\n"), std::string::npos);

    // Letters compared without case; positions 15, 16, 18 and 19 not compared.
    fs::create_directories(machines / "0E7F5A9C-1111-4222-8333-444455556666" / "keys");
    // Differs from the id at positions 15, 16 and 19, counted from zero: "4992-a333" against
    // "4222-8333". None of these is compared, so it is a second match.
    fs::create_directories(machines / "0e7f5a9c-1111-4992-a333-444455556666");
    // Not an id, so it must not add to the count, which stays at two.
    fs::create_directories(machines / "not-an-id");
    const auto text = failure_of();
    EXPECT_NE(text.find("Matching ids: 2\n"), std::string::npos) << text;
    // Each match is listed by its full path on a line of its own, so the user can tell which
    // folders compete.
    EXPECT_NE(text.find("\n" + (machines / "0e7f5a9c-1111-4992-a333-444455556666").string()),
              std::string::npos);
    // A check that the text ends with the line of stars: one line break, 62 stars and two line
    // breaks make 65 characters, so their last occurrence must begin 65 before the end.
    EXPECT_EQ(text.rfind("\n" + std::string(62, '*') + "\n\n"), text.size() - 65);

    // With this folder gone one match is left, the one in capital letters. Its key is then read
    // from keys/curve.priv below it, although the id is passed in lower case.
    fs::remove_all(machines / "0e7f5a9c-1111-4992-a333-444455556666");
    const auto pair = keldo::ext::zmq::generate_curve_key_pair();
    std::ofstream(machines / "0E7F5A9C-1111-4222-8333-444455556666" / "keys" / "curve.priv")
        << pair.secret_key;
    EXPECT_EQ(system_v2::control_security_settings("on", folder.path(), id).at("curve_server_private_key"),
              pair.secret_key);
    // Both the quote and the ampersand get an ampersand in front, and quotes go around the whole:
    // the five characters a"b&c become nine.
    EXPECT_EQ(keldo::util::quoted_path("a\"b&c"), "\"a&\"b&&c\"");
}

// Checks the exact text printed for one answer that reaches the control pipe.
TEST(Layer_upstream, the_printer_writes_each_answer_that_the_layer_sees)
{
    const auto variables = parse({"--v2-show-upstream", "--v2-ser-net-url",
                                  "tcp://127.0.0.1:" + std::to_string(keldo::test::free_loopback_port())});
    system_v2::System_v2_layer layer(variables);
    // Has to come before the counting reader below is connected, as the wait relies on the printer
    // running first.
    layer.show_upstream();
    // Readers run in connection order: once this one has run, the printer has.
    std::atomic<int> seen{0};
    const boost::signals2::scoped_connection after_printer =
        layer.control_pipe()->flow_model()->connect_reader([&](const sys::Message_handle&) { ++seen; });
    layer.start();
    // Begins after start(), so anything printed while starting stays out of the comparison.
    testing::internal::CaptureStdout();
    layer.service_bus()->send(broadcast_ping_answer(), 0);
    // The result is not checked here; if the answer never arrives, the comparison of the printed
    // text fails instead.
    keldo::test::wait_until([&] { return seen == 1; });
    const std::string printed = testing::internal::GetCapturedStdout();
    layer.stop();
    // Message types are printed as numbers, so PING shows as 58 in the request and in the
    // response.
    EXPECT_EQ(
        printed,
        "{\"Request\": {\"Id\": 5, \"Type\": 58}, \"Response\": {\"ResponseTo\": 5, \"Type\": 58}}\n0\n");
}
