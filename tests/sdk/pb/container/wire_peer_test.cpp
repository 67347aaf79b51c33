// The bytes that our generated code writes, compared with those of encoders
// that do not share it: protoc reading the schema files and Debian's Python
// protobuf with its own generated modules.
#include "keldo/pb/container/v1/BaseType.pb.h"
#include "keldo/pb/container/v1/IndexEntry.pb.h"
#include "keldo/pb/container/v1/commands/PTZ.pb.h"
#include "keldo/pb/container/v1/coordinates/Time.pb.h"
#include "keldo/pb/container/v1/data/VideoCodecProperties.pb.h"

#include <google/protobuf/text_format.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <unistd.h>

namespace
{

namespace fs = std::filesystem;
using namespace keldo::pb::container::v1;

// Import root handed to protoc with -I. The schema names on its command lines are relative to this
// folder, so both must come from the same root.
const fs::path proto_root = KELDO_TEST_PROTO_ROOT;
// An absolute path, so PATH has no say in which interpreter runs. The Python test skips itself
// when this file is absent.
const char* const python = "/usr/bin/python3";

// Makes text a single word for the POSIX shell. Inside single quotes the shell leaves everything
// alone except the quote itself, so each one closes the string, adds an escaped quote and reopens
// it: it's becomes 'it'\''s'.
std::string quote(const std::string& text)
{
    std::string out = "'";
    for (const char c : text)
        out += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return out + "'";
}

// Returns the whole file byte for byte. A missing or empty file gives an empty string, not an
// error, so callers notice it only through their comparison.
std::string read_file(const fs::path& path)
{
    std::ifstream in(path, std::ios::binary);
    std::ostringstream out;
    out << in.rdbuf();
    return out.str();
}

void write_file(const fs::path& path, const std::string& bytes)
{
    // The temporary stream is closed at the end of this statement, so the bytes are on disk before
    // a later command opens the file. Binary mode keeps serialized messages unchanged.
    std::ofstream(path, std::ios::binary) << bytes;
}

// A folder of its own per test, removed afterwards.
class Peer : public ::testing::Test
{
  protected:
    void SetUp() override
    {
        // mkdtemp needs the six trailing X characters and overwrites them in place, hence a
        // mutable string and not a path.
        std::string pattern = (fs::temp_directory_path() / "keldo_pb_peer_XXXXXX").string();
        ASSERT_NE(mkdtemp(pattern.data()), nullptr);
        // Set only once the folder exists. If the assertion above fails, the test body is skipped
        // and dir_ stays empty for TearDown.
        dir_ = pattern;
    }
    void TearDown() override
    {
        // The overload taking an error code does not throw for file system errors, so a leftover
        // folder cannot turn a passing test into a failing one.
        std::error_code ignored;
        fs::remove_all(dir_, ignored);
    }

    // Every container schema file, relative to the import root.
    static std::string schema_files()
    {
        // Each name gets a leading space, so the result can be appended straight to a command. All
        // the schemas are passed because extensions live in files of their own, and protoc knows
        // an extension by name only if its file was loaded.
        std::string files;
        for (const auto& entry : fs::recursive_directory_iterator(proto_root / "keldo/pb/container"))
            if (entry.path().extension() == ".proto")
                files += " " + quote(fs::relative(entry.path(), proto_root).string());
        return files;
    }

    // Runs a shell command in the test's folder; fails the test on a non-zero
    // status and shows what the command wrote to its error output.
    void run(const std::string& command)
    {
        const fs::path err = dir_ / "stderr";
        // The command runs after the cd, so relative names such as in.txt or out.bin land in the
        // test's folder. The error redirect is appended last and binds to the final command, after
        // any redirects the caller wrote.
        const int status = std::system(
            ("cd " + quote(dir_.string()) + " && " + command + " 2>" + quote(err.string())).c_str());
        // A fatal failure returns from run only, not from its caller. The encode and decode
        // helpers then still read their output file, so a failed command can be followed by a
        // second, mismatched comparison.
        ASSERT_EQ(status, 0) << command << "\n" << read_file(err);
    }

    // Start of every protoc command line. Since run changes folder first, a relative import root
    // would be looked up from the test's folder.
    std::string protoc() const { return quote(KELDO_TEST_PROTOC) + " -I " + quote(proto_root.string()); }

    // protoc's encoding of a message given in text format.
    std::string protoc_encode(const std::string& type, const std::string& text)
    {
        // The text travels through a file and standard input, so its quotes and backslashes never
        // meet the shell.
        write_file(dir_ / "in.txt", text);
        run(protoc() + " --encode=" + type + schema_files() + " <in.txt >out.bin");
        return read_file(dir_ / "out.bin");
    }

