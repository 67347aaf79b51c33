// The Media Multiplexer in a pipeline of its own: packets of ffmpeg's clips
// and of the Media Encoder written into mp4, mkv and mpegts files that
// ffprobe, GStreamer and mediainfo read back; sync mode's time-stamped
// files; files that are never overwritten; mpegts sent to a UDP address
// that ffprobe and GStreamer receive; a trailer that cannot be written; and
// the refused set-ups.
#include "ffmpeg_fixture.h"
#include "written_media.h"

#include "keldo/ext/ffmpeg/ffmpeg_headers.h"
#include "keldo/ext/ffmpeg/message_conversions.h"
#include "keldo/pb/container/v1/sensors/Sensor.pb.h"

#include "support/captured_log.h"
#include "support/data/ffmpeg_media.h"
#include "support/file_text.h"
#include "support/peers/free_udp_port.h"
#include "support/temporary_folder.h"
#include "support/wait.h"

#include <gtest/gtest.h>

#include <sys/resource.h>

#include <algorithm>
#include <cctype>
#include <csignal>
#include <cstdio>
#include <fstream>
#include <regex>
#include <set>
#include <thread>

namespace
{
using namespace keldo::test::ffmpeg;
using keldo::test::Captured_log;
using keldo::test::Temporary_folder;
namespace fs = std::filesystem;
namespace fx = keldo::ext::ffmpeg;

// A packet message of the clip with the input pipe it goes to.
struct Routed
{
    std::string pipe;
    std::shared_ptr<pbc::BaseType> message;
};

// Every packet of the clip in file order: stream 0 to "video1", stream 1 to "audio".
std::vector<Routed> routed_packets(const fs::path& path)
{
    std::vector<Routed> routed;
    const auto input = open_input(path);
    if (!input)
        return routed;
    fx::Packet_pointer packet(av_packet_alloc());
    std::uint64_t counts[2] = {0, 0};
    while (av_read_frame(input.get(), packet.get()) >= 0)
    {
        const int stream = packet->stream_index;
        if (stream < 2)
            routed.push_back(
                {stream == 0 ? "video1" : "audio",
                 fx::packet_to_message("src", std::to_string(stream), input, *packet, ++counts[stream])});
        av_packet_unref(packet.get());
    }
    return routed;
}

void set_grabbing_time(pbc::BaseType& message, std::uint64_t microseconds)
{
    auto& coordinates = *message.mutable_coordinates();
    for (int i = coordinates.size() - 1; i >= 0; --i)
        if (coordinates.Get(i).HasExtension(Time::coordinate) &&
            coordinates.Get(i).GetExtension(Time::coordinate).format() == Time::UtcEpoch)
            coordinates.DeleteSubrange(i, 1);
    fx::add_time_coordinate(coordinates, Time::Grabber, Time::UtcEpoch, microseconds);
}

std::shared_ptr<pbc::BaseType> sync_message(double value)
{
    auto message = std::make_shared<pbc::BaseType>();
    auto& sensor = *message->add_sensors();
    sensor.set_data(keldo::pb::container::v1::sensors::Sensor::DOUBLE);
    sensor.add_doublevalue(value);
    return message;
}

// A multiplexer whose listed input pipes are connected.
class Muxer : public Connected_component
{
  public:
    Muxer(const std::vector<std::string>& pipes,
          const std::vector<std::pair<std::string, keldo::cmp::Property_value>>& values)
        : Connected_component(muxer_type, pipes, values)
    {
    }
};

TEST(Media_multiplexer, remuxes_video_and_audio_into_containers_that_readers_accept)
{
    const auto packets = routed_packets(clip("av.mp4"));
    ASSERT_GT(packets.size(), 100u);
    const auto video_packets =
        std::count_if(packets.begin(), packets.end(), [](const Routed& r) { return r.pipe == "video1"; });
    Temporary_folder folder;
    for (const std::string format : {"mp4", "matroska", "mpegts"})
    {
        SCOPED_TRACE(format);
        const auto path = folder.path() / ("out." + format);
        Captured_log log;
        {
            Muxer muxer({"video1", "audio"}, {{"output_id", path.string()}, {"format_id", format}});
            ASSERT_TRUE(muxer.started);
            for (const auto& routed : packets)
                EXPECT_TRUE(muxer.receive(routed.pipe, routed.message));
        }
        // Pipe order: video1 then audio. The file opens at the first key
        // frame of video1 after both streams are known: the second one.
        const std::string summary = stream_summary(path);
        EXPECT_EQ(summary.substr(0, summary.find('\n')), "video," + std::to_string(video_packets - 25));
        EXPECT_NE(summary.find("\naudio,"), std::string::npos) << summary;
        const auto streams = packet_summary(path);
        ASSERT_EQ(streams.size(), 2u) << log_text(log);
        if (format != "mpegts")
            for (const auto& [index, stream] : streams)
            {
                EXPECT_EQ(stream.first_pts, "0") << index;
                EXPECT_EQ(stream.first_dts, "0") << index;
            }
        EXPECT_GE(streams.at(0).keys, 1);
    }
    // Other readers of the mp4.
    const auto mp4 = folder.path() / "out.mp4";
    EXPECT_EQ(std::system(("gst-launch-1.0 -q filesrc location='" + mp4.string() +
                           "' ! qtdemux ! h264parse ! avdec_h264 ! fakesink > /dev/null 2>&1")
                              .c_str()),
              0);
    EXPECT_NE(command_bytes("mediainfo --Inform='Video;%Format%' '" + mp4.string() + "'").find("AVC"),
              std::string::npos);
}

TEST(Media_multiplexer, writes_every_frame_that_the_encoder_gives_out_up_to_its_drained_stop)
{
    // Raw frames of the 110-frame clip.
    Messages frames;
    {
        // Grabbed at 25 frames per second: the encoder stamps frames with
        // their grabbing times.
        Running_component decoder(decoder_type, {{"auto_conversion_id", false}});
        std::uint64_t time = 1000000000ull * 1000000;
        for (const auto& message : packet_messages(clip("paced.mp4")))
        {
            set_grabbing_time(*message, time += 40000);
            decoder.receive(message);
        }
        for (const auto* sent : decoder.sent())
            frames.push_back(std::make_shared<pbc::BaseType>(*sent));
    }
    ASSERT_GE(frames.size(), 100u);
    Temporary_folder folder;
    const auto path = folder.path() / "encoded.mp4";
    Running_component encoder(encoder_type, {{"encoder_id", std::string("libx264")},
                                             {"bitrate_id", std::string("4")},
                                             {"gop_length_id", std::string("50")},
                                             {"global_header_id", true}});
    Muxer muxer({"video1"}, {{"output_id", path.string()}, {"format_id", std::string("mp4")}});
    ASSERT_TRUE(encoder.started && muxer.started);
    for (const auto& frame : frames)
        encoder.receive(frame);
    // The encoder stops first; what its stop sends still reaches the file.
    encoder.component->stop_component();
    for (const auto* sent : encoder.sent())
        muxer.receive("video1", std::make_shared<pbc::BaseType>(*sent));
    muxer.stop();
    EXPECT_EQ(stream_summary(path), "video," + std::to_string(frames.size()) + "\n");
    const auto streams = packet_summary(path);
    ASSERT_EQ(streams.size(), 1u);
    EXPECT_EQ(streams.at(0).first_pts, "0");
    EXPECT_EQ(streams.at(0).keys, static_cast<int>((frames.size() + 49) / 50));
    EXPECT_EQ(streams.at(0).first_dts, "-80000") << "two B-frames at 25 fps in microseconds";
}

TEST(Media_multiplexer, sync_messages_start_time_stamped_files_that_never_share_a_name)
{
    auto packets = packet_messages(clip("paced.mp4")); // key frames at 0, 25, 50, 75, 100
    ASSERT_GE(packets.size(), 100u);
    // Second 1000000000 of the epoch: 2001-09-09 01:46:40 UTC.
    const std::uint64_t base = 1000000000ull * 1000000;
    for (std::size_t i = 0; i < packets.size(); ++i)
        set_grabbing_time(*packets[i], base + (i < 25 ? i * 1000 : 1500000 + i * 1000));
    Temporary_folder folder;
    Muxer muxer({"sync", "video1"}, {{"output_id", (folder.path() / "cam.mp4").string()}});
    ASSERT_TRUE(muxer.started);
    for (std::size_t i = 0; i < 100; ++i)
    {
        if (i == 0 || i == 20 || i == 40)
            muxer.receive("sync", sync_message(1)); // on, new file (>1 s later), new file (same second)
        if (i == 70)
            muxer.receive("sync", sync_message(0)); // off at once
        muxer.receive("video1", packets[i]);
    }
    muxer.stop();
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(folder.path()))
        names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, (std::vector<std::string>{"cam_20010909T014640.mp4", "cam_20010909T014641.mp4",
                                               "cam_20010909T014641_1.mp4"}));
    // Files start at key frames: 0-24, 25-49, 50-69.
    const char* counts[] = {"video,25\n", "video,25\n", "video,20\n"};
    for (std::size_t i = 0; i < names.size() && i < 3; ++i)
        EXPECT_EQ(stream_summary(folder.path() / names[i]), counts[i]) << names[i];
}

