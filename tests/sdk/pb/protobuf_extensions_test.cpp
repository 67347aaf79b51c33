/*
 * Checks that calling the link guard, even twice in a row, writes nothing to standard output, and
 * that extensions 100 and 101 of Coordinate can then be found in the generated descriptor pool.
 */
#include "keldo/pb/protobuf_extensions.h"

#include "keldo/pb/container/v1/coordinates/Coordinate.pb.h"

#include <google/protobuf/descriptor.h>
#include <gtest/gtest.h>

namespace
{

TEST(Protobuf_extensions, the_guard_prints_nothing_and_the_extensions_are_known_to_reflection)
{
    testing::internal::CaptureStdout();
    keldo::pb::ensure_protobuf_extensions_linked();
    keldo::pb::ensure_protobuf_extensions_linked();
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");

    // Found through the descriptor pool by number only, as a reader of
    // outside bytes finds them.
    const auto* pool = google::protobuf::DescriptorPool::generated_pool();
    const auto* coordinate = keldo::pb::container::v1::coordinates::Coordinate::descriptor();
    const auto* time = pool->FindExtensionByNumber(coordinate, 101);
    // The lookup gives null for an unregistered number, so the test must stop here before the
    // result is dereferenced.
    ASSERT_NE(time, nullptr);
    EXPECT_EQ(time->message_type()->full_name(), "keldo.pb.container.v1.coordinates.Time");
    EXPECT_NE(pool->FindExtensionByNumber(coordinate, 100), nullptr);
}

} // namespace
