/*
 * Checks that the pieces a Gathered_record lists, read in order, are exactly protobuf's own
 * serialization of a message, and that large fields are pointed to in place instead of copied.
 * Table-driven cases each fill a fresh message, which is serialized into a record reused across
 * the cases. Two helpers then inspect the result: one glues the pieces together for a byte
 * comparison, the other looks for a piece that is a field's own memory. The second test also
 * serializes through the MessageLite base and uses one extra large string to tell which way a
 * message was written.
 */
#include "keldo/util/rec/gathered_record.h"

#include "keldo/pb/container/v1/BaseType.pb.h"
#include "keldo/pb/container/v1/coordinates/Time.pb.h"

#include <google/protobuf/unknown_field_set.h>
#include <gtest/gtest.h>

#include <climits>
#include <functional>
#include <string>
#include <vector>

namespace
{
namespace pbc = keldo::pb::container::v1;
using keldo::msg::container::v1::Gathered_record;

// Appends by iov_len, so zero bytes inside a piece are kept. The pieces may point into the
// message, so call this while that message is alive and unchanged.
std::string joined(const Gathered_record& record)
{
    std::string bytes;
    for (const iovec& piece : record.pieces())
        bytes.append(static_cast<const char*>(piece.iov_base), piece.iov_len);
    return bytes;
}

// Compares addresses, not contents: a copy of the field elsewhere has equal bytes but another
// iov_base and does not count. Nor does a field split over several pieces, since one piece must
// cover it whole.
bool refers_to(const Gathered_record& record, const std::string& field)
{
    for (const iovec& piece : record.pieces())
        if (piece.iov_base == field.data() && piece.iov_len == field.size())
            return true;
    return false;
}

struct Case
{
    const char* name;
    // Receives a newly constructed message, so a case sets only what it needs.
    std::function<void(pbc::BaseType&)> fill;
};

TEST(Gathered_record, pieces_hold_exactly_the_serialized_message_and_refer_to_large_fields)
{
    const std::vector<Case> cases = {
        {"empty", [](pbc::BaseType&) {}},
        {"small fields only", [](pbc::BaseType& m) { m.set_sourceid("cam"); }},
        {"one 10 KiB buffer",
         [](pbc::BaseType& m)
         {
             m.set_sourceid("cam");
             m.add_data()->set_buffer(std::string(10240, 'k'));
         }},
        // Fields around the size of the encoder's blocks, some copied, some referred to.
        {"buffers around a block",
         [](pbc::BaseType& m)
         {
             // Steps through twelve sizes, from block - 40 to block + 37, to cross the limit at
             // varying offsets.
             for (int size = Gathered_record::block - 40; size < Gathered_record::block + 40; size += 7)
             {
                 auto& item = *m.add_data();
                 item.set_dataid("item" + std::to_string(size));
                 // The fill character follows the size, so neighbouring buffers differ and a
                 // swapped or misplaced one shows up in the byte comparison.
                 item.set_buffer(std::string(static_cast<std::size_t>(size), static_cast<char>(size)));
             }
         }},
        // More pieces than one system call takes.
        {"thousands of pieces",
         [](pbc::BaseType& m)
         {
             // With an IOV_MAX of 1024, as on Linux, this makes 1124 buffers of 2000 bytes each.
             for (int i = 0; i < IOV_MAX + 100; ++i)
                 m.add_data()->set_buffer(std::string(2000, static_cast<char>(i)));
         }},
        {"large string field and a buffer of zero bytes",
         [](pbc::BaseType& m)
         {
             m.set_sourceid(std::string(50000, 's'));
             m.add_data()->set_buffer("");
         }},
    };
    Gathered_record record; // one for all cases: nothing of an earlier message may remain
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        pbc::BaseType message;
        c.fill(message);
        // The record outlives each message, so its pieces are only good until the end of this
        // iteration; the next serialize must replace them all.
        ASSERT_TRUE(record.serialize(message));
        EXPECT_EQ(record.size(), message.ByteSizeLong());
        EXPECT_EQ(joined(record), message.SerializePartialAsString());
        for (const auto& item : message.data())
        {
            // Only buffers above two blocks must be referred to. For those nearer to one block,
            // either choice passes as long as the bytes are right.
            if (item.buffer().size() > static_cast<std::size_t>(2 * Gathered_record::block))
            {
                EXPECT_TRUE(refers_to(record, item.buffer()));
            }
        }
        if (message.sourceid().size() > 2 * Gathered_record::block)
        {
            EXPECT_TRUE(refers_to(record, message.sourceid()));
        }
    }
}