// Formats that name their own files from the address: each time-stamped
// file of sync mode names its segments and pictures, beside the output, and
// every other file of its set (a segment list, each leg of a tee) carries
// the same stamp; a second file in the same second takes the next free
// names.
TEST(Media_multiplexer, sync_messages_start_segments_and_pictures_under_time_stamped_names)
{
    auto packets = packet_messages(clip("paced.mp4")); // key frames at 0, 25, 50, 75, 100
    ASSERT_GE(packets.size(), 100u);
    const std::uint64_t base = 1000000000ull * 1000000;
    for (std::size_t i = 0; i < packets.size(); ++i)
        set_grabbing_time(*packets[i], base + i * 20000);
    const std::string stamps[] = {"20010909T014640", "20010909T014641", "20010909T014641_1"};
    // "<out>" stands for the output's folder; "<s>" for each of the stamps.
    const struct
    {
        std::string output, format, options;
        std::vector<std::string> files;
        // The files that each hold every frame once, together; pictures
        // hold one each.
        std::vector<std::string> copies;
        bool pictures = false;
    } cases[] = {
        {"seg%03d.ts", "segment", "segment_time:1", {"seg000_<s>.ts"}, {R"(seg\d+_.*\.ts)"}},
        {"img%03d.h264", "image2", "", {"img001_<s>.h264"}, {R"(img\d+_.*\.h264)"}, true},
        {"lseg%03d.ts",
         "segment",
         "segment_time:1 segment_list:<out>/list.m3u8",
         {"lseg000_<s>.ts", "list_<s>.m3u8"},
         {R"(lseg\d+_.*\.ts)"}},
        {"[f=matroska]<out>/a.mkv|[f=mpegts]<out>/b.ts",
         "tee",
         "",
         {"a_<s>.mkv", "b_<s>.ts"},
         {R"(a_.*\.mkv)", R"(b_.*\.ts)"}},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.output + " " + c.options);
        Temporary_folder folder;
        const auto out = folder.path() / "out";
        fs::create_directories(out);
        const auto in_out = [&](const std::string& text)
        { return std::regex_replace(text, std::regex("<out>"), out.string()); };
        const std::string output =
            c.output.find("<out>") != std::string::npos ? in_out(c.output) : (out / c.output).string();
        Captured_log log;
        Muxer muxer({"sync", "video1"},
                    {{"output_id", output}, {"format_id", c.format}, {"options_id", in_out(c.options)}});
        ASSERT_TRUE(muxer.started) << log_text(log);
        for (std::size_t i = 0; i < 100; ++i)
        {
            if (i == 0 || i == 50 || i == 75)
                muxer.receive("sync", sync_message(1)); // on, then new files (1 s later, same second)
            muxer.receive("video1", packets[i]);
        }
        muxer.stop();
        // Every file is beside the output, and each copy holds every frame.
        std::set<std::string> names;
        std::vector<int> frames(c.copies.size(), 0);
        for (const auto& entry : fs::recursive_directory_iterator(folder.path()))
        {
            if (!entry.is_regular_file())
                continue;
            const std::string name = entry.path().filename().string();
            names.insert(entry.path().lexically_relative(folder.path()).string());
            EXPECT_GT(fs::file_size(entry.path()), 0u) << entry.path();
            for (std::size_t copy = 0; copy < c.copies.size(); ++copy)
            {
                if (!std::regex_match(name, std::regex(c.copies[copy])))
                    continue;
                if (c.pictures)
                {
                    ++frames[copy];
                    continue;
                }
                const auto summary = stream_summary(entry.path());
                EXPECT_EQ(summary.substr(0, 6), "video,") << entry.path() << ": " << summary;
                frames[copy] += summary.size() > 6 ? std::stoi(summary.substr(6)) : 0;
            }
        }
        for (std::size_t copy = 0; copy < c.copies.size(); ++copy)
            EXPECT_EQ(frames[copy], 100)
                << c.copies[copy] << " in " << testing::PrintToString(names) << log_text(log);
        for (const auto& name : c.files)
            for (const auto& stamp : stamps)
            {
                const std::string file = "out/" + std::regex_replace(name, std::regex("<s>"), stamp);
                EXPECT_EQ(names.count(file), 1u) << file << " in " << testing::PrintToString(names);
            }
        // Each list names the segments of its own set.
        if (c.options.find("segment_list") != std::string::npos)
            for (const auto& stamp : stamps)
            {
                EXPECT_NE(keldo::test::file_text(out / ("list_" + stamp + ".m3u8"))
                              .find("lseg000_" + stamp + ".ts"),
                          std::string::npos)
                    << stamp;
            }
    }
}

