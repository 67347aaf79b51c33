/*
 * Checks the index entry derived from a container record: what make_index_entry copies, which
 * stamp index_entry_time returns as the key, and that index_entry_byte_size and write_index_entry
 * agree byte for byte with the serialised entry object. Records and entries are filled by add_time
 * and by small functions held in case tables, then checked in one loop per table. In the byte
 * comparison the record is sized with ByteSizeLong before the direct writer sees it, and the
 * buffer is allocated from the size that index_entry_byte_size reports.
 */
#include "keldo/pb/container/index_entry.h"

#include "keldo/exception.h"
#include "keldo/pb/container/v1/coordinates/Geographic.pb.h"
#include "keldo/pb/container/v1/coordinates/Time.pb.h"

#include <google/protobuf/unknown_field_set.h>
#include <google/protobuf/util/message_differencer.h>
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

namespace
{

using namespace keldo::pb::container::v1;
using google::protobuf::util::MessageDifferencer;
using keldo::pb::container::index_entry_byte_size;
using keldo::pb::container::index_entry_time;
using keldo::pb::container::make_index_entry;
using keldo::pb::container::write_index_entry;

// Appends one complete Time coordinate. The type tag and the extension with the payload are set
// separately, since the tag alone attaches no Time. The defaults, Grabber and UtcEpoch, are the
// pair that index_entry_time accepts, so a case overrides just the argument that should disqualify
// the coordinate.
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
    // The key and value live in an extension of Attribute, so the comparison of entry.data(1)
    // further down also covers extensions nested inside an item: MessageDifferencer compares those
    // too.
    attributes::GenericAttributeMessage& pair =
        *attribute.MutableExtension(attributes::GenericAttributeMessage::GenericAttribute);
    pair.set_key("k");
    pair.set_value("v");

    const IndexEntry entry = make_index_entry(record, 4096, 77);
    // The check descends into nested messages, so it holds only if the copied codec still has its
    // major type and the copied attribute its type, key and value.
    EXPECT_TRUE(entry.IsInitialized());
    EXPECT_EQ(entry.offset(), 4096u);
    EXPECT_EQ(entry.length(), 77u);
    ASSERT_EQ(entry.coordinates_size(), 2);
    EXPECT_TRUE(MessageDifferencer::Equals(entry.coordinates(1), record.coordinates(1)));

    ASSERT_EQ(entry.datacoordinates_size(), 2);
    ASSERT_EQ(entry.data_size(), 2);
    // An item without coordinates still gets an empty group of its own. Were it skipped, the stamp
    // 30 of item 1 would move to position 0 and be read as belonging to item 0.
    EXPECT_EQ(entry.datacoordinates(0).coordinates_size(), 0) << "positions stay aligned with Data";

    const data::Data& bare = entry.data(0);
    // Presence is checked, not value: an empty buffer or id that was set would read the same
    // through the getters but add bytes to the entry. Metadata that was present but empty would
    // even make the entry incomplete, as its codec is required.
    EXPECT_FALSE(bare.has_buffer());
    EXPECT_FALSE(bare.has_dataid());
    EXPECT_FALSE(bare.has_metadata());

