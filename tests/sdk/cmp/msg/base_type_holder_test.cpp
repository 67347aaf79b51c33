/*
 * Checks that a holder made from a shared container keeps that very object instead of copying it,
 * gives read access to its contents, and cannot be made from a null pointer.
 */
#include "keldo/cmp/msg/base_type_holder.h"

#include "keldo/exception.h"
#include "keldo/pb/container/v1/BaseType.pb.h"

#include <gtest/gtest.h>

namespace
{

TEST(Base_type_holder, holds_the_container_it_was_given_and_refuses_none)
{
    auto container = std::make_shared<keldo::pb::container::v1::BaseType>();
    container->set_sourceid("cam");
    // Taken before the move below, which leaves container null.
    const auto* raw = container.get();
    const auto holder = keldo::cmp::msg::make_base_type_holder(std::move(container));
    ASSERT_TRUE(holder);
    EXPECT_EQ(&holder->read().get(), raw);
    EXPECT_EQ(holder->read()->sourceid(), "cam");
    EXPECT_THROW(keldo::cmp::msg::make_base_type_holder(nullptr), keldo::Invalid_pointer);
}

} // namespace