TEST(Media_multiplexer, a_second_start_keeps_the_first_file_beside_the_new_one)
{
    const auto packets = packet_messages(clip("paced.mp4"));
    Temporary_folder folder;
    const auto path = folder.path() / "keep.mkv";
    Captured_log log;
    Muxer muxer({"video1"}, {{"output_id", path.string()}});
    ASSERT_TRUE(muxer.started);
    for (std::size_t i = 0; i < 50; ++i)
        muxer.receive("video1", packets[i]);
    muxer.stop();
    ASSERT_TRUE(muxer.component->initialize_component(muxer.table.context()));
    ASSERT_TRUE(muxer.started = muxer.component->start_component());
    for (std::size_t i = 50; i < 75; ++i)
        muxer.receive("video1", packets[i]);
    muxer.stop();
    std::vector<fs::path> files;
    for (const auto& entry : fs::directory_iterator(folder.path()))
        files.push_back(entry.path());
    std::sort(files.begin(), files.end());
    ASSERT_EQ(files.size(), 2u);
    EXPECT_EQ(files[0], path);
    EXPECT_EQ(stream_summary(files[0]), "video,50\n");
    EXPECT_TRUE(std::regex_match(files[1].filename().string(), std::regex(R"(keep_\d{8}T\d{6}\.mkv)")))
        << files[1];
    EXPECT_EQ(stream_summary(files[1]), "video,25\n");
    EXPECT_TRUE(log.mentions("writing '" + files[1].string() + "'"));
}

