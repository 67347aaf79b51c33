// The STANAG writer fed with positions, attitude, PTZ commands, detections
// and H.264 access units made by ffmpeg (with and without access unit
// delimiters): the gating, the packet items, the time stamps, and what
// outside tools make of its output (ffmpeg decodes and traces the stamped
// video; GStreamer's mpegtsmux carries the packets, which ffprobe shows as
// KLV and an independent Python decoder checks).
#include "keldo/cmp/man/component_manager.h"
#include "keldo/cmp/man/plugin_loader.h"
#include "keldo/ext/bst/asio/io_service_context.h"
#include "keldo/ext/stanag/klv.h"
#include "keldo/pb/container/v1/BaseType.pb.h"
#include "keldo/pb/container/v1/commands/PTZ.pb.h"
#include "keldo/pb/container/v1/coordinates/Geographic.pb.h"
#include "keldo/pb/container/v1/coordinates/Time.pb.h"
#include "keldo/pb/container/v1/data/MediaCodecProperties.pb.h"
#include "keldo/pb/container/v1/data/VideoCodecProperties.pb.h"
#include "keldo/po/enable_option.h"
#include "keldo/sch/make_scheduler_engine.h"
#include "keldo/sch/scheduler_data.h"
#include "keldo/sch/scheduler_pipe.h"

