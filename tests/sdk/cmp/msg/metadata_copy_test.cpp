// The copies of a container without its payload: the whole container without
// Data and Gps, one item without its Buffer, and the metadata copy that the
// Metadata Preserver keeps, which is made of the two.
#include "keldo/cmp/msg/metadata_copy.h"

#include "keldo/pb/container/v1/coordinates/Time.pb.h"

#include <gtest/gtest.h>

#include <google/protobuf/text_format.h>
#include <google/protobuf/util/message_differencer.h>

namespace
{
namespace pbc = keldo::pb::container::v1;
using google::protobuf::util::MessageDifferencer;

// Every field of the container and of its items set.
pbc::BaseType full_container()
{
    // The tests below compare whole messages, so they can only notice a field that a copy drops or
    // wrongly keeps when it is set here. A field added to the container has to be added to this
    // text as well.
    pbc::BaseType container;
    const bool parsed = google::protobuf::TextFormat::ParseFromString(
        R"(SourceId: "cam"
           Coordinates { MyType: Time SystemCoordinate: true
                         [keldo.pb.container.v1.coordinates.Time.coordinate] { Source: Grabber Stamp: 7 Format: UtcEpoch } }
           Data { DataId: "3-28-0-2-2" Buffer: "abcd" StreamIndices: "1" StreamIndices: "2"
                  Coordinates { MyType: Time [keldo.pb.container.v1.coordinates.Time.coordinate] { Source: Grabber Stamp: 9 Format: Pts } }
                  Metadata { Codec { MajorType: MEDIA MediaCodec: VIDEO } FrameRate: 25 }
                  Attributes { Id: "a" type: GENERIC } }
           Data { DataId: "second" Buffer: "efgh" }
           Commands { CommandId: "c" MyType: PTZ }
           SystemInfo { CpuUsage: 0.5 }
           Events { Type: GENERIC }
           Sensors { Name: "s" IntValue: 3 }
           Encryptions { sourceid: "e" }
           Gps { almanac { satellites { prn: 4 } } })",
        &container);
    // A failed parse marks the test as failed but does not stop it, so the caller then goes on
    // with an incomplete container.
    EXPECT_TRUE(parsed);
    return container;
}

TEST(Metadata_copy, the_shared_copy_holds_everything_but_data_and_gps)
{
    const pbc::BaseType source = full_container();
    const auto copy = keldo::cmp::msg::make_shared_base_type_copy(source);
    // The expectation starts from the full source and removes two fields, so any other field that
    // is lost in the copy shows up as a difference.
    pbc::BaseType expected = source;
    expected.clear_data();
    expected.clear_gps();
    EXPECT_TRUE(MessageDifferencer::Equals(*copy->read(), expected)) << copy->read()->DebugString();
    EXPECT_TRUE(MessageDifferencer::Equals(*keldo::cmp::msg::make_base_type_copy(source), expected));
}

TEST(Metadata_copy, an_item_copy_keeps_the_target_buffer_and_merges_the_metadata)
{
    // The target starts with content of its own, to tell three treatments apart: its buffer stays,
    // its metadata is merged with the source's, and its stream indices are replaced.
    const pbc::BaseType source = full_container();
    pbc::data::Data target;
    target.set_buffer("kept");
    target.mutable_metadata()->mutable_timebase()->set_numerator(1);
    target.mutable_metadata()->mutable_timebase()->set_denominator(90000);
    // This entry must vanish: the result holds the indices "1" and "2" of the source, not "old",
    // "1", "2".
    target.add_streamindices("old");
    keldo::cmp::msg::copy_data_item_without_buffer(source.data(0), target);

    // The source item sets a codec and a frame rate of 25 but no time base, so after the merge the
    // target's 1/90000 stands beside them.
    pbc::data::Data expected = source.data(0);
    expected.set_buffer("kept");
    *expected.mutable_metadata()->mutable_timebase() = target.metadata().timebase();
    EXPECT_TRUE(MessageDifferencer::Equals(target, expected)) << target.DebugString();
}

TEST(Metadata_copy, the_metadata_copy_is_the_shared_copy_with_every_item_without_buffer)
{
    const pbc::BaseType source = full_container();
    const auto copy = keldo::cmp::msg::make_metadata_copy(source);
    pbc::BaseType expected = source;
    expected.clear_gps();
    for (auto& item : *expected.mutable_data())
        item.clear_buffer();
    // Equals also compares field presence, so an item whose Buffer was set to an empty string
    // would differ from the expected item, which has no Buffer.
    EXPECT_TRUE(MessageDifferencer::Equals(*copy, expected)) << copy->DebugString();
}

} // namespace