TEST(Media_multiplexer, refuses_set_ups_it_cannot_write)
{
    Temporary_folder folder;
    const struct
    {
        std::vector<std::string> pipes;
        std::string output, format, error;
    } cases[] = {
        {{"video1"}, "", "", "Output should not be empty."},
        {{"video1"}, (folder.path() / "x.unknown_extension").string(), "", ""},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.output + " " + c.format);
        Captured_log log;
        Muxer muxer(c.pipes, {{"output_id", c.output}, {"format_id", c.format}});
        EXPECT_FALSE(muxer.initialized);
        if (!c.error.empty())
        {
            EXPECT_TRUE(log.mentions(c.error)) << log_text(log);
        }
    }
    // A folder where no file can be created (a file stands in its place:
    // the tests may run as root, whom permissions do not stop).
    const auto not_a_folder = folder.path() / "plain";
    std::ofstream(not_a_folder) << "x";
    const auto output = (not_a_folder / "cam.mp4").string();
    Captured_log log;
    Muxer muxer({"video1"}, {{"output_id", output}});
    ASSERT_TRUE(muxer.started);
    const auto packets = packet_messages(clip("paced.mp4"), 3);
    EXPECT_FALSE(muxer.receive("video1", packets[0]));
    EXPECT_TRUE(log.mentions("Could not open output: " + output)) << log_text(log);
}

