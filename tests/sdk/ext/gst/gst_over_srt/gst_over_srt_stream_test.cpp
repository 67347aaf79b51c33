// The transcoding pipeline streaming with the board stand-ins, the RTSP
// cameras on loopback and gst-launch-1.0 srtsrc receivers whose files ffprobe
// reads: the looping still image on the lookout, the PTZ client's picture,
// the valves, and the end of stream.
#include "keldo/ext/gst/gst_over_srt/gst_over_srt.h"
#include "keldo/ext/gst/rtsp/client/gst_rtsp_client.h"

#include "support/captured_log.h"
#include "support/command_output.h"
#include "support/component/board_stand_in/load_board_stand_in.h"
#include "support/component/board_stand_in/rtsp_cameras.h"
#include "support/component/board_stand_in/srt_receiver.h"
#include "support/environment_variable.h"
#include "support/peers/free_udp_port.h"
#include "support/temporary_folder.h"
#include "support/wait.h"

#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <future>

namespace keldo::test
{
namespace
{

namespace fs = std::filesystem;
using keldo::ext::gst::gst_over_srt::Gst_over_srt;
using keldo::ext::gst::gst_over_srt::Output;
using keldo::ext::gst::rtsp::client::Gst_rtsp_client;

// Every test gets its own folders, cameras and port; the order of the members below matters, as
// they are constructed from top to bottom.
class Gst_over_srt_stream : public ::testing::Test
{
  protected:
    Gst_over_srt_stream()
    {
        // The members exist before this body runs, so APPDATA already points to the temporary
        // folder when the configuration folder is worked out and created.
        load_board_stand_in();
        fs::create_directories(keldo::ext::gst::gst_over_srt::device_configuration_folder());
    }

    // A small PNG as the still image.
    void write_still_image()
    {
        // The data folder's path holds a space; the launch line's does not.
        const auto made = receivers_.path() / "still.png";
        // One buffer is enough, as the pipeline loops the file. It is 320x180, so the picture size
        // that a receiver sees cannot come from the image.
        command_output_lines("gst-launch-1.0 -q videotestsrc num-buffers=1 pattern=checkers-8 ! "
                             "video/x-raw,width=320,height=180 ! pngenc ! filesink location=" +
                             made.string());
        // A fatal failure returns only from this helper, so the caller wraps the call in
        // ASSERT_NO_FATAL_FAILURE to stop as well.
        ASSERT_TRUE(fs::exists(made));
        fs::copy_file(made, keldo::ext::gst::gst_over_srt::device_configuration_folder() / "ptz_still.png");
    }