    // Everything but the buffer is expected in the copy, coordinates included. The item's
    // coordinates therefore stand twice in an entry: inside data(1) and in datacoordinates(1).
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
    // 0xFFFFFFFF is the largest length an entry takes. The next one, 0x100000000, would become 0
    // if cut to 32 bits, so it has to be refused with an exception.
    const IndexEntry entry = make_index_entry(record, 0, 0xFFFFFFFFull);
    // An unset offset would read as 0 too; only the presence bit shows that offset 0 was really
    // written.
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
        // A plain function pointer is enough because the fills of this table capture nothing.
        void (*fill)(IndexEntry&);
        // An empty optional stands for an entry without a key, which keeps it apart from a stamp
        // of 0.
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
             // Stamp 1 is passed over for its Device source, 2 is the first in list order that
             // qualifies, and the 3 behind it changes nothing.
             add_time(*e.mutable_coordinates(), 1, Time::Device);
             add_time(*e.mutable_coordinates(), 2);
             add_time(*e.mutable_coordinates(), 3);
         },
         2},
        {"incomplete time is skipped",
         [](IndexEntry& e)
         {
             add_time(*e.mutable_coordinates(), 1);
             // Source and format still qualify here, but the stamp is unset and would read as 0. A
             // result of 0 would mean that presence was not checked; the search has to go on to 5.
             e.mutable_coordinates(0)->MutableExtension(Time::coordinate)->clear_stamp();
             add_time(*e.mutable_coordinates(), 5);
         },
         5},
        {"geographic and bare coordinates are skipped",
         [](IndexEntry& e)
         {
             coordinates::Coordinate& geographic = *e.add_coordinates();
             geographic.set_mytype(coordinates::Coordinate::Geographic);
             // The geographic payload carries a time of its own, and 99 must not be taken for the
             // key.
             geographic.MutableExtension(coordinates::Geographic::coordinate)->set_time(99);
             // Tagged Time but without the extension: the tag alone must not produce a key from a
             // default Time.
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

// The entry written straight from a sized record is, byte for byte, the
// entry object serialised: every field the copy takes, the ones it leaves
// out (buffers, the items' unknown fields, the record's other fields), and
// lengths and offsets whose varints take one to five or ten bytes.
TEST(Index_entry, written_from_the_record_is_the_entry_serialised)
{
    // The cases below capture this helper by reference, so it is declared before the table and
    // lives as long as the table does.
    const auto generic = [](attributes::Attribute& attribute, const std::string& key)
    {
        attribute.set_type(attributes::Attribute::GENERIC);
        auto& pair = *attribute.MutableExtension(attributes::GenericAttributeMessage::GenericAttribute);
        pair.set_key(key);
        pair.set_value("v");
    };
    struct Case
    {
        const char* name;
        // Some fills capture the helper above, which a plain function pointer could not hold.
        std::function<void(BaseType&)> fill;
    };
    const std::vector<Case> cases = {
        {"empty record", [](BaseType&) {}},
        {"fields the index leaves out",
         [](BaseType& r)
         {
             r.set_sourceid(std::string(300, 's'));
             r.add_commands();
             r.add_events();
             r.add_data()->set_buffer(std::string(20000, 'b'));
         }},
        {"record coordinates, one with unknown fields",
         [](BaseType& r)
         {
             add_time(*r.mutable_coordinates(), 10);
             // 1ull << 60 has 61 significant bits and takes nine varint bytes, against one byte
             // for the stamp 10.
             add_time(*r.mutable_coordinates(), 1ull << 60, coordinates::Time::Device);
             r.mutable_coordinates(1)->mutable_unknown_fields()->AddVarint(7, 99);
             r.add_coordinates()->set_mytype(coordinates::Coordinate::Geographic);
         }},
        {"each item field alone",
         [&](BaseType& r)
         {
             // An id that is set but empty still takes a key and a zero length. A writer that
             // tested for emptiness instead of presence would come out shorter than the serialised
             // entry.
             r.add_data()->set_dataid("");
             r.add_data()->set_dataid("3-14-8-2-2");
             add_time(*r.add_data()->mutable_coordinates(), 5);
             r.add_data()->add_streamindices("");
             r.add_data()->mutable_metadata();
             r.add_data()->mutable_metadata()->set_framerate(25);
             generic(*r.add_data()->add_attributes(), "k");
             r.add_data();
         }},
        {"an item with every field, buffer and unknown fields",
         [&](BaseType& r)
         {
             data::Data& item = *r.add_data();
             // Strings of 200 and 150 characters exceed 127, so their length prefixes, and those
             // of the messages around them, take two bytes instead of one.
             item.set_dataid(std::string(200, 'i'));
             item.set_buffer("x");
             for (int i = 0; i < 20; ++i)
                 add_time(*item.mutable_coordinates(), 1000 + static_cast<std::uint64_t>(i));
             item.add_streamindices("1");
             item.add_streamindices("2");
             item.mutable_metadata()->mutable_codec()->set_majortype(data::Codec::MEDIA);
             generic(*item.add_attributes(), std::string(150, 'k'));
             generic(*item.add_attributes(), "second");
             item.mutable_attributes(1)->mutable_unknown_fields()->AddLengthDelimited(300, "kept");
             item.mutable_unknown_fields()->AddVarint(99, 5);
             item.mutable_unknown_fields()->AddLengthDelimited(98, "left out");
         }},
        {"item copies past 16 KiB",
         [](BaseType& r)
         {
             for (int n = 0; n < 3; ++n)
             {
                 data::Data& item = *r.add_data();
                 // Items of 2000, 4000 and 6000 indices, each index taking a key byte, a length
                 // byte and its digits. The first item has 6890 digits and so 10890 bytes, which a
                 // two-byte length can state; the second has 22890 bytes, above the two-byte limit
                 // of 16383, and needs three.
                 for (int i = 0; i < 2000 * (n + 1); ++i)
                     item.add_streamindices(std::to_string(i));
             }
         }},
    };
    const std::pair<std::uint64_t, std::uint64_t> places[] = {
        {0, 0}, {127, 128}, {1ull << 35, 0xFFFFFFFFull}, {~0ull, 300}};
    for (const Case& c : cases)
    {
        BaseType record;
        c.fill(record);
        // Protobuf caches the sizes of nested messages during this call. The record must not be
        // changed between it and the direct write, or the cached lengths would no longer fit the
        // contents.
        record.ByteSizeLong(); // as serialising the record does
        for (const auto& [offset, length] : places)
        {
            SCOPED_TRACE(std::string(c.name) + ", offset " + std::to_string(offset));
            const std::string expected = make_index_entry(record, offset, length).SerializePartialAsString();
            const std::size_t size = index_entry_byte_size(record, offset, length);
            ASSERT_EQ(size, expected.size());
            // The eight bytes behind the entry keep the value 0xEE unless the writer runs past the
            // size it announced.
            std::vector<std::uint8_t> bytes(size + 8, 0xEE);
            EXPECT_EQ(write_index_entry(record, offset, length, bytes.data()), bytes.data() + size);
            EXPECT_TRUE(std::string(bytes.begin(), bytes.begin() + static_cast<std::ptrdiff_t>(size)) ==
                        expected);
            EXPECT_EQ(bytes[size], 0xEE) << "nothing written past the size";
        }
    }
    BaseType record;
    EXPECT_THROW(index_entry_byte_size(record, 0, 0x100000000ull), keldo::Bad_cast_to);
    std::uint8_t bytes[32];
    // Sizing and writing each refuse the length on their own, so a caller that skips the sizing
    // step gets the exception too.
    EXPECT_THROW(write_index_entry(record, 0, 0x100000000ull, bytes), keldo::Bad_cast_to);
}

} // namespace