// Formats and protocols that name files of their own (numbered pictures,
// segments, the legs of a tee) never write over an existing file: the
// multiplexer refuses them at initialize, naming the file; formats whose
// files cannot be told in advance are refused whatever exists.
TEST(Media_multiplexer, refuses_outputs_that_would_overwrite_files_through_their_format_or_protocol)
{
    const auto packets = packet_messages(clip("paced.mp4"));
    Temporary_folder folder;
    const auto in = [&](const std::string& name) { return (folder.path() / name).string(); };
    // A case with no refusal passes, and writes the file it names.
    const struct
    {
        std::string output, format, existing, refusal, options = {}, written = {};
    } cases[] = {
        {in("img%03d.jpg"), "image2", "img001.jpg", "img001.jpg' exists"},
        {in("late%d.jpg"), "image2", "late17.jpg", "late17.jpg' exists"},
        {in("seg%03d.ts"), "segment", "seg000.ts", "seg000.ts' exists"},
        {"tee:" + in("first.ts") + "|" + in("leg.ts"), "mpegts", "leg.ts", "leg.ts' exists"},
        {"[f=mpegts]" + in("a.ts") + "|[f=matroska]" + in("b.mkv"), "tee", "b.mkv", "b.mkv' exists"},
        {in("list.m3u8"), "hls", "", "Format 'hls' writes files whose names cannot be checked."},
        // Files that the muxer's options name, by the option FFmpeg resolves.
        {in("s%03d.ts"), "segment", "header.ts", "header.ts' exists",
         "segment_header_filename:" + in("header.ts")},
        {in("t%03d.ts"), "segment", "list.csv", "list.csv' exists", "segment_list:" + in("list.csv")},
        {"[f=ssegment:segment_list=" + in("leg_list.csv") + "]" + in("u%03d.ts"), "tee", "leg_list.csv",
         "leg_list.csv' exists"},
        {"[f=segment:segment_header_filename=" + in("leg_header.ts") + "]" + in("v%03d.ts"), "tee",
         "leg_header.ts", "leg_header.ts' exists"},
        // Segments written by a muxer that names files of its own.
        {in("w%03d.ts"), "segment", "",
         "Format 'hls' of the segments writes files whose names cannot be checked.", "segment_format:hls"},
        {in("x%03d.m3u8"), "segment", "",
         "Format 'hls' of the segments writes files whose names cannot be checked."},
        {"[f=mpegts:use_fifo=1:fifo_options=x]" + in("y.ts"), "tee", "",
         "Option 'fifo_options' of a tee leg"},
        // Legs read as the tee reads them: its own keys without regard to
        // case, values in FFmpeg's quoting (a quoted "]" closes nothing).
        {"[F=mp4]" + in("upper_f"), "tee", "upper_f", "upper_f' exists"},
        {"[f=mpegts]" + in("a2.ts") + "|[F=mp4]" + in("second_leg"), "tee", "second_leg",
         "second_leg' exists"},
        {"[f=mp4:brand=\\'a]bc\\']" + in("quoted_close"), "tee", "quoted_close", "quoted_close' exists"},
        {"[f=mp4:brand=\\'a\\:b\\']" + in("quoted_colon"), "tee", "quoted_colon", "quoted_colon' exists"},
        {"[Use_Fifo=1:F=mp4]" + in("fifo_leg"), "tee", "fifo_leg", "fifo_leg' exists"},
        {"[f=mpegts:use_fifo=1:FIFO_OPTIONS=x]" + in("y2.ts"), "tee", "",
         "Option 'FIFO_OPTIONS' of a tee leg"},
        {"[F=mpegts:Use_Fifo=1:Fifo_Options=queue_size\\=5]" + in("y3.ts"), "tee", "",
         "Option 'Fifo_Options' of a tee leg"},
        // A key given twice in any letters: FFmpeg keeps one of them.
        {"[f=mpegts:F=mp4]" + in("twice.ts"), "tee", "", "'F' is given twice"},
        {"[f=segment:segment_format_options=movflags=+faststart\\\\\\:MOVFLAGS=0]" + in("z%03d.mp4"), "tee",
         "", "'MOVFLAGS' is given twice"},
        {in("max_delay.ts"), "mpegts", "", "'Max_delay' is given twice", "max_delay:1 Max_delay:2"},
        // A leg that FFmpeg's reading runs off its end is not guessed at.
        {"[f=mp4:brand=x" + in("unclosed.mp4"), "tee", "", "cannot be read"},
        // The legs of the tee protocol, through which any muxer writes.
        {"tee:[x=\\'a]b\\']" + in("protocol_leg"), "mp4", "protocol_leg", "protocol_leg' exists"},
        {"tee:" + in("p1.ts") + "|[X=1:x=2]" + in("p2.ts"), "mpegts", "", "'x' is given twice"},
        // Numbered names read as FFmpeg reads them, the folder included:
        // "%%" is a percent sign, '%', digits and '%' one too.
        {in("x%%20y/img%d.jpg"), "image2", "x%20y/img1.jpg", "x%20y/img1.jpg' exists"},
        {"[f=image2]" + in("x%%20y/leg%d.jpg"), "tee", "x%20y/leg1.jpg", "x%20y/leg1.jpg' exists"},
        {in("s%%20t/seg%d.ts"), "segment", "s%20t/seg0.ts", "s%20t/seg0.ts' exists"},
        {in("img%5%%d.jpg"), "image2", "img%1.jpg", "img%1.jpg' exists"},
        // Without a number field, the one picture takes the name as it is given.
        {in("a%%20b.jpg"), "image2", "a%%20b.jpg", "a%%20b.jpg' exists"},
        {in("c%%20d.jpg"), "image2", "c%20d.jpg", "", "", "c%%20d.jpg"},
        // Pictures written first under "<name>.tmp", and the planes of a
        // ".y" picture beside it.
        {in("i%d.jpg"), "image2", "i1.jpg.tmp", "i1.jpg.tmp' exists", "atomic_writing:1"},
        {in("p%02d.y"), "image2", "p01.U", "p01.U' exists"},
        // What FFmpeg gives up on, or would cut, is not guessed at.
        {in("bad%x%d.jpg"), "image2", "", "cannot be read as a numbered name"},
        {in("two%d_%d.ts"), "segment", "", "cannot be read as a numbered name"},
        {in("wide%999d.jpg"), "image2", "", "cannot be read as a numbered name"},
        {in("n%03d/img%d.jpg"), "image2", "", "Numbered names in the folder part"},
        // The list that a playlist's segment list is written to first.
        {in("m%03d.ts"), "segment", "list.m3u8.tmp", "list.m3u8.tmp' exists",
         "segment_list:" + in("list.m3u8")},
    };
    const auto names_in_folder = [&]
    {
        std::set<std::string> names;
        for (const auto& entry : fs::directory_iterator(folder.path()))
            names.insert(entry.path().filename().string());
        return names;
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.output);
        const fs::path victim = folder.path() / c.existing;
        if (!c.existing.empty())
        {
            fs::create_directories(victim.parent_path());
            std::ofstream(victim) << "keep these bytes";
        }
        // No file appears beside the planted ones.
        const auto planted = names_in_folder();
        {
            Captured_log log;
            Muxer muxer({"video1"},
                        {{"output_id", c.output}, {"format_id", c.format}, {"options_id", c.options}});
            const auto lines = log.lines();
            if (c.refusal.empty())
            {
                EXPECT_TRUE(muxer.initialized) << log_text(log);
            }
            else
            {
                EXPECT_FALSE(muxer.initialized);
                EXPECT_TRUE(std::any_of(lines.begin(), lines.end(),
                                        [&](const std::string& line) {
                                            return line.find("[Error]") != std::string::npos &&
                                                   line.find(c.refusal) != std::string::npos;
                                        }))
                    << log_text(log);
            }
            if (muxer.started)
                for (const auto& packet : packets)
                    muxer.receive("video1", packet);
        }
        if (!c.existing.empty())
        {
            std::error_code gone;
            EXPECT_TRUE(keldo::test::file_text(victim) == "keep these bytes")
                << fs::file_size(victim, gone) << " bytes in " << victim << " " << gone.message();
        }
        auto expected = planted;
        if (!c.written.empty())
            expected.insert(c.written);
        EXPECT_EQ(names_in_folder(), expected);
    }
    // Into a folder that holds none of its names, an image sequence is
    // written; a second start finds the pictures of the first and writes
    // none over them.
    const auto pictures = folder.path() / "pictures";
    fs::create_directories(pictures);
    Captured_log log;
    Muxer muxer({"video1"},
                {{"output_id", (pictures / "img%03d.h264").string()}, {"format_id", std::string("image2")}});
    ASSERT_TRUE(muxer.started) << log_text(log);
    for (std::size_t i = 0; i < 30; ++i)
        muxer.receive("video1", packets[i]);
    muxer.stop();
    ASSERT_TRUE(fs::exists(pictures / "img001.h264"));
    const auto first = keldo::test::file_text(pictures / "img001.h264");
    EXPECT_FALSE(muxer.component->initialize_component(muxer.table.context()));
    EXPECT_TRUE(log.mentions(".h264' exists: the output would overwrite it.")) << log_text(log);
    EXPECT_EQ(keldo::test::file_text(pictures / "img001.h264"), first);
}