    Temporary_folder data_;
    // Needs the path of data_, so it has to stay below it.
    Environment_variable appdata_{"APPDATA", data_.path().string()};
    Temporary_folder receivers_;
    Rtsp_cameras cameras_;
    // A base, not the port of a stream: the lookout is received on port_ + 2 and the panorama on
    // port_ + 3.
    const int port_ = free_loopback_udp_port();
};

TEST_F(Gst_over_srt_stream, without_ptz_the_lookout_carries_the_looping_still_image)
{
    // The image must be in place before the pipeline starts, because without PTZ the lookout reads
    // it from the file.
    ASSERT_NO_FATAL_FAILURE(write_still_image());
    Captured_log trace(keldo::log::Severity::Debug);
    Gst_over_srt pipeline(port_, cameras_.uri("front"), cameras_.uri("rear"), false, 2000000, 1);
    pipeline.start();
    // The receiver's answer is codec, width and height as ffprobe reports them.
    EXPECT_EQ(received_rtp_over_srt_within(receivers_, port_ + 2, "h264"), "h264|800|480");
    pipeline.stop();
    EXPECT_NE(trace.take("GST over SRT: ").find("PTZ is not present"), std::string::npos);
}

TEST_F(Gst_over_srt_stream, with_ptz_both_outputs_stream_and_each_valve_stops_its_own)
{
    Captured_log trace(keldo::log::Severity::Debug);
    Gst_rtsp_client ptz("ptz_client", cameras_.uri("ptz"), std::nullopt, "0");
    std::atomic<int> selected{0};
    // Tells the two states apart in one number: each selection adds 1 and each deselection 100.
    // The 1 expected below means selected once and never deselected, while 101 would mean both
    // happened. It is atomic as the signal may come from another thread.
    ptz.stream_selected.connect([&](bool state) { selected += state ? 1 : 100; });
    ptz.start();
    Gst_over_srt pipeline(port_, cameras_.uri("front"), cameras_.uri("rear"), true, 2000000, 1);
    pipeline.start();

    // The panorama is received on a second thread while this one receives the lookout, which shows
    // both outputs streaming side by side, not one after the other.
    auto panorama = std::async(std::launch::async,
                               [&] { return received_rtp_over_srt_within(receivers_, port_ + 3, "h265"); });
    EXPECT_EQ(received_rtp_over_srt_within(receivers_, port_ + 2, "h264"), "h264|800|480");
    // Waits for the second receiver; ffprobe calls the codec "hevc" where the receiver was asked
    // for "h265".
    EXPECT_EQ(panorama.get(), "hevc|2560|1280");
    EXPECT_EQ(selected, 1);
    const std::string printed = trace.take("GST over SRT: ");
    EXPECT_NE(printed.find("PTZ is present\n"), std::string::npos);
    EXPECT_NE(printed.find("DECODEBIN PTZ\n"), std::string::npos);
    EXPECT_NE(printed.find("video/x-raw(memory:NVMM)"), std::string::npos) << printed;

    // The front camera's sound stays unlinked beside its linked video.
    GstElement* front = gst_bin_get_by_name(GST_BIN(pipeline.pipeline()), "rtspsrc_front");
    ASSERT_NE(front, nullptr);
    int pads = 0;
    int linked = 0;
    GstIterator* it = gst_element_iterate_src_pads(front);
    GValue item = G_VALUE_INIT;
    // Each pass stores a referenced pad in the same value, so the value is reset before the next
    // one; the loop ends at the first result other than OK.
    while (gst_iterator_next(it, &item) == GST_ITERATOR_OK)
    {
        ++pads;
        linked += gst_pad_is_linked(GST_PAD(g_value_get_object(&item))) ? 1 : 0;
        g_value_reset(&item);
    }
    g_value_unset(&item);
    gst_iterator_free(it);
    gst_object_unref(front);
    // One pad for the video and one for the sound, of which only the video has a peer.
    EXPECT_EQ(pads, 2);
    EXPECT_EQ(linked, 1);

    // With only the lookout's valve closed, its receiver must stay without a stream while the
    // panorama, received at the same time, goes on unchanged.
    pipeline.set_stream_drop(Output::lookout, true);
    panorama = std::async(std::launch::async,
                          [&] { return received_rtp_over_srt_within(receivers_, port_ + 3, "h265"); });
    EXPECT_EQ(received_rtp_over_srt(receivers_, port_ + 2, "h264", 4), "");
    EXPECT_EQ(panorama.get(), "hevc|2560|1280");
    pipeline.set_stream_drop(Output::lookout, false);
    // Reopening has to bring the stream back without a restart of the pipeline.
    EXPECT_TRUE(srt_flows_within(receivers_, port_ + 2));
    pipeline.set_stream_drop(Output::panorama, true);
    EXPECT_EQ(received_rtp_over_srt(receivers_, port_ + 3, "h265", 4), "");

    pipeline.stop();
    ptz.stop();
}

TEST_F(Gst_over_srt_stream, an_end_of_stream_ends_the_loop_and_signals_ended)
{
    Gst_over_srt pipeline(port_, cameras_.uri("front"), cameras_.uri("rear"), true, 2000000, 1);
    // A promise takes one value only, so a second emission of the signal would throw instead of
    // passing unnoticed.
    std::promise<bool> ended;
    pipeline.ended.connect([&](bool value) { ended.set_value(value); });
    pipeline.start();
    // Without a PTZ client the lookout never prerolls, so the pipeline stays
    // short of PLAYING; its bus is watched once the build is done.
    std::this_thread::sleep_for(std::chrono::seconds(1));
    GstBus* bus = gst_element_get_bus(pipeline.pipeline());
    // Posting on the bus imitates an end of stream without any source having to finish. The bus
    // takes over the message, so only the bus reference is released here.
    gst_bus_post(bus, gst_message_new_eos(GST_OBJECT(pipeline.pipeline())));
    gst_object_unref(bus);
    auto result = ended.get_future();
    // The limit turns a signal that never comes into a failure instead of a test that hangs.
    ASSERT_EQ(result.wait_for(std::chrono::seconds(10)), std::future_status::ready);
    EXPECT_FALSE(result.get());
    pipeline.stop();
}

} // namespace
} // namespace keldo::test
