// The streams of a scanned recordings folder in a bare presentation layer
// (the folder scanner driven directly, as the control node does): which of
// them reach the resource store, and when.
//
// The two DISABLED cases show faults of the layer that are not mended yet;
// run them with --gtest_also_run_disabled_tests (the first one fails mostly
// when several test programs run at once).
#include "keldo/lyr/prs/clock.h"
#include "keldo/lyr/prs/folder_scanner.h"
#include "keldo/lyr/prs/playback_manager.h"
#include "keldo/lyr/prs/presentation_options.h"
#include "keldo/lyr/prs/prs_layer.h"

#include "support/raw_video.h"
#include "support/recording_files.h"
#include "support/temporary_folder.h"
#include "support/wait.h"
#include "support/written_recording.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <set>
#include <string>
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
// endpoint manager announces the adapter (runnable, then document) and the
// runnable manager starts it at once, while the sampler connects only when
// the document reaches it. A preview sent before that is lost to the sampler
// and the stream is never listed.
TEST(Scanned_folder_streams_preview, DISABLED_every_stream_is_listed_without_play)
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

// The scanner offers every index file at any depth below the folder, but the
// disk source reads a recording only from the folder's direct sub-folders: a
// recording lying in the scanned folder itself becomes a source that never
// sends anything, played or not.
TEST(Scanned_folder_streams_layout, DISABLED_a_recording_at_the_scanned_folder_s_top_is_listed)
{
    Temporary_folder root;
    const fs::path folder = root.path() / "recordings";
    write_recording(folder / "a", "run1", frames("cam1", 25));
    write_recording(folder, "run2", frames("cam2", 25));

    prs::Prs_layer layer(prs::Presentation_options{});
    layer.folder_scanner()->add_playback_path(folder.string());
    ASSERT_TRUE(wait_until([&] { return layer.playback_manager()->categories().size() == 2; }));
    play(layer);
    const std::set<std::string> expected{"cam1", "cam2"};
    EXPECT_TRUE(wait_until([&] { return listed_sources(layer) == expected; }, std::chrono::seconds(20)))
        << "listed: " << text(listed_sources(layer));
}

} // namespace