// Whether a UDP socket is bound to the port on loopback or on every address
// (from /proc/net/udp).
bool udp_port_bound(unsigned short port)
{
    char hex[8];
    std::snprintf(hex, sizeof hex, ":%04X ", port);
    const auto table = keldo::test::file_text("/proc/net/udp");
    return table.find(std::string("0100007F") + hex) != std::string::npos ||
           table.find(std::string("00000000") + hex) != std::string::npos;
}

TEST(Media_multiplexer, sends_mpegts_to_a_udp_address_that_ffprobe_and_gstreamer_receive)
{
    const auto packets = packet_messages(clip("paced.mp4"));
    Temporary_folder folder;
    const struct
    {
        std::string name;
        std::string receiver; // %PORT% stands for the port
    } receivers[] = {
        {"ffprobe", "ffprobe -v error -show_entries stream=codec_name,width,height -of csv=p=0 "
                    "'udp://127.0.0.1:%PORT%?timeout=2000000'"},
        {"gst-launch-1.0", "gst-launch-1.0 -q udpsrc address=127.0.0.1 port=%PORT% ! tsdemux ! h264parse ! "
                           "avdec_h264 ! identity eos-after=50 ! fakesink"},
    };
    for (const auto& r : receivers)
    {
        SCOPED_TRACE(r.name);
        const auto port = keldo::test::free_loopback_udp_port();
        const auto output = folder.path() / (r.name + ".out");
        const std::string command =
            std::regex_replace(r.receiver, std::regex("%PORT%"), std::to_string(port));
        std::thread receiver(
            [&]
            {
                std::system(("timeout 20 " + command + " > '" + output.string() +
                             "' 2>&1; echo status $? >> '" + output.string() + "'")
                                .c_str());
            });
        EXPECT_TRUE(keldo::test::wait_until([&] { return udp_port_bound(port); }));
        {
            Captured_log log;
            Muxer muxer({"video1"},
                        {{"output_id", "udp://127.0.0.1:" + std::to_string(port) + "?pkt_size=1316"},
                         {"format_id", std::string("mpegts")}});
            ASSERT_TRUE(muxer.started) << log_text(log);
            for (const auto& packet : packets)
            {
                EXPECT_TRUE(muxer.receive("video1", packet));
                std::this_thread::sleep_for(std::chrono::milliseconds(2));
            }
        }
        receiver.join();
        const auto text = keldo::test::file_text(output);
        if (r.name == "ffprobe")
        {
            // The stream, in the program's entries and then on its own.
            EXPECT_EQ(text, "h264,160,120\n\nh264,160,120\nstatus 0\n");
        }
        else
        {
            EXPECT_EQ(text, "status 0\n"); // 50 frames decoded
        }
        // Nothing was written under the address's name.
        EXPECT_FALSE(fs::exists("udp:"));
    }
}