    // protoc's reading of bytes, printed in text format.
    std::string protoc_decode(const std::string& type, const std::string& bytes)
    {
        write_file(dir_ / "in.bin", bytes);
        // Without the extension schemas protoc would print those fields by number as unknown, and
        // the text would not match TextFormat's output.
        run(protoc() + " --decode=" + type + schema_files() + " <in.bin >out.txt");
        return read_file(dir_ / "out.txt");
    }

    fs::path dir_;
};

// The representative container: an item with nested codec extensions, a PTZ
// command, a sensor reading and an encrypted envelope.
const char* const container_text = R"(
SourceId: "camera-1"
Coordinates {
  MyType: Time
  [keldo.pb.container.v1.coordinates.Time.coordinate] { Source: Grabber Stamp: 1700000000123456 Format: UtcEpoch }
}
Data {
  DataId: "3-14--1-2-2"
  Buffer: "\000\001\377"
  StreamIndices: "1"
  StreamIndices: "2"
  Metadata {
    Codec {
      MajorType: MEDIA
      MediaCodec: VIDEO
      Properties {
        MyType: MEDIA
        [keldo.pb.container.v1.data.MediaCodecProperties.MediaProperties] {
          CodecId: CODEC_ID_HEVC
          [keldo.pb.container.v1.data.VideoCodecProperties.VideoProperties] {
            PixelFormat: PIX_FMT_NONE Width: 2 Height: 2 IsKeyFrame: true
          }
        }
      }
    }
    TimeBase { numerator: 1 denominator: 1000000 }
    FrameRate: 25
  }
  Attributes {
    type: GENERIC
    [keldo.pb.container.v1.attributes.GenericAttributeMessage.GenericAttribute] { Key: "k" Value: "v" }
  }
}
Commands {
  MyType: PTZ
  [keldo.pb.container.v1.commands.PTZ.ptzCommand] {
    Orientation { MyOrientation: LEFT Units { UnitValue: Degree } Quantity: -1.5 }
    Stop: false
    ButtonIdPressed: "A"
  }
}
Sensors { Name: "heading" Data: DOUBLE DoubleValue: 271.25 Dimension: 1 }
Encryptions {
  Type: ENC_EVP
  [keldo.pb.container.v1.encryption.EVP_Encryption.encryption] { data: "\x10\x20" }
}
)";

// The same message as container_text, built through the generated setters. The Python script
// builds it a third time, so a field changed here must change in all three places or the byte
// comparisons fail.
BaseType representative_container()
{
    BaseType m;
    m.set_sourceid("camera-1");
    coordinates::Coordinate& c = *m.add_coordinates();
    c.set_mytype(coordinates::Coordinate::Time);
    // MutableExtension creates the extension message inside the coordinate and marks it present.
    // MyType is an ordinary field and has to be set separately.
    coordinates::Time& t = *c.MutableExtension(coordinates::Time::coordinate);
    t.set_source(coordinates::Time::Grabber);
    t.set_stamp(1700000000123456);
    t.set_format(coordinates::Time::UtcEpoch);

    data::Data& d = *m.add_data();
    d.set_dataid("3-14--1-2-2");
    // The length is needed because the data starts with a zero byte: built from the bare literal,
    // the string would be empty. The text form spells the same three bytes in octal, \000\001\377.
    d.set_buffer(std::string("\x00\x01\xff", 3));
    d.add_streamindices("1");
    d.add_streamindices("2");
    data::Metadata& meta = *d.mutable_metadata();
    meta.mutable_codec()->set_majortype(data::Codec::MEDIA);
    meta.mutable_codec()->set_mediacodec(data::Codec::VIDEO);
    data::CodecProperties& props = *meta.mutable_codec()->mutable_properties();
    props.set_mytype(data::CodecProperties::MEDIA);
    // Extensions nest here: the media properties extend the codec properties, and the video
    // properties below extend the media properties in turn.
    data::MediaCodecProperties& media = *props.MutableExtension(data::MediaCodecProperties::MediaProperties);
    media.set_codecid(data::MediaCodecProperties::CODEC_ID_HEVC);
    data::VideoCodecProperties& video = *media.MutableExtension(data::VideoCodecProperties::VideoProperties);
    video.set_pixelformat(data::VideoCodecProperties::PIX_FMT_NONE);
    video.set_width(2);
    video.set_height(2);
    video.set_iskeyframe(true);
    meta.mutable_timebase()->set_numerator(1);
    meta.mutable_timebase()->set_denominator(1000000);
    meta.set_framerate(25);
    attributes::Attribute& a = *d.add_attributes();
    a.set_type(attributes::Attribute::GENERIC);
    a.MutableExtension(attributes::GenericAttributeMessage::GenericAttribute)->set_key("k");
    a.MutableExtension(attributes::GenericAttributeMessage::GenericAttribute)->set_value("v");

    commands::Command& command = *m.add_commands();
    command.set_mytype(commands::Command::PTZ);
    commands::PTZ& ptz = *command.MutableExtension(commands::PTZ::ptzCommand);
    commands::Orientation& o = *ptz.add_orientation();
    o.set_myorientation(commands::Orientation::LEFT);
    o.mutable_units()->set_unitvalue(units::Unit::Degree);
    o.set_quantity(-1.5);
    // Setting false still marks the field as present, so it is written. Leaving the call out would
    // drop bytes that the other encoders produce.
    ptz.set_stop(false);
    ptz.add_buttonidpressed("A");

    sensors::Sensor& s = *m.add_sensors();
    s.set_name("heading");
    s.set_data(sensors::Sensor::DOUBLE);
    // 271.25, like -1.5 above, is exact in binary, so parsing it from decimal text gives the same
    // bits as the C++ literal.
    s.add_doublevalue(271.25);
    s.add_dimension(1);

    encryption::Encryption& e = *m.add_encryptions();
    e.set_type(encryption::Encryption::ENC_EVP);
    // A plain literal is enough here because neither byte is zero.
    e.MutableExtension(encryption::EVP_Encryption::encryption)->set_data("\x10\x20");
    return m;
}

