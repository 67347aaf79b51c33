// The message dump that tools print: one table of messages, each with the
// lines its dump must hold, and where the dump and the console writer's
// summary part (the texts of a MATRIX sensor of STRING values, numbers
// without a declared name).
#include "keldo/cmp/msg/base_type_summary.h"
#include "keldo/pb/container/v1/BaseType.pb.h"
#include "keldo/pb/container/v1/commands/PTZ.pb.h"
#include "keldo/pb/container/v1/coordinates/Time.pb.h"
#include "keldo/pb/container/v1/data/LadybugCodecProperties.pb.h"
#include "keldo/pb/container/v1/data/MediaCodecProperties.pb.h"
#include "keldo/pb/container/v1/data/VideoCodecProperties.pb.h"
#include "keldo/pb/container/v1/encryption/Encryption.pb.h"

#include "support/data/sensor_builders.h"

#include <gtest/gtest.h>

#include <functional>
#include <sstream>
#include <string>
#include <vector>

namespace keldo::test
{
namespace
{

namespace pbc = keldo::pb::container::v1;

std::string dump(const pbc::BaseType& message)
{
    std::ostringstream out;
    cmp::msg::print_base_type(message, out);
    return out.str();
}

std::string summary(const pbc::BaseType& message)
{
    std::ostringstream out;
    cmp::msg::print_base_type_summary(message, out);
    return out.str();
}

// A frame as the fake GigE camera delivers it at its defaults.
void fake_camera_frame(pbc::BaseType& m)
{
    m.set_sourceid("Aravis-Fake-GV01");
    auto& data = *m.add_data();
    data.set_dataid("3-14-8-512-512");
    data.add_streamindices("1");
    // One byte for each pixel, 512 * 512 = 262144, which fits the GRAY8 format, width and height
    // set below.
    data.set_buffer(std::string(512 * 512, '\x7f'));
    auto& time = *data.add_coordinates();
    time.set_mytype(pbc::coordinates::Coordinate::Time);
    // The type tag and the extension that carries the time are separate fields in protobuf;
    // setting one does not set the other.
    auto& t = *time.MutableExtension(pbc::coordinates::Time::coordinate);
    // The dump prints this number as it stands, without turning it into a date.
    t.set_stamp(1797674400000000ULL);
    t.set_format(pbc::coordinates::Time::UtcEpoch);
    auto& metadata = *data.mutable_metadata();
    metadata.mutable_timebase()->set_numerator(1);
    metadata.mutable_timebase()->set_denominator(1000000);
    auto& video = set_video_codec(data, pbc::data::MediaCodecProperties::CODEC_ID_RAWVIDEO);
    video.set_pixelformat(pbc::data::VideoCodecProperties::PIX_FMT_GRAY8);
    video.set_iskeyframe(true);
    video.set_width(512);
    video.set_height(512);
}

// One row of the table. The build function fills a fresh message, and the lines are fragments that
// must occur somewhere in its dump; their order among each other is not checked.
struct Dump_case
{
    const char* name;
    std::function<void(pbc::BaseType&)> build;
    std::vector<std::string> lines;
};

TEST(Base_type_dump, writes_each_kind_of_content)
{
    // A fragment may span several lines, which pins their order and shows that nothing stands
    // between them. The byte count of the camera frame is left open: its first fragment stops
    // right after the label.
    const std::vector<Dump_case> cases{
        {"fake camera frame",
         fake_camera_frame,
         {"\n============================================\nSource ID        : Aravis-Fake-GV01\nBytes        "
          "    : ",
          "\n :: Data ::\nCoordinates: \nStamp            : 1797674400000000\nFormat           : UtcEpoch\n",
          "\nData-id          : 3-14-8-512-512\nStream indices   : 1\nTimebase         : 1/1000000\n",
          "Media            : VIDEO\nCodecID          : CODEC_ID_RAWVIDEO\n",
          "PixelFormat      : PIX_FMT_GRAY8\nIsKeyFrame       : TRUE\nWidth            : 512\n"
          "Height           : 512\n"}},
        {"matrix and scalar sensors",
         [](pbc::BaseType& m)
         {
             auto& matrix =
                 add_sensor(m, pbc::sensors::Sensor::MATRIX, pbc::sensors::Sensor::INTEGER, {2, 3});
             matrix.set_name("grid");
             // Six values fill the 2 by 3 matrix. They are printed in one flat row, with a blank
             // after each and no break between the matrix rows.
             for (int v = 1; v <= 6; ++v)
                 matrix.add_intvalue(v);
             // The dimension {1} is not printed for a scalar: the expected text goes straight from
             // the structure to the metadata. The value also has its own label, "Value" instead of
             // "Values".
             auto& scalar = add_sensor(m, pbc::sensors::Sensor::SCALAR, pbc::sensors::Sensor::DOUBLE, {1});
             scalar.add_doublevalue(2.5);
             scalar.add_metadata("x");
             scalar.add_metadata("y");
             // The metadata dimension matches the two texts above. Each text gets a line in
             // brackets, and the second repeats the colon under an empty label.
             scalar.add_metadatadimension(2);
         },
         {"\n :: Sensor ::\nName             : grid\nStructure        : MATRIX\n"
          "Dimensions       : [2][3]\nValues           : 1 2 3 4 5 6 \n",
          "Structure        : SCALAR\nMetadata Dim.    : [2]\nMetadata         : (x)\n                 : "
          "(y)\n"
          "Value : 2.5\n"}},
        {"matrix sensor of texts",
         [](pbc::BaseType& m)
         {
             // The dump must print the texts themselves; the console summary leaves them out, as
             // the last test shows.
             auto& texts = add_sensor(m, pbc::sensors::Sensor::MATRIX, pbc::sensors::Sensor::STRING, {1, 2});
             texts.add_strvalue("left");
             texts.add_strvalue("right");
         },
         {"Dimensions       : [1][2]\nValues           : left right \n"}},
        {"system information",
         [](pbc::BaseType& m)
         {
             auto& info = *m.add_systeminfo();
             // 12.5, like 0.25 below, has an exact binary form, so the printed text does not
             // depend on rounding.
             info.set_cpuusage(12.5f);
             auto& disk = *info.add_diskspaceinfo();
             disk.set_path("/data");
             disk.set_capacity(1000);
             // Available and free differ on purpose of the check: 400 and 500 would expose two
             // swapped fields.
             disk.set_available(400);
             disk.set_free(500);
             auto& cpu = *info.add_cpu();
             cpu.set_label("cpu0");
             cpu.set_processing(0.25);
             auto& gpu = *info.add_gpu();
             gpu.set_label("gpu0");
             gpu.set_memory(2048);
         },
         {"\n :: System Info ::\nCpu Usage        : 12.5\n\n :: Disk Space Info ::\nPath             : "
          "/data\n"
          "Capacity         : 1000\nAvailable        : 400\nFree             : 500\n",
          "\n   :: CPU Info ::\nLabel            : cpu0\nProcessing       : 0.25\n",
          "\n   :: GPU Info ::\nLabel            : gpu0\nMemory           : 2048\n"}},
        {"encryptions",
         [](pbc::BaseType& m)
         {
             m.add_encryptions()->set_type(pbc::encryption::Encryption::ENC_EVP);
             m.add_encryptions()->set_type(pbc::encryption::Encryption::ENC_UNKOWN);
             // An entry without a type prints "Unknown", the same as one set to ENC_UNKOWN. The
             // three entries share a single heading.
             m.add_encryptions();
         },
         {"\n :: Encryption ::\nType             : evp\nType             : Unknown\nType             : "
          "Unknown\n"
          "\n :: Message ::\n"}},
        {"ladybug data format 13",
         [](pbc::BaseType& m)
         {
             auto& codec = *m.add_data()->mutable_metadata()->mutable_codec();
             codec.set_mediacodec(pbc::data::Codec::VIDEO);
             // The Ladybug properties hang directly on the codec properties, beside the media
             // properties that the other video cases use.
             auto& ladybug = *codec.mutable_properties()->MutableExtension(
                 pbc::data::LadybugCodecProperties::LadybugProperties);
             ladybug.set_stippled(true);
             ladybug.set_stippledformat(pbc::data::LadybugCodecProperties::LADYBUG_RGGB);
             // For this format the dump writes "Not valid" in place of a number or name.
             ladybug.set_dataformat(13);
         },
         {"Ladybug          : \nStippled Format  : LADYBUG_RGGB\nData             : Not valid\n"}},
        {"ptz command whose stop is false",
         [](pbc::BaseType& m)
         {
             auto& command = *m.add_commands();
             command.set_mytype(pbc::commands::Command::PTZ);
             // The field is set, but to false, and STOP is written all the same. The line in the
             // dump therefore does not tell the value.
             command.MutableExtension(pbc::commands::PTZ::ptzCommand)->set_stop(false);
             // A second command without an extension of its own; the dump has to get past it, and
             // no expected line mentions it.
             m.add_commands()->set_mytype(pbc::commands::Command::SERIAL);
         },
         {"\n  :: Pan Tilt Zoom  ::\nSTOP\n"}},
        {"pixel format the schema does not declare",
         [](pbc::BaseType& m)
         {
             auto& codec = *m.add_data()->mutable_metadata()->mutable_codec();
             codec.set_mediacodec(pbc::data::Codec::VIDEO);
             auto& media = *codec.mutable_properties()->MutableExtension(
                 pbc::data::MediaCodecProperties::MediaProperties);
             // The cast is needed because the enum has no name for 112. With no name to print, the
             // dump falls back to the number, so the value is not lost. The video properties are
             // an extension of the media properties, which are themselves an extension of the
             // codec properties.
             media.MutableExtension(pbc::data::VideoCodecProperties::VideoProperties)
                 ->set_pixelformat(static_cast<pbc::data::VideoCodecProperties::PixelFormatType>(112));
         },
         {"PixelFormat      : 112\n"}},
    };
    for (const auto& c : cases)
    {
        // Adds the name of the case to each failure, since the rows share the same check below.
        SCOPED_TRACE(c.name);
        // A new message for each row keeps content of one case out of the next.
        pbc::BaseType message;
        c.build(message);
        const auto text = dump(message);
        for (const auto& line : c.lines)
            EXPECT_NE(text.find(line), std::string::npos) << "missing:\n" << line << "\nin:\n" << text;
    }
}

TEST(Base_type_dump, a_message_with_only_a_source_id_ends_after_the_message_heading)
{
    pbc::BaseType message;
    message.set_sourceid("cam");
    // The whole text is compared, so a heading for an empty section would fail here. The 5 bytes
    // are the serialized source id: one for the field tag, one for the length and three for "cam".
    EXPECT_EQ(dump(message), "\n============================================\nSource ID        : cam\n"
                             "Bytes            : 5\n\n :: Message ::\n");
}

TEST(Base_type_dump, parts_from_the_console_summary_only_where_they_differ)
{
    pbc::BaseType texts;
    auto& sensor = add_sensor(texts, pbc::sensors::Sensor::MATRIX, pbc::sensors::Sensor::STRING, {2});
    sensor.add_strvalue("a");
    sensor.add_strvalue("b");
    // The summary writes the separators without the texts: one blank after the colon and one for
    // each of the two values, three in all.
    EXPECT_NE(summary(texts).find("Values           :   \n"), std::string::npos) << summary(texts);
    EXPECT_NE(dump(texts).find("Values           : a b \n"), std::string::npos) << dump(texts);

    pbc::BaseType undeclared;
    auto& codec = *undeclared.add_data()->mutable_metadata()->mutable_codec();
    codec.set_mediacodec(pbc::data::Codec::VIDEO);
    codec.mutable_properties()
        ->MutableExtension(pbc::data::MediaCodecProperties::MediaProperties)
        ->MutableExtension(pbc::data::VideoCodecProperties::VideoProperties)
        ->set_pixelformat(static_cast<pbc::data::VideoCodecProperties::PixelFormatType>(112));
    // The summary leaves the place of the name empty, where the dump writes 112.
    EXPECT_NE(summary(undeclared).find("PixelFormat      : \n"), std::string::npos) << summary(undeclared);

    pbc::BaseType frame;
    fake_camera_frame(frame);
    // The camera frame has neither text values nor an undeclared number, so both writers must
    // agree to the last character. A change to one of them that affects ordinary frames shows up
    // here.
    EXPECT_EQ(dump(frame), summary(frame));
}

} // namespace
} // namespace keldo::test
