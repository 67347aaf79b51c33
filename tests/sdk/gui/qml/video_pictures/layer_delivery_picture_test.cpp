// Pictures of a VideoItem fed by the presentation layer's own delivery: a
// publisher on a loopback port, announced to the GUI's layer as a catalog
// entry, becomes an endpoint; the message sampler describes its stream, the
// request handler finds the chain to the item that the item's query names
// (through the select-data transformer) and the linker connects it. Nothing
// is handed to the item's source by the test. The publisher is ZeroMQ in
// this process, or a python3-zmq peer; the grabs are kept for review.
#include "keldo/gui/qml/video_item.h"
#include "keldo/gui/qml/video_item_handler.h"
#include "keldo/lyr/prs/document_store.h"
#include "keldo/lyr/prs/message.h"
#include "keldo/lyr/prs/prs_layer.h"
#include "keldo/pb/controlmessages/v1/SystemCatalog.pb.h"

#include "support/component/gui_transformers.h"
#include "support/component/video_stream_frames.h"
#include "support/data/recording_files.h"
#include "support/data/written_recording.h"
#include "support/peers/free_port.h"
#include "support/peers/zmq_publisher.h"
#include "support/qt/qt_test.h"
#include "support/qt/screenshots.h"
#include "support/service/python_schema_classes.h"
#include "support/service/service_process.h"
#include "support/temporary_folder.h"

#include "bar_pictures.h"
#include "layer_playback.h"

#include <QQuickWindow>

#include <zmq.hpp>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <thread>

