// The ContinuousMove and Stop requests that PTZ commands of a container
// become.
#include "keldo/cmp/plg/onvif/client/onvif_client_base.h"
#include "keldo/pb/container/v1/commands/PTZ.pb.h"

#include <gtest/gtest.h>

namespace keldo::cmp::plg::onvif::client
{
namespace
{

namespace pbc = keldo::pb::container::v1;
namespace tptz = keldo::ext::gsoap::onvif::data::tptz;
using Orientation = pbc::commands::Orientation;
using Lens = pbc::commands::Lens;

// One lens action or one orientation to put into a PTZ command. The type is a plain int because it
// holds a value of either enum, and lens decides which one it is cast back to.
struct Entry
{
    bool lens;
    int type;
    std::optional<double> quantity;
    std::optional<pbc::units::Unit::UnitType> unit = std::nullopt;
};

// Each call appends a new command to the container, so calling it twice makes two commands, not
// one with more entries. The reference points into the container and must not outlive it.
pbc::commands::PTZ& add_ptz(pbc::BaseType& container)
{
    return *container.add_commands()->MutableExtension(pbc::commands::PTZ::ptzCommand);
}

// An absent quantity or unit leaves the field unset instead of writing zero, which lets the rows
// below test missing fields.
void add_entries(pbc::commands::PTZ& ptz, const std::vector<Entry>& entries)
{
    for (const auto& entry : entries)
    {
        if (entry.lens)
        {
            auto& lens = *ptz.add_lens();
            lens.set_action(static_cast<Lens::ActionType>(entry.type));
            if (entry.quantity)
                lens.set_quantity(*entry.quantity);
            // Lens entries end here, so a unit given for one is ignored.
            continue;
        }
        auto& orientation = *ptz.add_orientation();
        orientation.set_myorientation(static_cast<Orientation::OrientationType>(entry.type));
        if (entry.quantity)
            orientation.set_quantity(*entry.quantity);
        if (entry.unit)
            orientation.mutable_units()->set_unitvalue(*entry.unit);
    }
}

// All entries of a command are folded into one velocity, so every row gives exactly one request,
// even the row without entries.
TEST(Ptz_requests, one_command_maps_to_one_continuous_move)
{
    constexpr auto normalized = pbc::units::Unit::Normalized;
    struct Row
    {
        const char* name;
        std::vector<Entry> entries;
        float pan;
        float tilt;
        float zoom;
    };
    // Left, down and wide are negative; right, up and tele positive. A later entry on the same
    // axis replaces the earlier one: right 0.2 then left 0.4 gives -0.4, not -0.2. Yaw and pitch
    // take their direction from the quantity: yaw 0.7 gives 0.7 but 0.2 gives -0.2, and pitch 0.4
    // goes up while 0.5 already goes down. Yaw counts only in normalized units, and the focus
    // action leaves the zoom alone.
    const Row rows[] = {
        {"left with tele", {{false, Orientation::LEFT, 0.3}, {true, Lens::ZOOM_TELE, 0.5}}, -0.3f, 0, 0.5f},
        {"last wins", {{false, Orientation::RIGHT, 0.2}, {false, Orientation::LEFT, 0.4}}, -0.4f, 0, 0},
        {"up and down", {{false, Orientation::UP, 0.6}, {false, Orientation::DOWN, 0.1}}, 0, -0.1f, 0},
        {"wide", {{true, Lens::ZOOM_WIDE, 0.25}, {true, Lens::FOCUS_FAR, 0.9}}, 0, 0, -0.25f},
        {"yaw right", {{false, Orientation::YAW, 0.7, normalized}}, 0.7f, 0, 0},
        {"yaw left", {{false, Orientation::YAW, 0.2, normalized}}, -0.2f, 0, 0},
        {"yaw in degrees", {{false, Orientation::YAW, 0.7, pbc::units::Unit::Degree}}, 0, 0, 0},
        {"yaw without units", {{false, Orientation::YAW, 0.7}}, 0, 0, 0},
        {"pitch down", {{false, Orientation::PITCH, 0.5, normalized}}, 0, -0.5f, 0},
        {"pitch up", {{false, Orientation::PITCH, 0.4, normalized}}, 0, 0.4f, 0},
        {"no quantity", {{false, Orientation::LEFT, std::nullopt}}, 0, 0, 0},
        {"nothing", {}, 0, 0, 0},
    };
    for (const Row& row : rows)
    {
        SCOPED_TRACE(row.name);
        pbc::BaseType container;
        add_entries(add_ptz(container), row.entries);
        const auto requests = make_ptz_requests(container, std::string("cam1"));
        ASSERT_EQ(requests.size(), 1u);
        // Yields null if the variant holds another kind of request, hence the assertion before it
        // is dereferenced.
        const auto* move = std::get_if<tptz::Continuous_move>(&requests[0]);
        ASSERT_TRUE(move);
        EXPECT_EQ(move->profile_token, "cam1");
        EXPECT_EQ(move->timeout, 1000000000);
        // Both parts must be present even when they are zero, as a row may move only one axis or
        // none.
        ASSERT_TRUE(move->velocity.pan_tilt && move->velocity.zoom);
        EXPECT_FLOAT_EQ(move->velocity.pan_tilt->x, row.pan);
        EXPECT_FLOAT_EQ(move->velocity.pan_tilt->y, row.tilt);
        EXPECT_FLOAT_EQ(move->velocity.zoom->x, row.zoom);
        EXPECT_FALSE(move->velocity.pan_tilt->space);
    }
}

// With the stop flag set, the orientation in the same command is discarded: the single request is
// a Stop for both pan/tilt and zoom, with no move before or after it.
TEST(Ptz_requests, stop_wins_over_movements)
{
    pbc::BaseType container;
    auto& ptz = add_ptz(container);
    add_entries(ptz, {{false, Orientation::LEFT, 0.3}});
    ptz.set_stop(true);
    const auto requests = make_ptz_requests(container, std::string("cam1"));
    ASSERT_EQ(requests.size(), 1u);
    const auto* stop = std::get_if<tptz::Stop>(&requests[0]);
    ASSERT_TRUE(stop);
    EXPECT_EQ(stop->profile_token, "cam1");
    EXPECT_EQ(stop->pan_tilt, true);
    EXPECT_EQ(stop->zoom, true);
}

// The three commands tell the outcomes apart: skipping only the roll would give two requests, and
// discarding the whole message would give none.
TEST(Ptz_requests, an_unhandled_orientation_ends_the_message)
{
    pbc::BaseType container;
    add_entries(add_ptz(container), {{false, Orientation::LEFT, 0.3}});
    add_entries(add_ptz(container), {{false, Orientation::ROLL, 0.3}});
    add_entries(add_ptz(container), {{false, Orientation::RIGHT, 0.3}});
    // The command before it was made; nothing of it or after it.
    EXPECT_EQ(make_ptz_requests(container, std::string("cam1")).size(), 1u);

    pbc::BaseType first_roll;
    // The roll comes first within its command, so the left beside it is lost as well, and so is
    // the valid second command. The result is an empty list, not an exception.
    add_entries(add_ptz(first_roll), {{false, Orientation::ROLL, 0.3}, {false, Orientation::LEFT, 0.3}});
    add_entries(add_ptz(first_roll), {{false, Orientation::LEFT, 0.3}});
    EXPECT_TRUE(make_ptz_requests(first_roll, std::string("cam1")).empty());
}

TEST(Ptz_requests, commands_without_ptz_give_nothing_and_a_request_needs_a_token)
{
    pbc::BaseType container;
    // A command without the PTZ extension. It makes no request, so the missing token goes
    // unnoticed.
    container.add_commands();
    EXPECT_TRUE(make_ptz_requests(container, std::nullopt).empty());
    // The same container now also holds a command that does need a request, and only then is the
    // absent token read.
    add_entries(add_ptz(container), {{false, Orientation::LEFT, 0.3}});
    EXPECT_THROW(make_ptz_requests(container, std::nullopt), std::bad_optional_access);
}

} // namespace
} // namespace keldo::cmp::plg::onvif::client