#include "support/captured_log.h"
#include "support/command_output.h"
#include "support/component/component_outputs.h"
#include "support/component/pipeline_text.h"
#include "support/component/plugin_components.h"
#include "support/data/hex_text.h"
#include "support/file_text.h"
#include "support/temporary_folder.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace keldo::test
{
namespace
{
namespace fs = std::filesystem;
namespace pbc = keldo::pb::container::v1;
namespace st = keldo::ext::stanag;
using pbc::sensors::Sensor;

// The plugin is created by its own name when a test drives it directly, and by the type name when
// a pipeline text asks for it.
const std::string writer_plugin = "stanag_writer";
const std::string writer_type = "keldo::cmp::plg::stanag::writer::Stanag_writer_plugin";
// The text is exactly 16 characters long and stands in the SEI unit as the 16 bytes of its UUID.
const std::string sei_uuid = "MISPmicrosectime";
// 2026-12-19 10:00:00 UTC and 10:00:30 UTC of that day in microseconds.
constexpr std::uint64_t day_start = 1797638400ULL * 1000000ULL;
// 36000 seconds are ten hours after the midnight in day_start. The GPS time in Input is the same
// 36000 seconds without the day.
constexpr std::uint64_t ten_o_clock = day_start + 36000ULL * 1000000ULL;

// Two opposite corners in pixels. The writer reports a box as position and size: 5, 6, 45, 46
// becomes 5,6,40,40. The texts are key=value pairs such as classification=person.
struct Box
{
    std::uint32_t x1, y1, x2, y2;
    std::vector<std::string> texts;
};

// What one input message carries; every part can be left out.
struct Input
{
    // The defaults make a message that passes the writer's gates, so a test changes just the part
    // it is about. An empty optional leaves the field out of the message, which is not the same as
    // zero.
    std::optional<std::uint64_t> frame_time = ten_o_clock;
    // Of the $GPGGA coordinate: microseconds since midnight.
    std::optional<std::uint64_t> gps_time = 36000ULL * 1000000ULL;
    double latitude = 52.0, longitude = 4.5, altitude = 100;
    std::optional<double> heading = 90, platform_pitch = 0, platform_roll = 0;
    bool ptz = true;
    // With tilt -45 and an altitude of 100, the ground point ahead is 100 m away horizontally,
    // which gives the expected frame centre distance.
    double pan = 0, tilt = -45, sensor_roll = 0, zoom = 30;
    pbc::units::Unit::UnitType zoom_unit = pbc::units::Unit::Degree;
    std::optional<std::pair<std::uint32_t, std::uint32_t>> size = std::make_pair(320u, 240u);
    std::string buffer = "frame";
    std::vector<Box> boxes;
    std::string source_id = "camera";
};

// Builds the message in the shape the writer reads: coordinates, one PTZ command, one data buffer
// and sensors. The airspeed sensor comes first and the detections, if there are boxes, after it.
std::shared_ptr<pbc::BaseType> make_message(const Input& in)
{
    using namespace pbc;
    auto m = std::make_shared<BaseType>();
    m->set_sourceid(in.source_id);
    if (in.frame_time)
    {
        auto& c = *m->add_coordinates();
        c.set_mytype(coordinates::Coordinate::Time);
        auto& t = *c.MutableExtension(coordinates::Time::coordinate);
        t.set_source(coordinates::Time::Grabber);
        t.set_format(coordinates::Time::UtcEpoch);
        t.set_stamp(*in.frame_time);
    }
    auto& c = *m->add_coordinates();
    c.set_mytype(coordinates::Coordinate::Geographic);
    auto& g = *c.MutableExtension(coordinates::Geographic::coordinate);
    g.set_y(in.latitude);
    g.set_x(in.longitude);
    g.set_z(in.altitude);
    if (in.gps_time)
    {
        // The sentence is fixed at 10:00:00 and does not follow gps_time. The tests vary the time
        // field alone, and the time stamps they expect follow that field.
        g.set_nmea("$GPGGA,100000.00,5200.0000,N,00430.0000,E,1,08,0.9,100.0,M,46.9,M,,*47");
        g.set_time(*in.gps_time);
    }
    if (in.heading)
        g.set_heading(*in.heading);
    if (in.platform_pitch)
        g.set_pitch(*in.platform_pitch);
    if (in.platform_roll)
        g.set_roll(*in.platform_roll);
    if (in.ptz)
    {
        auto& command = *m->add_commands();
        command.set_mytype(commands::Command::PTZ);
        auto& ptz = *command.MutableExtension(commands::PTZ::ptzCommand);
        const auto orient = [&](commands::Orientation::OrientationType type, double degrees)
        {
            auto& o = *ptz.add_orientation();
            o.set_myorientation(type);
            o.mutable_units()->set_unitvalue(units::Unit::Degree);
            o.set_quantity(degrees);
        };
        // Pan, tilt and sensor roll are told apart by orientation type, not by position in the
        // list; all three are in degrees.
        orient(commands::Orientation::YAW, in.pan);
        orient(commands::Orientation::PITCH, in.tilt);
        orient(commands::Orientation::ROLL, in.sensor_roll);
        auto& lens = *ptz.add_lens();
        lens.set_action(commands::Lens::ZOOM);
        // The zoom is a field of view when its unit is degrees; the gating test sends it in metres
        // to see it ignored.
        lens.mutable_units()->set_unitvalue(in.zoom_unit);
        lens.set_quantity(in.zoom);
    }
    auto& data = *m->add_data();
    data.set_buffer(in.buffer);
    if (in.size)
    {
        auto& codec = *data.mutable_metadata()->mutable_codec();
        codec.set_majortype(data::Codec::MEDIA);
        // The video size lies two extensions deep, in the video properties inside the media
        // properties of the codec.
        auto& video = *codec.mutable_properties()
                           ->MutableExtension(data::MediaCodecProperties::MediaProperties)
                           ->MutableExtension(data::VideoCodecProperties::VideoProperties);
        video.set_width(in.size->first);
        video.set_height(in.size->second);
    }
    auto& airspeed = *m->add_sensors();
    airspeed.set_name("Platform True Airspeed");
    airspeed.set_data(Sensor::UNSIGNED_INTEGER);
    // The packets carry this value in item 8, as the single byte 32 hexadecimal.
    airspeed.add_unsignedintvalue(50);
    if (!in.boxes.empty())
    {
        auto& detections = *m->add_sensors();
        detections.set_structure(Sensor::MATRIX);
        detections.set_data(Sensor::UNSIGNED_INTEGER);
        detections.mutable_units()->set_unitvalue(units::Unit::px);
        // The shape is boxes by corners by coordinates, so two boxes give 2 x 2 x 2 = 8 values,
        // four for each box.
        detections.add_dimension(static_cast<std::int32_t>(in.boxes.size()));
        detections.add_dimension(2);
        detections.add_dimension(2);
        // The metadata is one flat list, and a reader can divide it among the boxes only if each
        // has the same number of texts. Shorter boxes are padded with empty texts: with one and
        // two texts, both take two places.
        std::size_t per_box = 0;
        for (const auto& box : in.boxes)
            per_box = std::max(per_box, box.texts.size());
        for (const auto& box : in.boxes)
        {
            for (const auto v : {box.x1, box.y1, box.x2, box.y2})
                detections.add_unsignedintvalue(v);
            for (std::size_t i = 0; i < per_box; ++i)
                detections.add_metadata(i < box.texts.size() ? box.texts[i] : "");
        }
    }
    return m;
}

// Returns a copy, so the result can be used after the message is gone.
pbc::BaseType content(const cmp::Component::Input_message& message)
{
    return *cmp::message_cast<cmp::msg::Base_type_safe_message>(message)->get_base_type_safe()->read();
}

// The items of a packet's local set by tag (values as hexadecimal text), in order.
struct Packet
{
    // Keeps the order in the packet, and would show a repeated tag twice, whereas the map keeps
    // just its last value.
    std::vector<int> tags;
    std::map<int, std::string> values;
    bool has(int tag) const { return values.count(tag) != 0; }
};

// Walks the local set as tag, length and value triples. It expects a well-formed packet, since
// lengths are followed without a check against the size of the text.
Packet parse_packet(const std::string& bytes)
{
    Packet packet;
    const auto* b = reinterpret_cast<const std::uint8_t*>(bytes.data());
    // The first 16 bytes are the universal key, which this parser steps over; the Python decoder
    // checks it.
    std::size_t at = 16;
    const auto length = [&]
    {
        // A byte below 0x80 is the length itself. Otherwise its low seven bits count the
        // big-endian length bytes that follow: 82 01 05 is 256 + 5 = 261.
        std::size_t n = b[at++];
        if (n < 0x80)
            return n;
        std::size_t value = 0;
        for (std::size_t count = n & 0x7F; count > 0; --count)
            value = (value << 8) | b[at++];
        return value;
    };
    const std::size_t end = length() + at;
    while (at < end)
    {
        int tag = 0;
        // A tag byte with its top bit set is continued in the next, each adding seven bits. Tag
        // 129 is 81 01: 1 * 128 + 1.
        while (b[at] & 0x80)
            tag = (tag << 7) | (b[at++] & 0x7F);
        tag = (tag << 7) | b[at++];
        const std::size_t size = length();
        packet.tags.push_back(tag);
        packet.values[tag] = hex_text(bytes.substr(at, size));
        at += size;
    }
    return packet;
}

// Brings mapped values into the same text form as Packet::values, so the two can be compared
// directly.
std::string hex_of(const st::Byte_vector& bytes)
{
    return hex_text(std::string(bytes.begin(), bytes.end()));
}

// Splits an Annex B stream of single-slice pictures into access units: one
// begins at a delimiter, parameter set or SEI unit after a slice, and at a
// slice after a slice.
std::vector<std::string> access_units(const std::string& stream)
{
    std::vector<std::size_t> starts;
    for (std::size_t i = 0; i + 3 < stream.size(); ++i)
        if (stream[i] == 0 && stream[i + 1] == 0 && stream[i + 2] == 1)
            starts.push_back(i > 0 && stream[i - 1] == 0 ? i - 1 : i);
    std::vector<std::string> units;
    std::size_t begin = 0;
    bool after_slice = false;
    for (const auto start : starts)
    {
        // With a four-byte start code the third byte is still 0 and the header is at offset 4;
        // with three bytes the third byte is 1 and the header is at 3.
        const std::size_t header = stream[start] == 0 && stream[start + 2] == 0 ? start + 4 : start + 3;
        // The low five bits are the NAL unit type; 1 and 5 are slices of ordinary and IDR
        // pictures.
        const int type = stream[header] & 0x1F;
        const bool slice = type == 1 || type == 5;
        // For the types 9 7 8 5 9 1 the cut falls before the second 9, the first unit after a
        // slice. A picture made of several slices would be cut at each of them.
        if (after_slice && start > begin)
        {
            units.push_back(stream.substr(begin, start - begin));
            begin = start;
        }
        after_slice = slice;
    }
    // The last unit has no start code after it and runs to the end. A stream without start codes
    // comes back as one unit.
    units.push_back(stream.substr(begin));
    return units;
}

// Discards the command's output and leaves just the status, 0 for success.
int run(const std::string& command)
{
    return std::system((command + " >/dev/null 2>&1").c_str());
}

// The writer keeps state from message to message, such as the mission id and the security set.
// Tests that need a fresh start call started again; tests of that state send several messages to
// the same writer.
class Stanag_writer : public ::testing::Test
{
  protected:
    // Properties are set before initialization. The name "w" given here is the one that the
    // expected log lines quote.
    std::shared_ptr<cmp::Component>
    started(const std::vector<std::pair<std::string, cmp::Property_value>>& values = {})
    {
        auto writer = create_plugin(writer_plugin, "w");
        for (const auto& [key, value] : values)
            set_value(*writer, key, value);
        EXPECT_TRUE(writer->initialize_component(cmp::Component_context()));
        EXPECT_TRUE(writer->start_component());
        return writer;
    }

    // The packets that the messages give, one per message that passes the gates.
    std::vector<Packet> packets(cmp::Component& writer, const std::vector<Input>& inputs)
    {
        // The recorder is new for each call, so the result holds this call's packets even if the
        // writer has sent others before.
        Component_outputs outputs(writer);
        for (const auto& in : inputs)
            writer.receive("sensor", base_type_message(make_message(in)), {});
        std::vector<Packet> result;
        for (const auto& m : outputs.on("smpte_klv_output"))
            result.push_back(parse_packet(content(m).data(0).buffer()));
        return result;
    }

    // Sends the input twice and returns the later packet, so the values come from a writer that
    // has already sent one. Without a packet the result is empty, and reading an item with at then
    // throws.
    Packet one_packet(const std::vector<std::pair<std::string, cmp::Property_value>>& values, const Input& in)
    {
        const auto writer = started(values);
        const auto result = packets(*writer, {in, in});
        EXPECT_EQ(result.size(), 2u);
        return result.empty() ? Packet() : result.back();
    }

    Temporary_folder folder_;
};

TEST_F(Stanag_writer, stamps_ffmpeg_video_and_writes_packets_that_outside_tools_read)
{
    const auto pool = keldo::ext::bst::asio::Io_service_context::instance();
    const auto components = keldo::cmp::man::Component_manager::instance();
    components->set_plugin_search(keldo::cmp::man::search_plugin_path);
    components->load_plugins({KELDO_TEST_PLUGIN_DIR});

    for (const bool delimiters : {true, false})
    {
        SCOPED_TRACE(delimiters ? "with access unit delimiters" : "without access unit delimiters");
        const auto source = folder_.path() / "source.h264";
        // Eight pictures of 320x240 at 25 per second, which matches the default size in Input and
        // the 40000 microseconds per picture used below.
        ASSERT_EQ(run("ffmpeg -y -f lavfi -i testsrc=size=320x240:rate=25 -frames:v 8 -c:v libx264 -preset "
                      "ultrafast " +
                      std::string(delimiters ? "-bsf:v h264_metadata=aud=insert " : "") + "-f h264 " +
                      source.string()),
                  0);
        const auto units = access_units(file_text(source));
        // One access unit per picture; the comparisons by index further down depend on it.
        ASSERT_EQ(units.size(), 8u);

        // The writer runs in an engine behind an input pipe here, while the other tests call
        // receive directly. Leap seconds are 0, so the first time stamp equals the frame time.
        const auto engine = keldo::sch::make_scheduler_engine(
            parse_pipeline(v2_pipeline(input_pipe(1, "in") +
                                       component(2, "writer", writer_type, property("leap_seconds_id", "0")) +
                                       connection(1, "", 2, "sensor"))),
            true, nullptr, keldo::po::Enable_option::off, boost::posix_time::seconds(5), 10, {});
        ASSERT_NE(engine, nullptr);
        keldo::sch::Scheduler_pipe::Source_signal input;
        // The signal is attached to the pipe before the engine starts, so the first message sent
        // already has a way in.
        ASSERT_TRUE(engine->data().pipe(*engine->data().pipe_index("in"))->attach_source(input));
        Component_outputs outputs(*engine->data().component(*engine->data().component_index("writer")));
        ASSERT_TRUE(engine->initialize());
        ASSERT_TRUE(engine->start());
        std::vector<std::shared_ptr<const cmp::Message>> sent;
        for (std::size_t i = 0; i < units.size(); ++i)
        {
            Input in;
            in.buffer = units[i];
            // Frame time and GPS time advance together by 40 ms, so both clocks agree over the
            // whole stream.
            in.frame_time = ten_o_clock + 40000 * i;
            in.gps_time = *in.gps_time + 40000 * i;
            in.pan = 5.0 * i;
            in.boxes = {{10,
                         20,
                         60,
                         100,
                         {"classification=person", "tracking_id=track-0123456789", "certainty=0.97"}}};
            // The sent message is kept, so the writer is not its sole owner and a change made in
            // place would show in the comparison below.
            sent.push_back(base_type_message(make_message(in)));
            input(sent.back());
        }
        // The outputs are counted after the stop, when no more messages can be added.
        engine->stop();

        const auto video = outputs.on("sensor_output");
        const auto klv = outputs.on("smpte_klv_output");
        ASSERT_EQ(video.size(), units.size());
        ASSERT_EQ(klv.size(), units.size());
        std::string stamped;
        for (std::size_t i = 0; i < units.size(); ++i)
        {
            // The test still holds what it sent: the writer stamped a copy of
            // its own and left the sent message as it was.
            EXPECT_EQ(content(sent[i]).data(0).buffer(), units[i]);
            const auto message = content(video[i]);
            const std::string& buffer = message.data(0).buffer();
            // The added unit is 3 bytes of start code, 1 of header, 1 of payload type, 1 of size,
            // 28 of payload and 1 of trailing bits, together 35.
            ASSERT_EQ(buffer.size(), units[i].size() + 35);
            // A delimiter has to stay the first unit, so the stamp follows it and must be searched
            // for; without one it stands at the very front. The length 6 is given because the
            // pattern begins with zero bytes.
            const std::size_t at = delimiters ? buffer.find(std::string("\0\0\1\6\5\x1c", 6)) : 0;
            // Cutting the 35 bytes out again must give the encoder's bytes unchanged.
            EXPECT_EQ(buffer.substr(0, at) + buffer.substr(at + 35), units[i]);
            EXPECT_EQ(buffer.substr(at + 6, 16), sei_uuid);
            if (delimiters)
            {
                EXPECT_EQ(static_cast<int>(buffer[4]) & 0x1F, 9);
            }
            const auto packet = parse_packet(content(klv[i]).data(0).buffer());
            // After the UUID at 6 to 21 comes one status byte, then the eight time bytes in pairs
            // with a filler byte between them at 25, 28 and 31. Without the fillers they must
            // equal item 2 of the packet.
            const std::string time = buffer.substr(at + 23, 2) + buffer.substr(at + 26, 2) +
                                     buffer.substr(at + 29, 2) + buffer.substr(at + 32, 2);
            EXPECT_EQ(hex_text(time), packet.values.at(2));
            // The distance is added behind the sensors of the input, so it is the last one.
            const auto& sensor = message.sensors(message.sensors_size() - 1);
            EXPECT_EQ(sensor.name(), "FRAME CENTER DISTANCE");
            EXPECT_EQ(sensor.units().unitvalue(), pbc::units::Unit::m);
            ASSERT_EQ(sensor.doublevalue_size(), 1);
            // Tilt -45: the frame centre lies as far away as the sensor is high.
            EXPECT_NEAR(sensor.doublevalue(0), 100, 1e-6);
            stamped += buffer;
        }
        const auto stream = folder_.path() / "stamped.h264";
        write_text(stream, stamped);
        EXPECT_TRUE(
            command_output_lines("ffmpeg -v error -i " + stream.string() + " -f null - 2>&1").empty());
        // The call above looks at the error text, this one at the exit status; a failure may show
        // in just one of them.
        EXPECT_EQ(run("ffmpeg -v error -i " + stream.string() + " -f null -"), 0);
        // Every access unit holds one user-data SEI of 28 bytes with the time stamp's UUID.
        const auto trace = command_output_lines("ffmpeg -hide_banner -i " + stream.string() +
                                                " -c copy -bsf:v trace_headers -f null - 2>&1");
        // Starts at -1 so that the first packet line makes it 0, the index of the first unit.
        // Headers traced before any packet are not counted.
        int packets_seen = -1;
        std::vector<int> stamps(units.size() + 1, 0);
        std::string uuid;
        bool in_sei = false;
        for (const auto& line : trace)
        {
            if (line.find("Packet: ") != std::string::npos)
                ++packets_seen;
            else if (line.find("last_payload_size_byte") != std::string::npos)
                in_sei = line.substr(line.rfind('=') + 2) == "28", uuid.clear();
            else if (in_sei && line.find("uuid_iso_iec_11578[") != std::string::npos)
            {
                // The trace prints one line per UUID byte with the value after the equals sign;
                // the text is complete after 16 of them.
                uuid += static_cast<char>(std::stoi(line.substr(line.rfind('=') + 2)));
                if (uuid.size() == 16 && uuid == sei_uuid && packets_seen >= 0)
                    ++stamps[static_cast<std::size_t>(packets_seen)];
            }
        }
        EXPECT_EQ(packets_seen + 1, static_cast<int>(units.size()));
        EXPECT_EQ(std::vector<int>(stamps.begin(), stamps.begin() + static_cast<long>(units.size())),
                  std::vector<int>(units.size(), 1));

        // The packets through mpegtsmux, shown by ffprobe, read back by ffmpeg.
        const auto packet_folder = folder_.path() / (delimiters ? "klv-aud" : "klv");
        fs::create_directories(packet_folder);
        for (std::size_t i = 0; i < klv.size(); ++i)
        {
            const auto message = content(klv[i]);
            EXPECT_EQ(message.sourceid(), "writer");
            ASSERT_EQ(message.data_size(), 1);
            const auto& data = message.data(0);
            EXPECT_EQ(std::vector<std::string>(data.streamindices().begin(), data.streamindices().end()),
                      std::vector<std::string>{"189"});
            EXPECT_EQ(data.metadata()
                          .codec()
                          .properties()
                          .GetExtension(pbc::data::MediaCodecProperties::MediaProperties)
                          .codecid(),
                      pbc::data::MediaCodecProperties::CODEC_ID_SMPTE_KLV);
            // Time stamps of the packet count in microseconds.
            EXPECT_EQ(data.metadata().timebase().denominator(), 1000000u);
            EXPECT_EQ(data.coordinates(0).GetExtension(pbc::coordinates::Time::coordinate).format(),
                      pbc::coordinates::Time::Pts);
            char name[32];
            // The names k00000.bin, k00001.bin and so on must match the pattern k%05d.bin that
            // multifilesrc is given below.
            std::snprintf(name, sizeof(name), "k%05zu.bin", i);
            write_text(packet_folder / name, data.buffer());
        }
        const auto ts = packet_folder / "klv.ts";
        // stop-index is the last index, not the count: 7 for eight packets. The caps have to be
        // stated, because the plain files do not say that they hold KLV.
        ASSERT_EQ(run("gst-launch-1.0 -q multifilesrc location=" + (packet_folder / "k%05d.bin").string() +
                      " index=0 stop-index=" + std::to_string(klv.size() - 1) +
                      " do-timestamp=true caps=meta/x-klv,parsed=true ! mpegtsmux ! filesink location=" +
                      ts.string()),
                  0);
        // One stream, listed under its program and alone.
        const auto streams =
            command_output_lines("ffprobe -v error -show_entries stream=codec_name,codec_type -of "
                                 "default=nw=1 " +
                                 ts.string());
        // Put into a set because the same stream is listed twice; a second, different stream would
        // still add an element.
        EXPECT_EQ(std::set<std::string>(streams.begin(), streams.end()),
                  (std::set<std::string>{"codec_name=klv", "codec_type=data"}));
        const auto extracted = packet_folder / "extracted.klv";
        ASSERT_EQ(run("ffmpeg -y -i " + ts.string() + " -map 0:d -c copy -f data " + extracted.string()), 0);
        const auto decoded = command_output_lines(std::string(KELDO_TEST_PYTHON) + " " +
                                                  KELDO_TEST_KLV_DECODER + " " + extracted.string());
        // The decoder prints a packet line and then its item lines. Items are kept by tag for the
        // values and once more as a list for the order.
        std::vector<std::map<int, std::string>> items;
        std::vector<std::vector<int>> orders;
        for (const auto& line : decoded)
        {
            if (line.rfind("packet ", 0) == 0)
            {
                EXPECT_EQ(line, "packet key=ok checksum=ok last=1");
                items.emplace_back();
                orders.emplace_back();
            }
            else if (line.rfind("item ", 0) == 0 && !items.empty())
            {
                // The tag starts after "item " at position 5 and runs to the next blank; the rest
                // is the value in hexadecimal.
                const auto space = line.find(' ', 5);
                const int tag = std::stoi(line.substr(5, space - 5));
                items.back()[tag] = line.substr(space + 1);
                orders.back().push_back(tag);
            }
        }
        ASSERT_EQ(items.size(), units.size());
        // The time stamp, item 2, leads and the checksum, item 1, closes the packet. The order
        // between them is the writer's own and not sorted by tag, so a new item has to be added
        // here at its place.
        const std::vector<int> order = {2,  10, 3,  11, 12, 65, 94, 5,  6,  7,   16, 17, 13,
                                        14, 15, 18, 19, 20, 23, 24, 25, 21, 22,  26, 27, 28,
                                        29, 30, 31, 32, 33, 8,  40, 41, 42, 129, 48, 1};
        for (std::size_t i = 0; i < items.size(); ++i)
        {
            EXPECT_EQ(orders[i], order);
            // The mission id is the first packet's time stamp, for good.
            EXPECT_EQ(items[i][3], hex_text(std::to_string(ten_o_clock)));
            EXPECT_EQ(items[i][11], hex_text("camera"));
            EXPECT_EQ(items[i][12], hex_text("Geodetic WGS84"));
            EXPECT_EQ(items[i][10], hex_text("Keldo System V2"));
            EXPECT_EQ(items[i][94], "016048e6311ed2d64c37bc22f0dcb85a1865");
            EXPECT_EQ(items[i][8], "32");
            // The whole text would go on with 20,50,80, but the item ends after 32 characters: 7
            // for the class, 17 for the track, 5 for the certainty and 3 for "10,".
            EXPECT_EQ(items[i][129], hex_text(std::string("person,track-0123456789,0.97,10,").substr(0, 32)));
            // The security set is made of tag, length and value again: 03 05 is followed by the
            // five characters //NLD, and 0d 06 by NLD in two-byte characters.
            EXPECT_EQ(items[i][48], "010101020102"
                                    "03052f2f4e4c44"
                                    "0c0102"
                                    "0d06004e004c0044"
                                    "1602000b");
        }
    }
}

TEST_F(Stanag_writer, sends_nothing_until_gps_time_field_of_view_and_image_ratio_are_known)
{
    const struct
    {
        const char* name;
        Input input;
        std::string line;
    } cases[] = {
        {"no gps time",
         []
         {
             // Leaving out the GPS time also leaves out the sentence; the position itself is still
             // in the message.
             Input in;
             in.gps_time.reset();
             return in;
         }(),
         "'w': Have not (yet) received valid gps time."},
        {"no ptz command",
         []
         {
             Input in;
             in.ptz = false;
             return in;
         }(),
         "'w': Have not (yet) received valid sensor vof."},
        {"zoom in another unit",
         []
         {
             Input in;
             // Metres are no angle, so the field of view stays unknown although a zoom value is
             // there, and the line is the same as without a command.
             in.zoom_unit = pbc::units::Unit::m;
             return in;
         }(),
         "'w': Have not (yet) received valid sensor vof."},
        {"no width",
         []
         {
             Input in;
             // Zero is written into the message here, unlike an absent size. Width and height are
             // each tried, as the ratio needs both.
             in.size = std::make_pair(0u, 240u);
             return in;
         }(),
         "'w': Could not resolve image ratio."},
        {"no height",
         []
         {
             Input in;
             in.size = std::make_pair(320u, 0u);
             return in;
         }(),
         "'w': Could not resolve image ratio."},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        Captured_log log;
        const auto writer = started();
        Component_outputs outputs(*writer);
        for (int i = 0; i < 3; ++i)
            writer->receive("sensor", base_type_message(make_message(c.input)), {});
        EXPECT_EQ(outputs.count(), 0u);
        int lines = 0;
        // Compares the whole line, so the count does not include other messages logged by the
        // writer.
        for (const auto& message : log.messages())
            lines += message == c.line;
        // One line for the three messages: the throttle holds the others back.
        EXPECT_EQ(lines, 1);
    }
}

TEST_F(Stanag_writer, time_stamps_follow_the_gps_clock_from_the_second_gps_time_on)
{
    const auto writer = started({{"leap_seconds_id", std::uint32_t(2)}});
    Input first;
    Input second;
    // Leap seconds are 2 here, so that adding them in one place and subtracting them in the other
    // shows up in the expected numbers.
    second.frame_time = ten_o_clock + 1000000;
    // The GPS clock runs 250 ms ahead of the frames.
    second.gps_time = *first.gps_time + 1250000;
    // The third message repeats the GPS time while its frame is one second later. The stamp must
    // move on with the frame: 1250000 + 1000000 = 2250000.
    Input third = second;
    third.frame_time = ten_o_clock + 2000000;
    const auto result = packets(*writer, {first, second, third});
    ASSERT_EQ(result.size(), 3u);
    // At the first message the GPS clock is not used yet, so the stamp is the frame time plus the
    // 2 leap seconds.
    EXPECT_EQ(result[0].values.at(2), hex_of(st::map_unsigned_value(2, ten_o_clock + 2000000)));
    // G = midnight of T + gps time - leap seconds, T = frame + leap seconds.
    EXPECT_EQ(result[1].values.at(2), hex_of(st::map_unsigned_value(2, ten_o_clock - 2000000 + 1250000)));
    EXPECT_EQ(result[2].values.at(2), hex_of(st::map_unsigned_value(2, ten_o_clock - 2000000 + 2250000)));
    // The mission id keeps the first stamp, even though the later ones are lower after the change
    // to the GPS clock.
    EXPECT_EQ(result[2].values.at(3), hex_text(std::to_string(ten_o_clock + 2000000)));
}

TEST_F(Stanag_writer, corners_detections_and_angles_follow_the_properties_and_inputs)
{
    Input in;
    // Corners are given as offsets from the frame centre, items 26 to 33, unless the property asks
    // for full positions in items 82 to 89. A packet has one form or the other.
    const auto offsets = one_packet({}, in);
    for (int tag = 26; tag <= 33; ++tag)
        EXPECT_TRUE(offsets.has(tag)) << tag;
    EXPECT_FALSE(offsets.has(82));
    EXPECT_FALSE(offsets.has(40));

    const auto full = one_packet({{"full_corner_points", true}}, in);
    for (int tag = 82; tag <= 89; ++tag)
        EXPECT_TRUE(full.has(tag)) << tag;
    EXPECT_FALSE(full.has(26));

    // Far corners lie more than 0.075 degrees from the centre.
    Input flat = in;
    flat.tilt = -10;
    // An offset that does not fit is written as 8000, the lowest 16-bit value, which the standard
    // keeps for out of range.
    EXPECT_EQ(one_packet({}, flat).values.at(26), "8000");

    // Pitch 190 is -170; looking up, the frame centre is off the earth.
    Input up = in;
    up.tilt = 190;
    const auto upward = one_packet({}, up);
    EXPECT_EQ(upward.values.at(19), hex_of(st::map_double_value(19, -170)));
    // The same marker in 32 bits, for the latitude and longitude of a frame centre that does not
    // exist.
    EXPECT_EQ(upward.values.at(23), "80000000");
    EXPECT_EQ(upward.values.at(24), "80000000");

    // Of two boxes the wider is used; a box without texts is ignored.
    Input detected = in;
    detected.boxes = {{0, 0, 10, 10, {"classification=car"}}, {5, 6, 45, 46, {"classification=truck", "x"}}};
    const auto two = one_packet({{"detection_vert_ground_pos_id", std::string("CENTER")}}, detected);
    // The boxes are 10 and 40 wide, so the truck is taken. Track and certainty were not given and
    // leave empty fields, and the text "x" without a key adds nothing.
    EXPECT_EQ(two.values.at(129), hex_text("truck,,,5,6,40,40"));
    // The target position, items 40 to 42, comes with a detection; the packet without boxes above
    // has no item 40.
    EXPECT_TRUE(two.has(40) && two.has(41) && two.has(42));
    Input untexted = in;
    untexted.boxes = {{0, 0, 10, 10, {}}};
    EXPECT_FALSE(one_packet({}, untexted).has(129));
}

TEST_F(Stanag_writer, keeps_the_first_security_set_and_refuses_a_bad_miis_identifier)
{
    const auto writer = started({{"security_classification_id", std::string("Secret")}});
    const auto first = packets(*writer, {Input()});
    ASSERT_EQ(first.size(), 1u);
    // Tag 01, length 01, value 04 for the class set above; the default in the first test gives 01
    // in the same place.
    EXPECT_EQ(first[0].values.at(48).substr(0, 6), "010104");
    set_value(*writer, "security_classification_id", std::string("Restricted"));
    // The same writer is stopped and initialized again with another class. The security set of its
    // first packet must survive that, so a new class needs a new writer.
    ASSERT_TRUE(writer->stop_component());
    ASSERT_TRUE(writer->initialize_component(cmp::Component_context()));
    ASSERT_TRUE(writer->start_component());
    const auto later = packets(*writer, {Input()});
    ASSERT_EQ(later.size(), 1u);
    EXPECT_EQ(later[0].values.at(48), first[0].values.at(48));

    Captured_log log;
    // The part after the hyphen has a single digit and cannot form a byte. Starting still
    // succeeds; the identifier is refused when the first message is processed.
    const auto bad = started({{"miis_core_identifier_id", std::string("01-6")}});
    Component_outputs outputs(*bad);
    // The exception does not leave receive: it becomes the result false and one log line, and
    // nothing is sent.
    EXPECT_FALSE(bad->receive("sensor", base_type_message(make_message(Input())), {}));
    EXPECT_EQ(outputs.count(), 0u);
    EXPECT_TRUE(log.contains("Stanag Writer 'w': Exception while processing an input message: The MIIS Core "
                             "Identifier '01-6' is not pairs of hexadecimal digits."));
    EXPECT_FALSE(
        bad->receive("sensor", std::make_shared<cmp::msg::Base_type_message>(make_message(Input())), {}));
}

} // namespace
} // namespace keldo::test