namespace keldo::gui::qml
{
namespace
{

namespace prs = keldo::lyr::prs;
namespace video = keldo::test::video;
namespace pbd = keldo::pb::container::v1::data;
namespace v1 = keldo::pb::controlmessages::v1;
namespace fs = std::filesystem;

constexpr int width = 320;
constexpr int height = 240;

using video::full_bar_colours;
using video::upright_bar_differences;

// The serialised containers of a stream, in the order they are published.
std::vector<std::string> raw_stream(pbd::VideoCodecProperties::PixelFormatType pixel, std::string bytes)
{
    const auto message = video::video_message(
        {pbd::MediaCodecProperties::CODEC_ID_RAWVIDEO, pixel, width, height}, std::move(bytes));
    return {message->read()->SerializeAsString()};
}

std::vector<std::string> compressed_stream(pbd::MediaCodecProperties::MediaCodecId codec, const char* demuxer,
                                           const fs::path& path)
{
    std::vector<std::string> frames;
    for (const auto& unit : video::access_units(path, demuxer))
        frames.push_back(video::video_message({codec, std::nullopt, width, height}, unit.bytes, unit.key)
                             ->read()
                             ->SerializeAsString());
    return frames;
}

std::vector<std::string> h264_stream(const fs::path& folder)
{
    const auto path = folder / "bars.h264";
    if (!video::write_gst_smpte_h264(path, 60, width, height, 15))
        return {};
    return compressed_stream(pbd::MediaCodecProperties::CODEC_ID_H264, "h264", path);
}

// The access units of the H.264 stream as a camera's recording: source
// "cam1", stream "0", one frame every 40 ms from the start time.
constexpr std::uint64_t recording_start_us = 1700000000000000ull;

std::vector<std::shared_ptr<keldo::pb::container::v1::BaseType>> h264_recording(const fs::path& folder,
                                                                                int count)
{
    const auto path = folder / "recorded.h264";
    if (!video::write_gst_smpte_h264(path, 60, width, height, 15))
        return {};
    const auto units = video::access_units(path, "h264");
    std::vector<std::shared_ptr<keldo::pb::container::v1::BaseType>> messages;
    for (int i = 0; !units.empty() && i < count; ++i)
    {
        const auto& unit = units[static_cast<std::size_t>(i) % units.size()];
        auto message =
            keldo::test::stamped_message("cam1", recording_start_us + static_cast<std::uint64_t>(i) * 40000u);
        *message->add_data() =
            video::video_message({pbd::MediaCodecProperties::CODEC_ID_H264, std::nullopt, width, height},
                                 unit.bytes, unit.key)
                ->read()
                ->data(0);
        messages.push_back(std::move(message));
    }
    return messages;
}

using keldo::test::Zmq_publisher;

// The python3-zmq peer: makes its containers itself, with the schemas'
// Python classes, out of the access units of the file (each behind a key
// flag byte and its length, 4 bytes big-endian), and publishes them as the
// network writer does: one serialised container per ZeroMQ message.
constexpr const char* python_publisher = R"(import struct, sys, time, zmq
sys.path.insert(0, sys.argv[3])
from keldo.pb.container.v1 import BaseType_pb2
from keldo.pb.container.v1.data import Codec_pb2, MediaCodecProperties_pb2, VideoCodecProperties_pb2
Media = MediaCodecProperties_pb2.MediaCodecProperties
Video = VideoCodecProperties_pb2.VideoCodecProperties
frames = []
with open(sys.argv[2], 'rb') as f:
    while True:
        head = f.read(5)
        if len(head) < 5:
            break
        message = BaseType_pb2.BaseType()
        message.SourceId = 'python'
        data = message.Data.add()
        data.Buffer = f.read(struct.unpack('>I', head[1:])[0])
        data.StreamIndices.append('0')
        codec = data.Metadata.Codec
        codec.MajorType = Codec_pb2.Codec.MEDIA
        codec.MediaCodec = Codec_pb2.Codec.VIDEO
        media = codec.Properties.Extensions[Media.MediaProperties]
        media.CodecId = Media.CODEC_ID_H264
        video = media.Extensions[Video.VideoProperties]
        video.Width = int(sys.argv[4])
        video.Height = int(sys.argv[5])
        video.IsKeyFrame = head[0] == 1
        frames.append(message.SerializeToString())
context = zmq.Context()
pub = context.socket(zmq.PUB)
pub.setsockopt(zmq.LINGER, 0)
pub.bind(sys.argv[1])
print('ready', flush=True)
i = 0
while True:
    pub.send(frames[i])
    i = (i + 1) % len(frames)
    time.sleep(0.04)
)";

void write_access_units(const fs::path& path, const std::vector<video::Access_unit>& units)
{
    std::ofstream out(path, std::ios::binary);
    for (const auto& unit : units)
    {
        const auto size = static_cast<std::uint32_t>(unit.bytes.size());
        const char head[5] = {static_cast<char>(unit.key ? 1 : 0), static_cast<char>(size >> 24),
                              static_cast<char>(size >> 16), static_cast<char>(size >> 8),
                              static_cast<char>(size)};
        out.write(head, 5);
        out.write(unit.bytes.data(), static_cast<std::streamsize>(unit.bytes.size()));
    }
}

const keldo::test::Python_schema_classes& container_classes()
{
    static const keldo::test::Python_schema_classes classes(KELDO_TEST_PROTOC, KELDO_TEST_PROTO_ROOT,
                                                            "keldo/pb/container/v1");
    return classes;
}

class Layer_delivery_picture_test : public keldo::test::qt::Qt_test
{
  protected:
    Layer_delivery_picture_test()
    {
        handler.set_presentation_access(access);
        item = video::shown_bars_item(window, width, height);
    }
    ~Layer_delivery_picture_test() override { handler.unregister_all(); }

    // The publisher's catalog entry, as a connected system announces its
    // network writer's output.
    void announce(const std::string& address)
    {
        keldo::test::announce_publisher(*layer->router(), address, "cam1");
    }

    // The status walk of an item that the layer connects by its query.
    void expect_connected_by_the_layer(const std::function<void()>& start_input)
    {
        EXPECT_EQ(item->status(), "Unregistered");
        handler.register_video_item(item);
        EXPECT_EQ(item->status(), "Registered and awaiting first image.");
        start_input();
        EXPECT_TRUE(wait_until([&] { return item->status() == "Connected"; }, 60000))
            << item->status().toStdString() << "; documents of the layer: " << document_names();
    }

