// Data descriptions: the description of a container message, and the
// writers and readers of its keys.
#include "keldo/pb/container/v1/BaseType.pb.h"
#include "keldo/pb/container/v1/coordinates/Geographic.pb.h"
#include "keldo/pb/container/v1/data/LadybugCodecProperties.pb.h"
#include "keldo/tsf/data_description.h"

#include "support/data/json_tree.h"

#include <gtest/gtest.h>

#include <boost/property_tree/exceptions.hpp>

#include <functional>
#include <optional>
#include <system_error>

namespace keldo::test
{
namespace
{

namespace pbc = keldo::pb::container::v1;
namespace pbd = keldo::pb::container::v1::data;
using keldo::tsf::Description;

// A data item with a payload and a media codec; the video extension only
// when a size is given.
pbd::Data& media_item(pbc::BaseType& message, const std::vector<std::string>& streams,
                      pbd::Codec::MediaCodecType media, pbd::MediaCodecProperties::MediaCodecId codec)
{
    // The message owns the new item, and the returned reference points into it, so it is valid
    // only while the message lives.
    auto& item = *message.add_data();
    item.set_buffer("payload");
    for (const auto& stream : streams)
        item.add_streamindices(stream);
    auto& metadata = *item.mutable_metadata();
    metadata.mutable_codec()->set_majortype(pbd::Codec::MEDIA);
    metadata.mutable_codec()->set_mediacodec(media);
    metadata.mutable_codec()
        ->mutable_properties()
        ->MutableExtension(pbd::MediaCodecProperties::MediaProperties)
        ->set_codecid(codec);
    return item;
}

// Each mutable step creates a missing level, so a call is enough to give the item a video
// extension, even if no field is set afterwards. Calling it again on the same item returns the
// same extension.
pbd::VideoCodecProperties& video(pbd::Data& item)
{
    return *item.mutable_metadata()
                ->mutable_codec()
                ->mutable_properties()
                ->MutableExtension(pbd::MediaCodecProperties::MediaProperties)
                ->MutableExtension(pbd::VideoCodecProperties::VideoProperties);
}

pbd::Data& video_item(pbc::BaseType& message, const std::vector<std::string>& streams,
                      pbd::MediaCodecProperties::MediaCodecId codec,
                      std::optional<pbd::VideoCodecProperties::PixelFormatType> pixel,
                      std::optional<std::uint32_t> width, std::optional<std::uint32_t> height)
{
    auto& item = media_item(message, streams, pbd::Codec::VIDEO, codec);
    // Fetched before the checks, so the extension exists even when all three optionals are empty.
    auto& properties = video(item);
    // An empty optional leaves the field unset instead of writing a zero. The description depends
    // on which fields are present, so the two are not the same.
    if (pixel)
        properties.set_pixelformat(*pixel);
    if (width)
        properties.set_width(*width);
    if (height)
        properties.set_height(*height);
    return item;
}

// Every call appends a new coordinates entry. Keep the returned reference to set several fields on
// one entry; two calls set them on two entries.
pbc::coordinates::Geographic& geographic(pbc::BaseType& message)
{
    return *message.add_coordinates()->MutableExtension(pbc::coordinates::Geographic::coordinate);
}

void add_sensor(pbc::BaseType& message, std::optional<pbc::units::Unit::UnitType> unit)
{
    auto& sensor = *message.add_sensors();
    sensor.add_doublevalue(1.0);
    // Without a unit the sensor has no units message at all, which is a case of its own in the
    // table below.
    if (unit)
        sensor.mutable_units()->set_unitvalue(*unit);
}

// Works on a copy of the message held by a fresh container, so the caller's message stays its own
// and can be changed or described again.
Description describe(const pbc::BaseType& message)
{
    return keldo::tsf::describe_base_type(
        std::make_shared<keldo::tsf::Data_container>(std::make_shared<pbc::BaseType>(message)));
}

TEST(Message_description, describes_what_a_container_carries)
{
    // Each build function fills a message that already has the source id cam1, and the description
    // is the whole expected result. A part that the describer leaves out therefore shows up as a
    // missing key, not as an ignored difference.
    const struct
    {
        const char* name;
        std::function<void(pbc::BaseType&)> build;
        const char* description;
    } cases[] = {
        {"the example container",
         [](pbc::BaseType& m)
         {
             // The enum values appear as their numbers in text form: VIDEO gives media 2, H264
             // gives codec 28 and YUV420P gives pixel 0. A pixel value of 0 is still written,
             // since presence decides and not the value.
             auto& item = video_item(m, {"0"}, pbd::MediaCodecProperties::CODEC_ID_H264,
                                     pbd::VideoCodecProperties::PIX_FMT_YUV420P, 1920, 1080);
             item.mutable_metadata()->set_framerate(25);
             add_sensor(m, pbc::units::Unit::Degree);
             // One entry with both an NMEA text and a full x, y, z gives two kinds, so they are
             // joined in braces as {nmea,xyz}.
             auto& position = geographic(m);
             position.set_nmea("$GPGGA");
             position.set_x(1);
             position.set_y(2);
             position.set_z(3);
         },
         R"({"transport":"0","sourceid":"cam1","coordinates":{"geographic":"{nmea,xyz}"},)"
         R"("data":[{"streams":"0","media":"2","codec":"28","pixel":"0","width":"1920","height":"1080",)"
         R"("framerate":"25"}],"sensors":[{"unit":"2"}]})"},
        {"a frame rate with seventeen digits",
         [](pbc::BaseType& m)
         {
             // 29.97 has no exact double. Written with seventeen significant digits it becomes
             // 29.969999999999999, which is enough to read back the same double, while 25 above
             // stays short.
             media_item(m, {"1"}, pbd::Codec::VIDEO, pbd::MediaCodecProperties::CODEC_ID_MJPEG)
                 .mutable_metadata()
                 ->set_framerate(29.97);
         },
         R"({"transport":"0","sourceid":"cam1","data":[{"streams":"1","media":"2","codec":"8",)"
         R"("framerate":"29.969999999999999"}]})"},
        {"an empty container", [](pbc::BaseType&) {}, R"({"transport":"0","sourceid":"cam1"})"},
        {"X and Y without Z, and NMEA alone",
         [](pbc::BaseType& m)
         {
             // Three calls make three entries: one with x, one with y and one with NMEA. No entry
             // has x, y and z together, so xyz is left out, and the single remaining kind is
             // written without braces.
             geographic(m).set_x(1);
             geographic(m).set_y(2);
             geographic(m).set_nmea("$GPRMC");
         },
         R"({"transport":"0","sourceid":"cam1","coordinates":{"geographic":"nmea"}})"},
        {"each kind once, sorted",
         [](pbc::BaseType& m)
         {
             // The kinds are gathered over all entries: xyz from the first, rpy and nmea from the
             // second, nmea again from the third. The repeated nmea is listed once, and the order
             // is alphabetical, not the order in which the entries were added.
             auto& first = geographic(m);
             first.set_x(1);
             first.set_y(2);
             first.set_z(3);
             auto& second = geographic(m);
             second.set_roll(1);
             second.set_pitch(2);
             second.set_yaw(3);
             second.set_nmea("$GPGGA");
             geographic(m).set_nmea("$GPGGA");
         },
         R"({"transport":"0","sourceid":"cam1","coordinates":{"geographic":"{nmea,rpy,xyz}"}})"},
        {"an item with Metadata but no Buffer, and one without Metadata",
         [](pbc::BaseType& m)
         {
             // An item needs both a buffer and metadata to be described. The first lacks the
             // buffer and the second the metadata, so no entry is left and the data key is absent
             // altogether.
             media_item(m, {"0"}, pbd::Codec::VIDEO, pbd::MediaCodecProperties::CODEC_ID_MJPEG)
                 .clear_buffer();
             m.add_data()->set_buffer("bytes");
         },
         R"({"transport":"0","sourceid":"cam1"})"},
        {"joined and missing stream indices",
         [](pbc::BaseType& m)
         {
             // Several stream indices are joined with a comma and no braces, so 0 and 2 give
             // "0,2". This differs from the brace form used for coordinates.
             media_item(m, {"0", "2"}, pbd::Codec::AUDIO, pbd::MediaCodecProperties::CODEC_ID_H264);
             // An item without stream indices is kept, with an empty streams text.
             media_item(m, {}, pbd::Codec::AUDIO, pbd::MediaCodecProperties::CODEC_ID_H264);
         },
         R"({"transport":"0","sourceid":"cam1","data":[{"streams":"0,2","media":"3","codec":"28"},)"
         R"({"streams":"","media":"3","codec":"28"}]})"},
        {"a size without height, and one without pixel format",
         [](pbc::BaseType& m)
         {
             // A width without a height drops the whole item, although its pixel format and codec
             // are set.
             video_item(m, {"0"}, pbd::MediaCodecProperties::CODEC_ID_RAWVIDEO,
                        pbd::VideoCodecProperties::PIX_FMT_BGR24, 640, std::nullopt);
             // A missing pixel format is no reason to drop the item: its pixel key is left out and
             // the size is kept.
             video_item(m, {"1"}, pbd::MediaCodecProperties::CODEC_ID_RAWVIDEO, std::nullopt, 640, 480);
         },
         R"({"transport":"0","sourceid":"cam1","data":[{"streams":"1","media":"2","codec":"14",)"
         R"("width":"640","height":"480"}]})"},
        {"incomplete codecs",
         [](pbc::BaseType& m)
         {
             // The major type and the codec id are still set here, but without the media codec the
             // item is skipped.
             media_item(m, {"0"}, pbd::Codec::VIDEO, pbd::MediaCodecProperties::CODEC_ID_MJPEG)
                 .mutable_metadata()
                 ->mutable_codec()
                 ->clear_mediacodec();
             // Clearing the properties removes the extension that holds the codec id, which also
             // makes the codec incomplete.
             media_item(m, {"1"}, pbd::Codec::VIDEO, pbd::MediaCodecProperties::CODEC_ID_MJPEG)
                 .mutable_metadata()
                 ->mutable_codec()
                 ->clear_properties();
         },
         R"({"transport":"0","sourceid":"cam1"})"},
        {"Ladybug frames with and without their properties",
         [](pbc::BaseType& m)
         {
             // This item has no Ladybug extension and is dropped, so the only entry in the result
             // is stream 1.
             media_item(m, {"0"}, pbd::Codec::VIDEO, pbd::MediaCodecProperties::CODEC_ID_LADYBUG_RAW);
             auto& item =
                 media_item(m, {"1"}, pbd::Codec::VIDEO, pbd::MediaCodecProperties::CODEC_ID_LADYBUG_RAW);
             item.mutable_metadata()->set_framerate(10);
             item.mutable_metadata()
                 ->mutable_codec()
                 ->mutable_properties()
                 ->MutableExtension(pbd::LadybugCodecProperties::LadybugProperties)
                 ->set_rows(2);
             // The 1 by 1 size is set on purpose: for this codec the description carries neither
             // width nor height, even when the video extension has them.
             video(item).set_width(1);
             video(item).set_height(1);
         },
         R"({"transport":"0","sourceid":"cam1","data":[{"streams":"1","media":"2","codec":"131072",)"
         R"("framerate":"10"}]})"},
        {"sensors with and without units",
         [](pbc::BaseType& m)
         {
             // A sensor without units is still listed, with unit 1, whereas px gives 42. Sensors
             // are not skipped the way incomplete data items are.
             add_sensor(m, std::nullopt);
             add_sensor(m, pbc::units::Unit::px);
         },
         R"({"transport":"0","sourceid":"cam1","sensors":[{"unit":"1"},{"unit":"42"}]})"},
        {"the last encryption wins, keeping an earlier source id",
         [](pbc::BaseType& m)
         {
             // The second encryption is left empty. Its missing type replaces the first one's and
             // reads as Unknown, but its missing source id does not erase vault, so the result
             // mixes both entries.
             auto& first = *m.add_encryptions();
             first.set_sourceid("vault");
             first.set_type(pbc::encryption::Encryption::ENC_EVP);
             m.add_encryptions();
         },
         R"({"transport":"0","sourceid":"cam1","encryption":{"sourceid":"vault","type":"Unknown"}})"},
    };
    for (const auto& c : cases)
    {
        pbc::BaseType message;
        message.set_sourceid("cam1");
        c.build(message);
        // The expected text is parsed and written again by the same helpers, so both sides have
        // the same layout and only content and key order can differ.
        EXPECT_EQ(to_json(describe(message)), to_json(from_json(c.description))) << c.name;
    }
}

TEST(Message_description, data_entries_know_their_items_and_an_empty_holder_has_no_lock)
{
    pbc::BaseType message;
    // Without a buffer item 0 is not described, so positions in the description and in the message
    // drift apart from here on.
    media_item(message, {"0"}, pbd::Codec::VIDEO, pbd::MediaCodecProperties::CODEC_ID_MJPEG).clear_buffer();
    media_item(message, {"1"}, pbd::Codec::VIDEO, pbd::MediaCodecProperties::CODEC_ID_MJPEG);
    media_item(message, {"2"}, pbd::Codec::VIDEO, pbd::MediaCodecProperties::CODEC_ID_MJPEG);
    const auto holder =
        std::make_shared<keldo::tsf::Data_container>(std::make_shared<pbc::BaseType>(message));
    const auto described = keldo::tsf::describe_base_type_items(holder);
    // Maps each described entry back to its item: entry 0 stands for item 1 and entry 1 for item
    // 2. Anyone who uses an entry's position as an item index directly would pick the wrong item.
    EXPECT_EQ(described.data_indices, (std::vector<int>{1, 2}));
    EXPECT_EQ(to_json(keldo::tsf::describe_message(holder)), to_json(described.description));
    // A null holder fails as std::system_error, not as the Invalid_pointer that the item makers
    // throw for null.
    EXPECT_THROW(keldo::tsf::describe_base_type(nullptr), std::system_error);
}

TEST(Description_keys, writers_and_readers)
{
    Description description;
    keldo::tsf::put_string_list("coordinates.geographic", {}, description);
    EXPECT_TRUE(description.empty()) << "an empty list writes nothing";
    // A single text is written bare, and braces appear from two texts on, as in {a,b}.
    keldo::tsf::put_string_list("one", {"a"}, description);
    keldo::tsf::put_string_list("two", {"a", "b"}, description);
    keldo::tsf::put_transport(keldo::tsf::Data::Type::Buffer, description);
    // The second call replaces the first value, so the description ends with a single transport
    // key of 1.
    keldo::tsf::put_transport(keldo::tsf::Data::Type::Message_data, description);
    keldo::tsf::put_sourceid("cam1", description);
    // With no source id the encryption gets only its type, and no empty sourceid key is written.
    keldo::tsf::put_encryption(std::nullopt, "EVP", description);
    EXPECT_EQ(to_json(description),
              R"({"one":"a","two":"{a,b}","transport":"1","sourceid":"cam1","encryption":{"type":"EVP"}})"
              "\n");
    EXPECT_EQ(keldo::tsf::get_sourceid(description), "cam1");
    // A missing source id reads as an empty text, so a caller can't tell it from one that was
    // stored empty.
    EXPECT_EQ(keldo::tsf::get_sourceid(Description()), "");

    Description entries;
    // Even with nothing to write an entry is appended, which shows as "" in the JSON. It keeps its
    // place in the list, so the next entry has index 1.
    keldo::tsf::add_data_description(std::nullopt, std::nullopt, std::nullopt, std::nullopt, std::nullopt,
                                     std::nullopt, std::nullopt, entries);
    keldo::tsf::add_data_description("1", pbd::Codec::VIDEO, pbd::MediaCodecProperties::CODEC_ID_RAWVIDEO,
                                     pbd::VideoCodecProperties::PIX_FMT_BGR0, 8, 6, 12.5, entries);
    EXPECT_EQ(to_json(entries), R"({"data":["",{"streams":"1","media":"2","codec":"14","pixel":"298",)"
                                R"("width":"8","height":"6","framerate":"12.5"}]})"
                                "\n");
    // The path lookup stops at the first data entry. To reach a later one, take it out with
    // list_element as below.
    EXPECT_FALSE(entries.get_optional<std::string>(keldo::tsf::data_streams_key()))
        << "the first entry has no streams, the second is not looked at";
    const auto second = *keldo::tsf::list_element(entries, keldo::tsf::data_key(), 1);
    EXPECT_EQ(keldo::tsf::get_codec(second), 14);
    EXPECT_EQ(keldo::tsf::get_pixel(second), 298);
    EXPECT_EQ(keldo::tsf::get_height(second), 6);
    EXPECT_EQ(keldo::tsf::get_framerate(second), 12.5);
    // A missing key gives an empty optional, unlike a key whose text is no number, which throws
    // below.
    EXPECT_FALSE(keldo::tsf::get_width(Description()));

    Description letters;
    letters.put("width", "abc");
    letters.put("framerate", "fast");
    EXPECT_THROW(keldo::tsf::get_width(letters), boost::property_tree::ptree_bad_data);
    // Caught by hand to compare the message, which names the wanted type: double here, int for the
    // integer readers.
    try
    {
        keldo::tsf::get_framerate(letters);
        FAIL();
    }
    catch (const boost::property_tree::ptree_bad_data& e)
    {
        EXPECT_STREQ(e.what(), "conversion of data to type \"double\" failed");
    }
}

} // namespace
} // namespace keldo::test
