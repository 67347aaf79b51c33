/*
 * Checks how get_system_coordinates picks flagged coordinates out of a message and how
 * System_coordinate::combine passes them from one message to the next. Tests build messages from
 * short tag lists with message_with, run them through one branch object and read the result back
 * with coordinates_of. The branch keeps state between combine calls, so the order of the calls in
 * a test decides what a later message receives. An empty message serves as a probe: what it holds
 * after combine is what the branch had stored.
 */
#include "keldo/cmp/msg/system_coordinate.h"

#include "keldo/cmp/empty_message.h"
#include "keldo/cmp/msg/base_type_message.h"
#include "keldo/exception.h"
#include "keldo/pb/container/v1/BaseType.pb.h"
#include "keldo/pb/container/v1/coordinates/Time.pb.h"

#include <gtest/gtest.h>

#include <algorithm>

namespace
{

using keldo::cmp::msg::Base_type;
using keldo::cmp::msg::Base_type_safe;
using keldo::cmp::msg::Base_type_safe_message;
using keldo::msg::Coordinate;

constexpr auto geographic = Coordinate::Geographic;
constexpr auto time_type = Coordinate::Time;

struct Tag
{
    Coordinate::Type type;
    bool system;
    int mark; // told apart through the coordinate's attribute count
};

// The message as the engine hands it (one holder), so that combine changes it in place.
std::shared_ptr<const keldo::cmp::Message> message_with(const std::vector<Tag>& tags)
{
    auto base_type = std::make_shared<Base_type>();
    for (const Tag& tag : tags)
    {
        Coordinate* coordinate = base_type->add_coordinates();
        coordinate->set_mytype(tag.type);
        // Left unset when false, so an unflagged coordinate is one without the field, not one that
        // says false.
        if (tag.system)
            coordinate->set_systemcoordinate(true);
        for (int i = 0; i < tag.mark; ++i)
            coordinate->add_attributes();
    }
    return std::make_shared<Base_type_safe_message>(std::make_shared<Base_type_safe>(std::move(base_type)));
}

// (type, system flag, mark) of every coordinate of the message, in list order.
std::vector<std::tuple<int, bool, int>>
coordinates_of(const std::shared_ptr<const keldo::cmp::Message>& message)
{
    std::vector<std::tuple<int, bool, int>> result;
    // The access is kept in a variable for the whole loop, as the loop refers to coordinates
    // inside the message.
    const auto access = keldo::cmp::message_cast<Base_type_safe_message>(message)->get_base_type_safe()->read();
    for (const Coordinate& c : access->coordinates())
        result.emplace_back(c.mytype(), c.systemcoordinate(), c.attributes_size());
    return result;
}

TEST(Get_system_coordinates, CopiesOnlyFlaggedCoordinates)
{
    // The time coordinate with mark 1 lacks the flag and is skipped, so marks 2 and 3 remain, in
    // list order.
    const auto message = message_with({{time_type, false, 1}, {geographic, true, 2}, {time_type, true, 3}});
    const auto found = keldo::msg::get_system_coordinates(message);
    ASSERT_EQ(found.size(), 2u);
    EXPECT_EQ(found[0].mytype(), geographic);
    EXPECT_EQ(found[0].attributes_size(), 2);
    EXPECT_EQ(found[1].attributes_size(), 3);
    EXPECT_THROW(keldo::msg::get_system_coordinates(std::make_shared<keldo::cmp::Empty_message>()),
                 keldo::Bad_down_cast);
}

TEST(System_coordinate, BranchSharesCoordinatesBetweenMessages)
{
    keldo::msg::System_coordinate branch;
    const auto gps = message_with({{geographic, true, 1}});
    EXPECT_EQ(branch.combine(gps), gps);
    // The branch held nothing yet, and a message does not get its own coordinate a second time.
    EXPECT_EQ(coordinates_of(gps).size(), 1u);

    // A video message with a plain time coordinate receives the position; its
    // own time coordinate is not stored.
    const auto video = message_with({{time_type, false, 7}, {time_type, true, 2}});
    branch.combine(video);
    const auto video_coordinates = coordinates_of(video);
    ASSERT_EQ(video_coordinates.size(), 3u);
    EXPECT_EQ(video_coordinates[2], std::make_tuple(int(geographic), true, 1));

    // This message lacks a time coordinate and gets mark 2, not mark 7, from the video message.
    const auto next_gps = message_with({{geographic, true, 4}});
    branch.combine(next_gps);
    const auto gps_coordinates = coordinates_of(next_gps);
    ASSERT_EQ(gps_coordinates.size(), 2u);
    EXPECT_EQ(gps_coordinates[1], std::make_tuple(int(time_type), true, 2));

    // The newer position replaced the stored one.
    const auto plain = message_with({});
    branch.combine(plain);
    auto plain_coordinates = coordinates_of(plain);
    // Sorted so that the check does not depend on the order in which the stored types are
    // appended.
    std::sort(plain_coordinates.begin(), plain_coordinates.end());
    EXPECT_EQ(plain_coordinates,
              (std::vector<std::tuple<int, bool, int>>{{geographic, true, 4}, {time_type, true, 2}}));
}

TEST(System_coordinate, MessageCoveringEveryTypeReceivesNothing)
{
    keldo::msg::System_coordinate branch;
    branch.combine(message_with({{geographic, true, 1}, {time_type, true, 1}}));
    const auto twice = message_with({{geographic, true, 2}, {geographic, true, 3}, {time_type, true, 5}});
    // Both types are present with the flag, so nothing is appended and the count stays 3. Of the
    // two positions in this message the later one, mark 3, ends up in the store in place of mark
    // 2.
    branch.combine(twice);
    EXPECT_EQ(coordinates_of(twice).size(), 3u);

    const auto plain = message_with({});
    branch.combine(plain);
    auto stored = coordinates_of(plain);
    std::sort(stored.begin(), stored.end());
    EXPECT_EQ(stored, (std::vector<std::tuple<int, bool, int>>{{geographic, true, 3}, {time_type, true, 5}}));
}

TEST(System_coordinate, ClearedStoreAddsNothingUntilRefilled)
{
    keldo::msg::System_coordinate branch;
    branch.combine(message_with({{geographic, true, 1}}));
    branch.clear();
    const auto plain = message_with({});
    branch.combine(plain);
    EXPECT_TRUE(coordinates_of(plain).empty());

    const auto first = message_with({{time_type, true, 1}});
    // Had clear left the position behind, this message would end with two coordinates.
    branch.combine(first);
    EXPECT_EQ(coordinates_of(first).size(), 1u);
    EXPECT_THROW(branch.combine(std::make_shared<keldo::cmp::Empty_message>()), keldo::Bad_down_cast);
}

} // namespace