    // The layer's documents by name (the sampler's with their endpoint), for
    // a route that was not found.
    std::string document_names() const
    {
        std::string names;
        for (const auto& [id, document] : layer->document_store()->documents())
        {
            const auto tree = document->read();
            names += tree->get<std::string>("ids.name", "?") + "(" +
                     tree->get<std::string>("endpoint.name", "") + ") ";
        }
        return names;
    }

    // Waits until the window shows the colours; saves the grab under the name.
    void expect_bars(const std::array<QColor, 7>& colours, const QString& name, int tolerance)
    {
        // Qt's threaded render loop knows a window only from its first
        // exposure on: a grab before it dereferences nothing and crashes.
        ASSERT_TRUE(wait_until([&] { return window.isExposed(); }, 60000));
        std::string shown = "no grab";
        EXPECT_TRUE(wait_until(
            [&]
            {
                item->update();
                shown = upright_bar_differences(window.grabWindow(), colours, tolerance);
                return shown.empty();
            },
            60000))
            << shown;
        EXPECT_FALSE(keldo::test::qt::save_screenshot(window.grabWindow(), name).isEmpty());
    }

    static std::unique_ptr<prs::Prs_layer> made_layer()
    {
        keldo::test::load_gui_transformers();
        return std::make_unique<prs::Prs_layer>(prs::Presentation_options{});
    }