// A recording's message is written field by field where it can be and the
// generic way where it cannot (unknown fields, a large sub-message); either
// way the pieces are its serialization, byte for byte, the same as the
// generic serialization's, and the large fields are referred to.
TEST(Gathered_record, a_recording_message_gives_the_bytes_of_its_serialization_every_way)
{
    // Appends a coordinate whose time sits in a protobuf extension, so the cases cover extensions
    // inside sub-messages too.
    const auto stamp =
        [](google::protobuf::RepeatedPtrField<pbc::coordinates::Coordinate>& list, std::uint64_t value)
    {
        auto& coordinate = *list.Add();
        coordinate.set_mytype(pbc::coordinates::Coordinate::Time);
        auto& time = *coordinate.MutableExtension(pbc::coordinates::Time::coordinate);
        time.set_stamp(value);
        time.set_source(pbc::coordinates::Time::Grabber);
    };
    // Three blocks long, hence above the two-block size from which the tests demand a reference.
    const std::string large(3 * Gathered_record::block, 'L');
    // Each message also carries a large stream index, which the field by
    // field way refers to and the generic way copies: so the test sees
    // which way each message went.
    struct Recording_case
    {
        const char* name;
        // The expected way, compared at the end of the loop with whether the extra stream index
        // was referred to.
        bool by_fields;
        std::function<void(pbc::BaseType&)> fill;
    };
    const std::vector<Recording_case> cases = {
        {"every field of the message and of its items", true,
         [&](pbc::BaseType& m)
         {
             m.set_sourceid("cam");
             stamp(*m.mutable_coordinates(), 1);
             // A stamp that does not fit in 32 bits, next to a tiny one.
             stamp(*m.mutable_coordinates(), 1ull << 40);
             for (int i = 0; i < 3; ++i)
             {
                 auto& item = *m.add_data();
                 // The middle item goes without an id, and the last of the three without metadata,
                 // so absent fields are met between present ones.
                 if (i != 1)
                     item.set_dataid("item" + std::to_string(i));
                 // Gives buffers of 100, 5100 and 10100 bytes, filled with 'a', 'b' and 'c'.
                 item.set_buffer(
                     std::string(static_cast<std::size_t>(100 + 5000 * i), static_cast<char>('a' + i)));
                 stamp(*item.mutable_coordinates(), static_cast<std::uint64_t>(i));
                 item.add_streamindices("0");
                 // An empty element of a repeated field still takes a tag and a zero length, so it
                 // must not be dropped.
                 item.add_streamindices("");
                 if (i != 2)
                     item.mutable_metadata()->set_framerate(25);
                 item.add_attributes()->set_type(pbc::attributes::Attribute::GENERIC);
             }
             m.add_data(); // an item with nothing set
             m.add_commands();
             m.add_systeminfo();
             m.add_events();
             // Unknown fields in a small sub-message do not force the generic way; those of the
             // message itself or of an item do, as the later cases show.
             m.add_sensors()->mutable_unknown_fields()->AddVarint(1000, 7); // kept inside a sub-message
             m.add_encryptions();
             m.add_gps();
         }},
        {"large id, stream index and source id", true,
         [&](pbc::BaseType& m)
         {
             m.set_sourceid(large);
             auto& item = *m.add_data();
             item.set_dataid(large + "d");
             item.add_streamindices(large + "s");
             item.add_streamindices("small");
         }},
        {"strings around a block", true,
         [](pbc::BaseType& m)
         {
             // Both ends are included: seven strings, from three bytes below a block to three
             // above, with the exact size among them.
             for (int size = Gathered_record::block - 3; size <= Gathered_record::block + 3; ++size)
                 m.add_data()->add_streamindices(std::string(static_cast<std::size_t>(size), 'x'));
         }},
        {"unknown fields of the message", false,
         [](pbc::BaseType& m)
         {
             m.set_sourceid("cam");
             m.add_data()->set_buffer(std::string(5000, 'b'));
             m.mutable_unknown_fields()->AddVarint(500, 1);
         }},
        {"unknown fields of an item", false,
         [](pbc::BaseType& m)
         {
             m.add_data()->set_buffer(std::string(5000, 'b'));
             m.mutable_data(0)->mutable_unknown_fields()->AddLengthDelimited(99, "u");
         }},
        {"a large sub-message", false,
         [](pbc::BaseType& m)
         {
             m.add_data()->set_buffer(std::string(5000, 'b'));
             m.add_sensors()->mutable_unknown_fields()->AddLengthDelimited(1000, std::string(5000, 's'));
         }},
        {"large item metadata", false,
         [](pbc::BaseType& m)
         {
             m.add_data()->mutable_metadata()->mutable_unknown_fields()->AddLengthDelimited(
                 1000, std::string(2 * Gathered_record::block, 'm'));
         }},
    };
    Gathered_record record;
    Gathered_record generic;
    for (const Recording_case& c : cases)
    {
        SCOPED_TRACE(c.name);
        pbc::BaseType message;
        c.fill(message);
        // Added after the fill, so it is always the last item, which is where the final check
        // looks for it.
        message.add_data()->add_streamindices(large);
        const std::string expected = message.SerializePartialAsString();
        ASSERT_TRUE(record.serialize(message));
        EXPECT_EQ(record.size(), expected.size());
        // A plain comparison in EXPECT_TRUE keeps a failure from printing both long strings.
        EXPECT_TRUE(joined(record) == expected);
        // The static type MessageLite selects the generic way even for a message that could go
        // field by field. A second record is used because the first one's pieces are still needed
        // below.
        ASSERT_TRUE(generic.serialize(static_cast<const google::protobuf::MessageLite&>(message)));
        EXPECT_TRUE(joined(generic) == expected);
        for (const auto& item : message.data())
        {
            if (item.buffer().size() > static_cast<std::size_t>(2 * Gathered_record::block))
            {
                EXPECT_TRUE(refers_to(record, item.buffer()));
            }
        }
        // Works in both directions: a case marked false fails if the string was referred to, just
        // as one marked true fails if it was copied.
        EXPECT_EQ(refers_to(record, message.data(message.data_size() - 1).streamindices(0)), c.by_fields);
    }
}

} // namespace
