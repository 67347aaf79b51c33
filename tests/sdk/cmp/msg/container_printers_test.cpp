// The coordinate and PTZ command printers: labels padded to 17 characters,
// values with six significant digits, present fields only.
#include "keldo/cmp/msg/container_printers.h"
#include "keldo/pb/container/v1/commands/PTZ.pb.h"
#include "keldo/pb/container/v1/coordinates/Geographic.pb.h"
#include "keldo/pb/container/v1/coordinates/Time.pb.h"

#include <gtest/gtest.h>

#include <sstream>

namespace keldo::test
{
namespace
{

namespace pbc = keldo::pb::container::v1;

// Three coordinates go in but only two leave lines in the output, and their lines follow each
// other without a separator, in the order of the list.
TEST(Container_printers, print_time_and_geographic_coordinates)
{
    google::protobuf::RepeatedPtrField<pbc::coordinates::Coordinate> coordinates;
    auto& time = *coordinates.Add();
    time.set_mytype(pbc::coordinates::Coordinate::Time);
    auto& t = *time.MutableExtension(pbc::coordinates::Time::coordinate);
    // The stamp is an integer and comes out with all sixteen digits; the limit of six significant
    // digits applies to the floating-point values below.
    t.set_stamp(1797674400000000ULL);
    t.set_format(pbc::coordinates::Time::UtcEpoch);
    auto& place = *coordinates.Add();
    place.set_mytype(pbc::coordinates::Coordinate::Geographic);
    auto& g = *place.MutableExtension(pbc::coordinates::Geographic::coordinate);
    g.set_epsg("4326");
    // Rounded to six significant digits, 4.123456789 becomes 4.12346, while the heading 1234567.0
    // no longer fits and switches to the exponent form 1.23457e+06.
    g.set_y(4.123456789);
    g.set_x(52.5);
    g.set_heading(1234567.0);
    // A coordinate that names its type but carries no Geographic extension prints nothing at all,
    // not even the "Geographic" heading line.
    coordinates.Add()->set_mytype(pbc::coordinates::Coordinate::Geographic);
    std::ostringstream out;
    cmp::msg::print_coordinates(coordinates, out);
    EXPECT_EQ(out.str(), "Stamp            : 1797674400000000\n"
                         "Format           : UtcEpoch\n"
                         "Geographic       : \n"
                         "EPSG             : 4326\n"
                         "Y (Longitude)    : 4.12346\n"
                         "X (Lattitude)    : 52.5\n"
                         "Heading          : 1.23457e+06\n");
}

TEST(Container_printers, print_ptz_commands_only)
{
    pbc::commands::Command command;
    command.set_mytype(pbc::commands::Command::PTZ);
    auto& ptz = *command.MutableExtension(pbc::commands::PTZ::ptzCommand);
    // STOP is printed because the field is present, not because of its value: false gives the same
    // line as true would.
    ptz.set_stop(false);
    ptz.set_id("7");
    ptz.add_buttonidpressed("NEXT");
    auto& tilt = *ptz.add_orientation();
    tilt.set_myorientation(pbc::commands::Orientation::PITCH);
    tilt.set_quantity(-45);
    tilt.mutable_units()->set_unitvalue(pbc::units::Unit::Degree);
    auto& lens = *ptz.add_lens();
    lens.set_id("z");
    lens.set_action(pbc::commands::Lens::ZOOM);
    lens.set_offset(pbc::commands::Lens::RELATIVE_OFFSET);
    ptz.add_preset()->set_value(3);
    // A preset without a value adds no line, so the expected text ends after "Preset: 3".
    ptz.add_preset();
    std::ostringstream out;
    cmp::msg::print_ptz_command(command, out);
    EXPECT_EQ(out.str(), "\n  :: Pan Tilt Zoom  ::\nSTOP\nPTZ ID : 7\nButton id : NEXT\nPITCH -45 Degree\n"
                         "ID:z ZOOM RELATIVE_OFFSET\n  Preset: 3\n");

    // The PTZ extension filled above is still attached here. The empty output shows that the
    // command's type decides whether anything is printed, not the presence of the extension.
    command.set_mytype(pbc::commands::Command::SERIAL);
    std::ostringstream none;
    cmp::msg::print_ptz_command(command, none);
    EXPECT_EQ(none.str(), "");
}

} // namespace
} // namespace keldo::test
