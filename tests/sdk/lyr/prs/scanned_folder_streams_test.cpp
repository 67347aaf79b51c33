// The streams of a scanned recordings folder in a bare presentation layer
// (the folder scanner driven directly, as the control node does): which of
// them reach the resource store, and when. The preview case fails only now
// and then when it goes wrong, mostly when several test programs run at
// once: run it repeatedly under load.
#include "keldo/lyr/prs/clock.h"
#include "keldo/lyr/prs/endpoint_manager.h"
#include "keldo/lyr/prs/message_sampler.h"
#include "keldo/lyr/prs/folder_scanner.h"
#include "keldo/lyr/prs/playback_manager.h"
#include "keldo/lyr/prs/presentation_options.h"
#include "keldo/lyr/prs/prs_layer.h"
#include "keldo/lyr/prs/runnable_manager.h"
#include "keldo/lyr/msg/sys/message.h"

#include "support/captured_log.h"
#include "support/component/component_rpc.h"
#include "support/data/raw_video.h"
#include "support/data/recording_files.h"
#include "support/data/written_recording.h"
#include "support/peers/free_port.h"
#include "support/temporary_folder.h"
#include "support/wait.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <set>
#include <string>
#include <thread>
#include <vector>

namespace
{

namespace prs = keldo::lyr::prs;
namespace fs = std::filesystem;
using namespace keldo::test;

constexpr std::uint64_t t0 = 1700000000000000ull;

// Raw-video frames of stream "1", 40 ms apart.
std::vector<std::shared_ptr<keldo::pb::container::v1::BaseType>> frames(const std::string& source, int count)
{
    std::vector<std::shared_ptr<keldo::pb::container::v1::BaseType>> list;
    for (int i = 0; i < count; ++i)
    {
        auto message = stamped_message(source, t0 + static_cast<std::uint64_t>(i) * 40000u);
        auto& item = *message->add_data();
        item.add_streamindices("1");
        item.set_buffer(std::string(4 * 2 * 3, '\x7f'));
        set_raw_video(item, keldo::pb::container::v1::data::VideoCodecProperties::PIX_FMT_BGR24, 4, 2);
        list.push_back(std::move(message));
    }
    return list;
}

std::set<std::string> listed_sources(prs::Prs_layer& layer)
{
    std::set<std::string> ids;
    if (const auto access = layer.presentation_access("scan test"))
        for (const auto& entry : access->resources())
            ids.insert(entry.source_id);
    return ids;
}

std::string text(const std::set<std::string>& ids)
{
    std::string joined;
    for (const auto& id : ids)
        joined += id + " ";
    return joined;
}

// What the control node's "play" does once the sources are announced: a
// seek to the recordings' start and the clock running at 1/1.
void play(prs::Prs_layer& layer)
{
    const auto start = prs::clock_time(prs::Seekable::Time(std::chrono::microseconds(t0)));
    layer.playback_manager()->seek(start);
    layer.clock()->set_time(start);
    layer.clock()->set_speed(1, 1);
}

class Scanned_folder_streams : public ::testing::TestWithParam<int>
{
};

// Played recordings keep sending frames, so the message sampler describes
// every source even when it connected after the source's first frames.
TEST_P(Scanned_folder_streams, every_recording_s_stream_is_listed_once_played)
{
    Temporary_folder root;
    const fs::path folder = root.path() / "recordings";
    write_recording(folder / "a", "run1", frames("cam1", GetParam()));
    write_recording(folder / "b", "run2", frames("cam2", GetParam()));

    prs::Prs_layer layer(prs::Presentation_options{});
    layer.folder_scanner()->add_playback_path(folder.string());
    ASSERT_TRUE(wait_until([&] { return layer.playback_manager()->categories().size() == 2; }));
    play(layer);
    const std::set<std::string> expected{"cam1", "cam2"};
    EXPECT_TRUE(wait_until([&] { return listed_sources(layer) == expected; }, std::chrono::seconds(30)))
        << "listed: " << text(listed_sources(layer));
}

INSTANTIATE_TEST_SUITE_P(Frames, Scanned_folder_streams, ::testing::Values(25, 250));

// Without play the streams depend on the disk source's preview alone: the
// runnable manager starts the adapter as soon as it is announced, and the
// preview goes out at once, on another thread than the one that delivers the
// adapter's document. Unless the sampler listens before the adapter runs, a
// preview sent first is lost to it and the stream is never listed.
TEST(Scanned_folder_streams_preview, every_stream_is_listed_without_play)
{
    for (const int count : {1, 25})
    {
        Temporary_folder root;
        const fs::path folder = root.path() / "recordings";
        write_recording(folder / "a", "run1", frames("cam1", count));
        write_recording(folder / "b", "run2", frames("cam2", count));

        prs::Prs_layer layer(prs::Presentation_options{});
        layer.folder_scanner()->add_playback_path(folder.string());
        const std::set<std::string> expected{"cam1", "cam2"};
        EXPECT_TRUE(wait_until([&] { return listed_sources(layer) == expected; }, std::chrono::seconds(20)))
            << count << " frames, listed: " << text(listed_sources(layer));
    }
}

using Entry = keldo::pb::controlmessages::v1::OutputCatalogEntry;

std::shared_ptr<const Entry> output_entry(const std::string& url, const std::string& key, const std::string& value)
{
    auto entry = std::make_shared<Entry>();
    entry->set_url(url);
    entry->set_name("Folder Scanner");
    entry->set_direction(Entry::OUTGOING);
    auto* option = entry->add_options();
    option->set_key(key);
    option->set_value(value);
    return entry;
}

// The sampler must already listen when the runnable manager can start an
// endpoint's adapter, that is by the time the endpoint manager has announced
// it: a recording's preview goes out at once, and a live source's first
// frames as soon as they come.
TEST(Scanned_folder_streams_preview, the_sampler_listens_to_an_endpoint_before_it_is_announced)
{
    Temporary_folder root;
    write_recording(root.path() / "a", "run1", frames("cam1", 1));
    const std::shared_ptr<const Entry> entries[] = {
        output_entry("keldo:/location/" + root.path().string(), "filename_stem", "run1"),
        output_entry("tcp://127.0.0.1:" + std::to_string(free_loopback_port()), "network_behavior", "pull"),
    };
    prs::Prs_layer layer(prs::Presentation_options{});
    for (const auto& entry : entries)
    {
        SCOPED_TRACE(entry->url());
        const auto before = layer.endpoint_manager()->adapters().size();
        layer.endpoint_manager()->register_entry(entry);
        const auto adapters = layer.endpoint_manager()->adapters();
        ASSERT_EQ(adapters.size(), before + 1);
        const auto id = prs::get(*adapters.back()->document()->read(), prs::Document_key::ids_id);
        const auto sampled = layer.message_sampler()->registered();
        EXPECT_NE(std::find(sampled.begin(), sampled.end(), id), sampled.end());
    }
    EXPECT_TRUE(wait_until([&] { return listed_sources(layer) == std::set<std::string>{"cam1"}; }));
}

// The scanner offers every index file at any depth below the folder, while
// a recording location is read from its direct sub-folders: a recording in
// the scanned folder itself, or further down, must still become a source
// that plays.
TEST(Scanned_folder_streams_layout, a_recording_at_any_depth_of_the_scanned_folder_is_listed)
{
    Temporary_folder root;
    const fs::path folder = root.path() / "recordings";
    write_recording(folder / "a", "run1", frames("cam1", 25));
    write_recording(folder, "run2", frames("cam2", 25));
    write_recording(folder / "x" / "y", "run3", frames("cam3", 25));
    write_recording(folder / "x" / "y" / "z", "run4", frames("cam4", 25));

    prs::Prs_layer layer(prs::Presentation_options{});
    layer.folder_scanner()->add_playback_path(folder.string());
    ASSERT_TRUE(wait_until([&] { return layer.playback_manager()->categories().size() == 4; }));
    play(layer);
    const std::set<std::string> expected{"cam1", "cam2", "cam3", "cam4"};
    EXPECT_TRUE(wait_until([&] { return listed_sources(layer) == expected; }, std::chrono::seconds(20)))
        << "listed: " << text(listed_sources(layer));
}

// The recordings "run<i>" of source "cam<i>", each in sub-folder "d<i>".
void write_recordings_in_sub_folders(const fs::path& folder, int count)
{
    for (int i = 0; i < count; ++i)
        write_recording(folder / ("d" + std::to_string(i)), "run" + std::to_string(i),
                        frames("cam" + std::to_string(i), 3));
}

// Each recording of a folder is looked for in every sub-folder: a sub-folder
// that does not hold a stem is no error.
TEST(Scanned_folder_streams_layout, sub_folders_with_different_stems_give_no_scan_error)
{
    constexpr int recordings = 20;
    Temporary_folder root;
    const fs::path folder = root.path() / "recordings";
    write_recordings_in_sub_folders(folder, recordings);

    Captured_log log;
    prs::Prs_layer layer(prs::Presentation_options{});
    layer.folder_scanner()->add_playback_path(folder.string());
    ASSERT_TRUE(wait_until([&] { return layer.playback_manager()->categories().size() == recordings; }));
    play(layer);
    std::this_thread::sleep_for(std::chrono::seconds(1));
    std::size_t errors = 0;
    for (const auto& message : log.messages())
        if (message.find("Could not scan recording file") != std::string::npos)
            ++errors;
    EXPECT_EQ(errors, 0u) << (log.messages().empty() ? std::string() : log.messages().front());
}

// One RPC request to the layer's control node over the router, as the
// gateway hands it on; true when it was answered within the time.
bool control_answers(prs::Prs_layer& layer, const std::string& method, const std::vector<std::string>& args,
                     std::chrono::milliseconds within)
{
    const auto handle =
        keldo::lyr::msg::sys::make_message_handle(rpc_request("keldo::prs::control", method, args));
    auto message = prs::msg::make_message(prs::msg::types::control, handle);
    message->control_type = keldo::pb::controlmessages::v1::REMOTE_PROCEDURE_CALL;
    const auto router = layer.router();
    const auto control = router ? router->find_id("keldo::prs::control") : std::nullopt;
    if (!control || !router->send_to(*control, message, 0))
        return false;
    return wait_until([&] { return handle->read()->has_response(); }, within);
}

// Every recording of a large folder becomes a disk source that holds a pool
// worker while it plays; the router's deliveries must still find workers,
// so that the control node answers at once.
TEST(Scanned_folder_streams_many, a_folder_of_500_recordings_leaves_the_control_node_answering)
{
    constexpr int recordings = 500;
    Temporary_folder root;
    const fs::path folder = root.path() / "recordings";
    write_recordings_in_sub_folders(folder, recordings);

    prs::Prs_layer layer(prs::Presentation_options{});
    ASSERT_TRUE(control_answers(layer, "set", {"add_playback_path", folder.string()}, std::chrono::seconds(30)));
    for (int round = 0; round < 5; ++round)
        EXPECT_TRUE(control_answers(layer, "get_capabilities", {}, std::chrono::seconds(2))) << "round " << round;
    EXPECT_TRUE(wait_until(
        [&] { return layer.runnable_manager()->states().size() >= static_cast<std::size_t>(recordings) + 1; },
        std::chrono::seconds(60)))
        << layer.runnable_manager()->states().size() << " runnables";
    EXPECT_TRUE(control_answers(layer, "get_capabilities", {}, std::chrono::seconds(2)));
}

} // namespace
