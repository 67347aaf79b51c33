// The presentation layer's ZeroMQ sink against the real keldo_system_service:
// the service's pipeline is a Network Reader ("subscribe") into a File
// Writer; the layer, connected to the service, makes its sink from the
// reader's catalog entry, links a disk source of a scanned folder to it and
// plays it. What the service records is what the disk source played.
#include "keldo/lyr/prs/clock.h"
#include "keldo/lyr/prs/document.h"
#include "keldo/lyr/prs/endpoint_manager.h"
#include "keldo/lyr/prs/folder_scanner.h"
#include "keldo/lyr/prs/message.h"
#include "keldo/lyr/prs/message_payloads.h"
#include "keldo/lyr/prs/playback_manager.h"
#include "keldo/lyr/prs/presentation_options.h"
#include "keldo/lyr/prs/prs_layer.h"
#include "keldo/lyr/prs/runnable/filewriter_source_adapter.h"
#include "keldo/lyr/prs/runnable/zmq_adapters.h"
#include "keldo/pb/container/v1/BaseType.pb.h"
#include "keldo/pb/controlmessages/v1/ControlMessages.pb.h"

#include "plugins/network/started_pipeline.h"
#include "support/component/pipeline_text.h"
#include "support/component/pool_hold.h"
#include "support/data/recording_files.h"
#include "support/data/written_recording.h"
#include "support/peers/free_port.h"
#include "support/peers/ip_addresses.h"
#include "support/peers/namespace_self_run.h"
#include "support/service/control_requests.h"
#include "support/service/controlled_service.h"
#include "support/temporary_folder.h"
#include "support/wait.h"

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <filesystem>
#include <functional>
#include <memory>
#include <set>
#include <string>
#include <thread>
#include <vector>

