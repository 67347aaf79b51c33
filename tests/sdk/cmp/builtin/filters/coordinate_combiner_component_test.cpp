/*
 * Checks a component that stores the system coordinates of the messages it receives for its branch
 * and adds them to messages passing other combiners of that branch. The fixture runs two of them
 * on one fresh branch: `location` is fed the coordinates, then `data` receives a message that
 * should gain them. Messages are changed in place, so the tests read the result from the very
 * message they delivered. The order of deliveries matters, since only coordinates stored earlier
 * can be added.
 */
#include "keldo/cmp/builtin/coordinate_combiner_component.h"

#include "keldo/pb/container/v1/coordinates/Geographic.pb.h"
#include "sdk/cmp/builtin/builtin_harness.h"
#include "sdk/cmp/builtin/sensor_messages.h"

#include <gtest/gtest.h>

#include <atomic>

namespace
{

using keldo::cmp::builtin::Coordinate_combiner_component;
using keldo::test::Builtin_harness;
using keldo::test::container_of;
using keldo::test::safe_message;
namespace pbc = keldo::pb::container::v1;
using Coordinate = pbc::coordinates::Coordinate;

// Every test takes branches of its own: the stores live for the whole process.
std::uint32_t fresh_branch()
{
    static std::atomic<std::uint32_t> next{1000};
    // The first call gives 1000, the next 1001, and no number comes twice in one process, so no
    // test meets what another has stored.
    return next++;
}

// Handed over as the engine hands a message: the test's pointer is its only
// holder, so that a combiner changes it in place.
keldo::cmp::Component::Input_message
message_with(std::vector<std::pair<Coordinate::Type, std::optional<bool>>> coordinates)
{
    pbc::BaseType base_type;
    base_type.set_sourceid("");
    for (const auto& [type, system] : coordinates)
    {
        Coordinate& c = *base_type.add_coordinates();
        c.set_mytype(type);
        // Without a value the flag stays unset, which differs from setting it to false;
        // coordinates_of reports both as false.
        if (system)
            c.set_systemcoordinate(*system);
    }
    return safe_message(base_type);
}

std::vector<std::pair<int, bool>> coordinates_of(const keldo::cmp::Component::Input_message& message)
{
    std::vector<std::pair<int, bool>> result;
    // The copy needs a name: in a loop directly over the returned container's coordinates, the
    // container would be destroyed before the first pass.
    const pbc::BaseType base_type = container_of(message);
    for (const auto& c : base_type.coordinates())
        result.emplace_back(c.mytype(), c.systemcoordinate());
    return result;
}

struct Combiners : testing::Test
{
    // The members are built in the order of their declaration, so the branch number is known and
    // both harnesses exist when they are started.
    explicit Combiners() { start(branch, location, data); }
    static void start(std::uint32_t b, Builtin_harness<Coordinate_combiner_component>& first,
                      Builtin_harness<Coordinate_combiner_component>& second)
    {
        // The branch has to be set before run(), which initializes the component.
        first.set("branch", b).run();
        second.set("branch", b).run();
    }
    const std::uint32_t branch = fresh_branch();
    Builtin_harness<Coordinate_combiner_component> location{"location"};
    Builtin_harness<Coordinate_combiner_component> data{"data"};
};

TEST_F(Combiners, DataTakesTheLocationOfTheBranch)
{
    // Nothing is stored for the branch yet, so the message is forwarded without any coordinate.
    const auto before = message_with({});
    EXPECT_TRUE(data.deliver("input", before));
    ASSERT_EQ(data.outputs.on("output").size(), 1u);
    EXPECT_TRUE(coordinates_of(before).empty());

    // Only the first coordinate is flagged as a system one. The Time coordinate is not stored and
    // must not turn up in the tagged message.
    location.deliver("input", message_with({{Coordinate::Geographic, true}, {Coordinate::Time, false}}));
    const auto tagged = message_with({});
    data.deliver("input", tagged);
    const auto outputs = data.outputs.on("output");
    ASSERT_EQ(outputs.size(), 2u);
    // Tagged in place and forwarded as the same message.
    EXPECT_EQ(outputs[1], tagged);
    EXPECT_EQ(coordinates_of(tagged), (std::vector<std::pair<int, bool>>{{Coordinate::Geographic, true}}));
}

TEST_F(Combiners, OwnSystemCoordinatesHoldBackTheStoredOnesOfTheirType)
{
    location.deliver("input", message_with({{Coordinate::Geographic, true}, {Coordinate::Time, true}}));
    // Its own Time is a system coordinate and holds back the stored Time. Its Geographic one is
    // not, so the stored Geographic coordinate is still appended, which leaves three.
    const auto own_time = message_with({{Coordinate::Time, true}, {Coordinate::Geographic, std::nullopt}});
    data.deliver("input", own_time);
    EXPECT_EQ(coordinates_of(own_time), (std::vector<std::pair<int, bool>>{{Coordinate::Time, true},
                                                                           {Coordinate::Geographic, false},
                                                                           {Coordinate::Geographic, true}}));
}

TEST_F(Combiners, BranchesAndRestartsKeepLocationsApart)
{
    location.deliver("input", message_with({{Coordinate::Geographic, true}}));

    Builtin_harness<Coordinate_combiner_component> other_branch;
    other_branch.set("branch", fresh_branch()).run();
    const auto other = message_with({});
    other_branch.deliver("input", other);
    EXPECT_TRUE(coordinates_of(other).empty());

    // Only `data` restarts; `location` runs on but receives nothing new. What was stored before
    // the restart is then no longer added.
    data.stop();
    ASSERT_TRUE(data.start());
    const auto after_restart = message_with({});
    data.deliver("input", after_restart);
    EXPECT_TRUE(coordinates_of(after_restart).empty());
}

TEST_F(Combiners, PassingTwoCombinersTagsOnce)
{
    location.deliver("input", message_with({{Coordinate::Geographic, true}}));
    const auto message = message_with({});
    data.deliver("input", message);
    // The message already carries the system coordinate that `data` added, so the second combiner
    // adds none and the count stays at one.
    location.deliver("input", message);
    EXPECT_EQ(coordinates_of(message).size(), 1u);
}

TEST(Coordinate_combiner, IgnoresOtherMessageTypes)
{
    Builtin_harness<Coordinate_combiner_component> combiner;
    combiner.set("branch", fresh_branch()).run();
    auto plain = std::make_shared<keldo::cmp::msg::Base_type_message>(std::make_shared<pbc::BaseType>());
    EXPECT_FALSE(combiner.deliver("input", plain)); // the pipe takes "base_type_safe" only
    EXPECT_EQ(combiner.outputs.count(), 0u);
}

} // namespace