TEST_F(Peer, protoc_encodes_a_container_with_extensions_as_we_do)
{
    const BaseType ours = representative_container();
    // Partial serialization skips the check for required fields, so it is made here: a missing one
    // would otherwise go unnoticed in our bytes.
    ASSERT_TRUE(ours.IsInitialized());
    const std::string bytes = ours.SerializePartialAsString();
    // Compares raw bytes, not parsed values, so differences in field order, presence or number
    // encoding show up too.
    EXPECT_EQ(protoc_encode("keldo.pb.container.v1.BaseType", container_text), bytes);

    // protoc reads our bytes into the same fields and extensions.
    std::string printed;
    ASSERT_TRUE(google::protobuf::TextFormat::PrintToString(ours, &printed));
    EXPECT_EQ(protoc_decode("keldo.pb.container.v1.BaseType", bytes), printed);
}

TEST_F(Peer, protoc_encodes_a_sensor_reading_and_an_index_entry_as_we_do)
{
    sensors::Sensor sensor;
    sensor.set_name("acceleration");
    sensor.mutable_units()->set_unitvalue(units::Unit::g);
    sensor.set_structure(sensors::Sensor::MATRIX);
    sensor.set_data(sensors::Sensor::INTEGER);
    // Mixed signs and sizes, so a different integer encoding on either side would change the
    // bytes.
    for (int v : {1, -2, 300, -40000})
        sensor.add_intvalue(v);
    sensor.add_dimension(2);
    sensor.add_dimension(2);
    sensor.add_metadata("x");
    // The largest unsigned 64-bit value, 2^64 - 1. It is added after the dimensions but precedes
    // them in the text: output order does not follow the order of the calls.
    sensor.add_unsignedlongvalue(18446744073709551615ull);
    EXPECT_EQ(
        protoc_encode("keldo.pb.container.v1.sensors.Sensor",
                      "Name: 'acceleration' Units { UnitValue: g } Structure: MATRIX Data: INTEGER "
                      "IntValue: [1, -2, 300, -40000] MetaData: 'x' UnsignedLongValue: 18446744073709551615 "
                      "Dimension: [2, 2]"),
        sensor.SerializePartialAsString());

    IndexEntry entry;
    // This is 2^32 + 4, so an offset cut to 32 bits would come out as 4.
    entry.set_offset(4294967300ull);
    entry.set_length(1234);
    coordinates::Coordinate& c = *entry.add_coordinates();
    c.set_mytype(coordinates::Coordinate::Time);
    coordinates::Time& t = *c.MutableExtension(coordinates::Time::coordinate);
    t.set_source(coordinates::Time::Device);
    t.set_stamp(5);
    t.set_format(coordinates::Time::Cycle);
    t.set_cyclelength(128000000);
    // An element with no fields set is still written, as a tag and a zero length, matching
    // DataCoordinates {} in the text.
    entry.add_datacoordinates();
    entry.add_data()->set_dataid("3-131072--1--1--1");
    EXPECT_EQ(protoc_encode("keldo.pb.container.v1.IndexEntry",
                            "Offset: 4294967300 Length: 1234 "
                            "Coordinates { MyType: Time [keldo.pb.container.v1.coordinates.Time.coordinate] "
                            "{ Source: Device Stamp: 5 Format: Cycle CycleLength: 128000000 } } "
                            "DataCoordinates {} Data { DataId: '3-131072--1--1--1' }"),
              entry.SerializePartialAsString());
}