    keldo::test::Temporary_folder folder;
    std::unique_ptr<prs::Prs_layer> layer = made_layer();
    std::shared_ptr<keldo::lyr::Presentation_access> access = layer->presentation_access("Video");
    Video_item_handler handler;
    QQuickWindow window;
    Video_item* item = nullptr;
};

TEST_F(Layer_delivery_picture_test, a_zeromq_publisher_s_stream_reaches_the_item_that_names_it)
{
    struct Case
    {
        const char* name;
        std::function<std::vector<std::string>(const fs::path&)> frames;
        std::array<QColor, 7> colours;
        int tolerance;
    };
    const std::vector<Case> cases = {
        {"layer_raw_rgb24",
         [](const fs::path&)
         { return raw_stream(pbd::VideoCodecProperties::PIX_FMT_RGB24, video::rgb24_bars(width, height)); },
         video::smpte_bar_colours(), 40},
        {"layer_raw_gray8",
         [](const fs::path&)
         { return raw_stream(pbd::VideoCodecProperties::PIX_FMT_GRAY8, video::gray8_bars(width, height)); },
         video::gray_bar_colours(), 40},
        {"layer_h264_gstreamer", h264_stream, full_bar_colours(), 48},
        {"layer_mjpeg_ffmpeg",
         [](const fs::path& folder)
         {
             const auto path = folder / "bars.mjpeg";
             if (!video::write_ffmpeg_smpte(path, 30, width, height, "-c:v mjpeg -q:v 2 -f mjpeg"))
                 return std::vector<std::string>{};
             return compressed_stream(pbd::MediaCodecProperties::CODEC_ID_MJPEG, "mjpeg", path);
         },
         video::smpte_bar_colours(), 48},
        {"layer_hevc_ffmpeg",
         [](const fs::path& folder)
         {
             const auto path = folder / "bars.hevc";
             if (!video::write_ffmpeg_smpte(path, 60, width, height,
                                            "-c:v libx265 -x265-params log-level=none -f hevc"))
                 return std::vector<std::string>{};
             return compressed_stream(pbd::MediaCodecProperties::CODEC_ID_HEVC, "hevc", path);
         },
         video::smpte_bar_colours(), 48},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        const auto frames = c.frames(folder.path());
        ASSERT_FALSE(frames.empty());
        const std::string address = "tcp://127.0.0.1:" + std::to_string(keldo::test::free_loopback_port());
        std::unique_ptr<Zmq_publisher> publisher;
        expect_connected_by_the_layer(
            [&]
            {
                publisher = std::make_unique<Zmq_publisher>(address, frames);
                announce(address);
            });
        expect_bars(c.colours, c.name, c.tolerance);
        // The next case on a new layer and a new item.
        handler.unregister_all();
        delete item;
        layer = made_layer();
        access = layer->presentation_access("Video");
        handler.set_presentation_access(access);
        item = new Video_item(window.contentItem());
        item->setWidth(width);
        item->setHeight(height);
        item->set_query("?name=bars&sink=cam1");
    }
}

// The item waits for a stream the layer does not know yet: the writer's
// catalog entry comes after the registration, its frames a while after that
// (a camera that starts late), and the item is still matched and connected.
TEST_F(Layer_delivery_picture_test,
       an_item_registered_before_its_stream_is_described_connects_when_frames_come)
{
    const auto frames = h264_stream(folder.path());
    ASSERT_FALSE(frames.empty());
    const std::string address = "tcp://127.0.0.1:" + std::to_string(keldo::test::free_loopback_port());
    std::unique_ptr<Zmq_publisher> publisher;
    expect_connected_by_the_layer(
        [&]
        {
            announce(address);
            // The endpoint subscribes and waits; nothing describes the stream yet.
            EXPECT_FALSE(
                wait_until([&] { return item->status() != "Registered and awaiting first image."; }, 2000));
            publisher = std::make_unique<Zmq_publisher>(address, frames);
        });
    expect_bars(full_bar_colours(), "layer_h264_described_late", 48);
}

TEST_F(Layer_delivery_picture_test, a_python_zeromq_publisher_s_h264_stream_reaches_the_item)
{
    ASSERT_TRUE(container_classes().ready());
    const auto path = folder.path() / "bars.h264";
    ASSERT_TRUE(video::write_gst_smpte_h264(path, 60, width, height, 15));
    const auto units = video::access_units(path, "h264");
    ASSERT_FALSE(units.empty());
    write_access_units(folder.path() / "units.bin", units);
    const std::string address = "tcp://127.0.0.1:" + std::to_string(keldo::test::free_loopback_port());
    std::unique_ptr<keldo::test::Service_process> publisher;
    expect_connected_by_the_layer(
        [&]
        {
            publisher = std::make_unique<keldo::test::Service_process>(
                "/usr/bin/python3",
                std::vector<std::string>{
                    "-c", python_publisher, address, (folder.path() / "units.bin").string(),
                    container_classes().path().string(), std::to_string(width), std::to_string(height)},
                folder.path());
            ASSERT_TRUE(publisher->wait_for_output("ready", std::chrono::seconds(60))) << publisher->output();
            announce(address);
        });
    expect_bars(full_bar_colours(), "layer_h264_python_zmq", 48);
}

TEST_F(Layer_delivery_picture_test,
       a_recording_played_by_a_disk_source_reaches_the_item_that_names_its_camera)
{
    // Long enough (10 s) to be still playing on a loaded machine when the
    // picture is checked.
    const auto messages = h264_recording(folder.path(), 250);
    ASSERT_FALSE(messages.empty());
    const fs::path recordings = folder.path() / "recordings";
    keldo::test::write_recording(recordings / "a", "run1", messages);
    item->set_query("?name=bars&grabber=cam1");
    expect_connected_by_the_layer(
        [&]
        {
            keldo::test::scan_recordings(*layer, recordings);
            ASSERT_TRUE(wait_until([&] { return keldo::test::playback_categories(*layer) == 1; }, 60000));
            keldo::test::play_from(*layer, recording_start_us);
        });
    expect_bars(full_bar_colours(), "layer_h264_disk_source", 48);
}

} // namespace
} // namespace keldo::gui::qml