namespace
{

namespace fs = std::filesystem;
namespace prs = keldo::lyr::prs;
namespace rn = keldo::lyr::prs::runnable;
namespace v1 = keldo::pb::controlmessages::v1;
using keldo::test::component;
using keldo::test::connection;
using keldo::test::property;
using keldo::test::wait_until;

constexpr std::uint64_t t0 = 1767225600ULL * 1000000;

template <typename Adapter>
std::shared_ptr<Adapter> adapter_of(prs::Prs_layer& layer,
                                    const std::function<bool(const Adapter&)>& wanted = [](const Adapter&)
                                    { return true; })
{
    if (const auto endpoints = layer.endpoint_manager())
        for (const auto& adapter : endpoints->adapters())
            if (auto found = std::dynamic_pointer_cast<Adapter>(adapter); found && wanted(*found))
                return found;
    return nullptr;
}

std::set<std::string> recorded_sources(const fs::path& root)
{
    std::set<std::string> sources;
    for (const auto& directory : keldo::test::subfolders(root))
        if (fs::exists(directory / "out.dat"))
            for (const auto& record : keldo::test::data_records(directory / "out.dat"))
            {
                keldo::pb::container::v1::BaseType message;
                if (message.ParsePartialFromString(record.payload))
                    sources.insert(message.sourceid());
            }
    return sources;
}

// The reader's "host": a loopback address, or the address of a network
// interface (as for a GUI on another machine, whose address the reader
// names), given inside a network namespace: the layer's sink binds where the
// reader connects.
class Zmq_sink_service : public ::testing::TestWithParam<bool>
{
};

TEST_P(Zmq_sink_service, the_service_s_network_reader_records_what_the_layer_s_sink_publishes)
{
    if (GetParam() && !keldo::test::inside_test_namespace())
    {
        // The address of a network interface, in a namespace of the test's
        // own with such an interface: the messages never leave it.
        keldo::test::Network_namespace space;
        if (!space.available())
            GTEST_SKIP() << space.error();
        ASSERT_TRUE(space.add_veth("10.203.0.1/24"));
        const auto output = keldo::test::run_inside(
            space, "Reader_host/Zmq_sink_service.the_service_s_network_reader_records_what_the_layer_s_sink_publishes/"
                   "an_address_of_this_machine");
        EXPECT_TRUE(keldo::test::passed(output)) << output;
        return;
    }
    const std::string host = GetParam() ? keldo::test::non_loopback_ipv4_address() : "127.0.0.1";
    if (host.empty())
        GTEST_SKIP() << "this machine has no IPv4 address besides the loopback ones";
    keldo::test::Pool_hold pool;
    keldo::test::Temporary_folder folder;
    const fs::path out_root = folder.path() / "out";
    fs::create_directories(out_root);
    const int port = keldo::test::free_loopback_port();
    const std::string settings =
        component(1, "reader", "keldo::cmp::plg::network::reader::Network_reader",
                  property("network_behavior", "subscribe") + property("protocol", "tcp") +
                      property("host", host) + property("port", std::to_string(port))) +
        component(2, "writer", "keldo::cmp::plg::diskio::file_writer::base_type_writer::Base_type_writer",
                  property("filename_stem", "out")) +
        component(3, "location", "keldo::cmp::plg::diskio::recording_location::Recording_location",
                  property("recording_location_directory", out_root.string()) +
                      property("maximum_disk_usage_fraction", "1")) +
        connection(1, "output", 2, "input") + connection(2, "recording_location_output", 3, "file_writer_input");
    keldo::test::Controlled_service service(folder.path());
    auto process = keldo::test::start_service_with_pipeline(service, folder.path() / "reader.kdp",
                                                            keldo::test::v2_pipeline(settings));
    keldo::test::Checked_control_requests(service.control(), 20000).request(v1::START_RECORDING);

    // A recording of 20 messages, 100 ms apart, of the source "played".
    std::vector<std::shared_ptr<keldo::pb::container::v1::BaseType>> messages;
    for (int i = 0; i < 20; ++i)
        messages.push_back(keldo::test::stamped_message("played", t0 + static_cast<std::uint64_t>(i) * 100000u));
    const fs::path recordings = folder.path() / "recordings";
    keldo::test::write_recording(recordings / "a", "run1", messages);

    prs::Presentation_options options;
    options.settings_path = folder.path() / "presentation.json";
    prs::Prs_layer layer(options);
    layer.set_connected_endpoint(service.control());
    // As the GUI does on every change of its system: the layer is stopped and
    // built anew, the second time with the first sink made already.
    std::shared_ptr<rn::Zmq_sink_adapter> sink;
    for (int round = 0; round < 2; ++round)
    {
        sink.reset();
        layer.system_changed();
        ASSERT_TRUE(wait_until([&] { return (sink = adapter_of<rn::Zmq_sink_adapter>(layer)) != nullptr; },
                               std::chrono::seconds(30)))
            << process->output();
    }
    EXPECT_EQ(sink->resolved_address(), "tcp://" + host + ":" + std::to_string(port));
    layer.folder_scanner()->add_playback_path(recordings.string());
    std::shared_ptr<rn::Filewriter_source_adapter> source;
    // The scanned recording's, not the one of the service's own recordings.
    ASSERT_TRUE(wait_until(
        [&]
        {
            source = adapter_of<rn::Filewriter_source_adapter>(
                layer, [](const rn::Filewriter_source_adapter& disk) { return disk.stem() == "run1"; });
            return source != nullptr;
        }));
    sink->connect(std::static_pointer_cast<prs::Source_push<prs::Safe_message>>(source));

    // Played from the start again until the service has recorded it.
    const auto start = prs::clock_time(prs::Seekable::Time(std::chrono::microseconds(t0)));
    layer.clock()->set_speed(1, 1);
    EXPECT_TRUE(wait_until(
        [&]
        {
            if (!recorded_sources(out_root).empty())
                return true;
            layer.playback_manager()->seek(start);
            layer.clock()->set_time(start);
            std::this_thread::sleep_for(std::chrono::seconds(3));
            return !recorded_sources(out_root).empty();
        },
        std::chrono::seconds(60)))
        << process->output();
    EXPECT_EQ(recorded_sources(out_root), std::set<std::string>{"played"});
    sink.reset();
    source.reset();
    keldo::test::Checked_control_requests(service.control(), 20000).request(v1::STOP_RECORDING);
    process->send(SIGTERM);
    EXPECT_EQ(process->wait_for_exit(), 0);
}

INSTANTIATE_TEST_SUITE_P(Reader_host, Zmq_sink_service, ::testing::Bool(),
                         [](const ::testing::TestParamInfo<bool>& info)
                         { return info.param ? "an_address_of_this_machine" : "loopback"; });

} // namespace