TEST_F(Peer, python_protobuf_encodes_a_container_with_extensions_as_we_do)
{
    if (!fs::exists(python))
        GTEST_SKIP() << python << " is not installed";
    // The modules go into the test's folder, next to encode.py. Python puts a script's own folder
    // on its import path, which is how the keldo imports are found.
    run(protoc() + " --python_out=." + schema_files());
    // Standard output carries the serialized message and nothing else, so a stray print would
    // spoil python.bin. The verdict on our bytes goes to ours.txt instead: the word equal, or a
    // text dump of what Python parsed, which then appears in the failure message.
    write_file(dir_ / "encode.py", R"(
import sys
from google.protobuf import text_format
from keldo.pb.container.v1 import BaseType_pb2
from keldo.pb.container.v1.coordinates import Time_pb2
from keldo.pb.container.v1.data import VideoCodecProperties_pb2
from keldo.pb.container.v1.attributes import Attribute_pb2
from keldo.pb.container.v1.commands import PTZ_pb2
from keldo.pb.container.v1.encryption import Encryption_pb2

# Built through the Python API rather than from text.
m = BaseType_pb2.BaseType()
m.SourceId = "camera-1"
c = m.Coordinates.add()
c.MyType = c.Time
t = c.Extensions[Time_pb2.Time.coordinate]
t.Source = t.Grabber
t.Stamp = 1700000000123456
t.Format = t.UtcEpoch
d = m.Data.add()
d.DataId = "3-14--1-2-2"
d.Buffer = b"\x00\x01\xff"
d.StreamIndices.extend(["1", "2"])
codec = d.Metadata.Codec
codec.MajorType = codec.MEDIA
codec.MediaCodec = codec.VIDEO
codec.Properties.MyType = codec.Properties.MEDIA
from keldo.pb.container.v1.data import MediaCodecProperties_pb2 as mcp
media = codec.Properties.Extensions[mcp.MediaCodecProperties.MediaProperties]
media.CodecId = mcp.MediaCodecProperties.CODEC_ID_HEVC
video = media.Extensions[VideoCodecProperties_pb2.VideoCodecProperties.VideoProperties]
video.PixelFormat = video.PIX_FMT_NONE
video.Width = 2
video.Height = 2
video.IsKeyFrame = True
d.Metadata.TimeBase.numerator = 1
d.Metadata.TimeBase.denominator = 1000000
d.Metadata.FrameRate = 25
a = d.Attributes.add()
a.type = a.GENERIC
pair = a.Extensions[Attribute_pb2.GenericAttributeMessage.GenericAttribute]
pair.Key = "k"
pair.Value = "v"
cmd = m.Commands.add()
cmd.MyType = cmd.PTZ
ptz = cmd.Extensions[PTZ_pb2.PTZ.ptzCommand]
o = ptz.Orientation.add()
o.MyOrientation = o.LEFT
o.Units.UnitValue = o.Units.Degree
o.Quantity = -1.5
ptz.Stop = False
ptz.ButtonIdPressed.append("A")
s = m.Sensors.add()
s.Name = "heading"
s.Data = s.DOUBLE
s.DoubleValue.append(271.25)
s.Dimension.append(1)
e = m.Encryptions.add()
e.Type = e.ENC_EVP
e.Extensions[Encryption_pb2.EVP_Encryption.encryption].data = b"\x10\x20"
sys.stdout.buffer.write(m.SerializeToString())

# And read our bytes back into the same message.
ours = BaseType_pb2.BaseType()
ours.ParseFromString(open("ours.bin", "rb").read())
open("ours.txt", "w").write("equal" if ours == m else text_format.MessageToString(ours))
)");
    const BaseType ours = representative_container();
    // Must be written before the script runs, because the script opens ours.bin after emitting its
    // own bytes.
    write_file(dir_ / "ours.bin", ours.SerializePartialAsString());
    run(std::string(python) + " encode.py >python.bin");
    // Checks that both sides write the same bytes; the next line checks that Python also parses
    // ours into an equal message.
    EXPECT_EQ(read_file(dir_ / "python.bin"), ours.SerializePartialAsString());
    EXPECT_EQ(read_file(dir_ / "ours.txt"), "equal");
}

} // namespace