// A limit on the size of the files this process writes while it exists;
// writes beyond it fail (EFBIG) instead of raising SIGXFSZ.
class File_size_limit
{
  public:
    explicit File_size_limit(rlim_t bytes) : signal_(std::signal(SIGXFSZ, SIG_IGN))
    {
        getrlimit(RLIMIT_FSIZE, &saved_);
        rlimit limit = saved_;
        limit.rlim_cur = bytes;
        setrlimit(RLIMIT_FSIZE, &limit);
    }
    ~File_size_limit()
    {
        setrlimit(RLIMIT_FSIZE, &saved_);
        std::signal(SIGXFSZ, signal_);
    }
    File_size_limit(const File_size_limit&) = delete;
    File_size_limit& operator=(const File_size_limit&) = delete;

  private:
    rlimit saved_{};
    void (*signal_)(int);
};

TEST(Media_multiplexer, reports_a_trailer_that_cannot_be_written)
{
    const auto packets = packet_messages(clip("paced.mp4"));
    Temporary_folder folder;
    const auto path = folder.path() / "cut.mp4";
    Captured_log log;
    Muxer muxer({"video1"}, {{"output_id", path.string()}, {"format_id", std::string("mp4")}});
    ASSERT_TRUE(muxer.started);
    for (const auto& packet : packets)
        EXPECT_TRUE(muxer.receive("video1", packet));
    ASSERT_FALSE(log.mentions("Could not write trailer."));
    {
        // The index of an mp4 file comes last: no room is left for it.
        File_size_limit limit(fs::file_size(path));
        muxer.stop();
    }
    const auto lines = log.lines();
    EXPECT_TRUE(std::any_of(lines.begin(), lines.end(),
                            [](const std::string& line)
                            {
                                return line.find("[Error]") != std::string::npos &&
                                       line.find("Could not write trailer.") != std::string::npos &&
                                       line.find("File too large") != std::string::npos;
                            }))
        << log_text(log);
    // The cut file is no playable mp4.
    EXPECT_EQ(stream_summary(path), "");
}

} // namespace
