#include "keldo/pb/container/index_entry.h"

#include "keldo/exception.h"
#include "keldo/pb/container/v1/coordinates/Geographic.pb.h"
#include "keldo/pb/container/v1/coordinates/Time.pb.h"

#include <google/protobuf/util/message_differencer.h>
#include <gtest/gtest.h>

#include <string>

namespace
{

using namespace keldo::pb::container::v1;
using google::protobuf::util::MessageDifferencer;
using keldo::pb::container::index_entry_time;
using keldo::pb::container::make_index_entry;

void add_time(google::protobuf::RepeatedPtrField<coordinates::Coordinate>& list, std::uint64_t stamp,
              coordinates::Time::TimeSource source = coordinates::Time::Grabber,
              coordinates::Time::TimeFormat format = coordinates::Time::UtcEpoch)
{
    coordinates::Coordinate& coordinate = *list.Add();
    coordinate.set_mytype(coordinates::Coordinate::Time);
    coordinates::Time& time = *coordinate.MutableExtension(coordinates::Time::coordinate);
    time.set_source(source);
    time.set_stamp(stamp);
    time.set_format(format);
}

TEST(Index_entry, repeats_coordinates_and_items_without_their_buffers)
{
    BaseType record;
    record.set_sourceid("camera");
    add_time(*record.mutable_coordinates(), 10);
    add_time(*record.mutable_coordinates(), 20, coordinates::Time::Device, coordinates::Time::Cycle);

    // Item 0: no coordinates, no metadata, no id.
    record.add_data()->set_buffer("x");
    // Item 1: everything, with a large buffer.
    data::Data& full = *record.add_data();
    full.set_dataid("3-14-8-2-2");
    full.set_buffer(std::string(1 << 20, '\x5a'));
    add_time(*full.mutable_coordinates(), 30);
    full.add_streamindices("1");
    full.add_streamindices("2");
    full.mutable_metadata()->mutable_codec()->set_majortype(data::Codec::MEDIA);
    full.mutable_metadata()->set_framerate(25);
    attributes::Attribute& attribute = *full.add_attributes();
    attribute.set_type(attributes::Attribute::GENERIC);
    attributes::GenericAttributeMessage& pair =
        *attribute.MutableExtension(attributes::GenericAttributeMessage::GenericAttribute);
    pair.set_key("k");
    pair.set_value("v");

    const IndexEntry entry = make_index_entry(record, 4096, 77);
    EXPECT_TRUE(entry.IsInitialized());
    EXPECT_EQ(entry.offset(), 4096u);
    EXPECT_EQ(entry.length(), 77u);
    ASSERT_EQ(entry.coordinates_size(), 2);
    EXPECT_TRUE(MessageDifferencer::Equals(entry.coordinates(1), record.coordinates(1)));

    ASSERT_EQ(entry.datacoordinates_size(), 2);
    ASSERT_EQ(entry.data_size(), 2);
    EXPECT_EQ(entry.datacoordinates(0).coordinates_size(), 0) << "positions stay aligned with Data";

    const data::Data& bare = entry.data(0);
    EXPECT_FALSE(bare.has_buffer());
    EXPECT_FALSE(bare.has_dataid());
    EXPECT_FALSE(bare.has_metadata());

    data::Data expected = full;
    expected.clear_buffer();
    EXPECT_TRUE(MessageDifferencer::Equals(entry.data(1), expected));
    ASSERT_EQ(entry.datacoordinates(1).coordinates_size(), 1);
    EXPECT_TRUE(MessageDifferencer::Equals(entry.datacoordinates(1).coordinates(0), full.coordinates(0)));
}

TEST(Index_entry, of_an_empty_record_and_the_length_limit)
{
    BaseType record;
    record.set_sourceid("s");
    const IndexEntry entry = make_index_entry(record, 0, 0xFFFFFFFFull);
    EXPECT_TRUE(entry.has_offset());
    EXPECT_EQ(entry.length(), 0xFFFFFFFFu);
    EXPECT_EQ(entry.coordinates_size() + entry.datacoordinates_size() + entry.data_size(), 0);
    EXPECT_FALSE(index_entry_time(entry));

    EXPECT_THROW(make_index_entry(record, 0, 0x100000000ull), keldo::Bad_cast_to);
}

TEST(Index_entry, is_keyed_by_its_first_complete_grabber_utc_time)
{
    using coordinates::Time;
    struct Case
    {
        const char* name;
        void (*fill)(IndexEntry&);
        std::optional<std::uint64_t> expected;
    };
    const Case cases[] = {
        {"grabber utc", [](IndexEntry& e) { add_time(*e.mutable_coordinates(), 7); }, 7},
        {"device source", [](IndexEntry& e) { add_time(*e.mutable_coordinates(), 7, Time::Device); }, {}},
        {"cycle format",
         [](IndexEntry& e) { add_time(*e.mutable_coordinates(), 7, Time::Grabber, Time::Cycle); },
         {}},
        {"first qualifying one wins",
         [](IndexEntry& e)
         {
             add_time(*e.mutable_coordinates(), 1, Time::Device);
             add_time(*e.mutable_coordinates(), 2);
             add_time(*e.mutable_coordinates(), 3);
         },
         2},
        {"incomplete time is skipped",
         [](IndexEntry& e)
         {
             add_time(*e.mutable_coordinates(), 1);
             e.mutable_coordinates(0)->MutableExtension(Time::coordinate)->clear_stamp();
             add_time(*e.mutable_coordinates(), 5);
         },
         5},
        {"geographic and bare coordinates are skipped",
         [](IndexEntry& e)
         {
             coordinates::Coordinate& geographic = *e.add_coordinates();
             geographic.set_mytype(coordinates::Coordinate::Geographic);
             geographic.MutableExtension(coordinates::Geographic::coordinate)->set_time(99);
             e.add_coordinates()->set_mytype(coordinates::Coordinate::Time);
             add_time(*e.mutable_coordinates(), 6);
         },
         6},
        {"item coordinates do not count",
         [](IndexEntry& e) { add_time(*e.add_datacoordinates()->mutable_coordinates(), 8); },
         {}},
    };
    for (const Case& c : cases)
    {
        IndexEntry entry;
        c.fill(entry);
        EXPECT_EQ(index_entry_time(entry), c.expected) << c.name;
    }
}

} // namespace
