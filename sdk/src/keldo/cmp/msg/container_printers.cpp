/*
 * Prints coordinates and PTZ commands as text, reading the concrete kinds from protobuf extensions
 * of the generic Coordinate and Command messages. A message without the matching extension writes
 * nothing. Enumeration values are written by their generated names, so a number without a declared
 * name gives an empty text. The two private templates keep the label column and the order of
 * quantity, unit and offset the same wherever they are used.
 */
#include "keldo/cmp/msg/container_printers.h"

#include "keldo/pb/container/v1/commands/PTZ.pb.h"
#include "keldo/pb/container/v1/coordinates/Geographic.pb.h"
#include "keldo/pb/container/v1/coordinates/Time.pb.h"
#include "keldo/pb/container/v1/units/Unit.pb.h"

#include <iomanip>
#include <string>

namespace keldo::cmp::msg
{

namespace pbc = keldo::pb::container::v1;

namespace
{

// "<label> " padded with blanks to 17 characters, then ": <value>".
template <typename T> void labelled(std::ostream& out, const std::string& label, const T& value)
{
    // setw holds for the next output only, so the label and its blank are joined into one string
    // first. std::left would stay set on the stream, hence std::right straight after. "NMEA"
    // becomes five characters plus twelve blanks before the colon, in line with the literal labels
    // such as "Stamp"; a longer label would be written uncut.
    out << std::left << std::setw(17) << (label + " ") << std::right << ": " << value << "\n";
}

// " <quantity>", " <unit>" and " <offset type>", each when present.
template <typename T> void quantity_unit_offset(std::ostream& out, const T& entry)
{
    // Each part brings its own leading blank, so missing parts leave no gap: a quantity of 5 with
    // no unit and no offset gives " 5". The offset name comes from T, as orientation and lens each
    // declare their own OffsetType.
    if (entry.has_quantity())
        out << " " << entry.quantity();
    if (entry.has_units() && entry.units().has_unitvalue())
        out << " " << pbc::units::Unit::UnitType_Name(entry.units().unitvalue());
    if (entry.has_offset())
        out << " " << T::OffsetType_Name(entry.offset());
}

} // namespace

void print_coordinates(const google::protobuf::RepeatedPtrField<pbc::coordinates::Coordinate>& coordinates,
                       std::ostream& out)
{
    // The two extensions are tested one after the other, not as alternatives, so a coordinate that
    // carries both prints the time first and then the position.
    for (const auto& coordinate : coordinates)
    {
        if (coordinate.HasExtension(pbc::coordinates::Time::coordinate))
        {
            const auto& time = coordinate.GetExtension(pbc::coordinates::Time::coordinate);
            if (time.has_stamp())
                out << "Stamp            : " << time.stamp() << "\n";
            if (time.has_format())
                out << "Format           : " << pbc::coordinates::Time::TimeFormat_Name(time.format())
                    << "\n";
            if (time.has_source())
                out << "Source           : " << pbc::coordinates::Time::TimeSource_Name(time.source())
                    << "\n";
        }
        if (coordinate.HasExtension(pbc::coordinates::Geographic::coordinate))
        {
            const auto& g = coordinate.GetExtension(pbc::coordinates::Geographic::coordinate);
            out << "Geographic       : "
                << "\n";
            if (g.has_nmea())
                labelled(out, "NMEA", g.nmea());
            if (g.has_epsg())
                labelled(out, "EPSG", g.epsg());
            if (g.has_time())
                labelled(out, "Time", g.time());
            if (g.has_y())
                labelled(out, "Y (Longitude)", g.y());
            if (g.has_x())
                labelled(out, "X (Lattitude)", g.x());
            if (g.has_z())
                labelled(out, "Z (Altitude)", g.z());
            if (g.has_roll())
                labelled(out, "Roll", g.roll());
            if (g.has_pitch())
                labelled(out, "Pitch", g.pitch());
            if (g.has_yaw())
                labelled(out, "Yaw", g.yaw());
            if (g.has_heading())
                labelled(out, "Heading", g.heading());
            out.flush();
        }
    }
}

void print_ptz_command(const pbc::commands::Command& command, std::ostream& out)
{
    // The type and the extension must both match. Without the second test, a PTZ command lacking
    // its extension would still print the heading over default values.
    if (command.mytype() != pbc::commands::Command::PTZ ||
        !command.HasExtension(pbc::commands::PTZ::ptzCommand))
        return;
    const auto& ptz = command.GetExtension(pbc::commands::PTZ::ptzCommand);
    out << "\n"
        << "  :: Pan Tilt Zoom  ::"
        << "\n";
    if (ptz.has_stop())
        out << "STOP"
            << "\n";
    if (ptz.has_id())
        out << "PTZ ID : " << ptz.id() << "\n";
    for (const auto& button : ptz.buttonidpressed())
        out << "Button id : " << button << "\n";
    for (const auto& orientation : ptz.orientation())
    {
        out << pbc::commands::Orientation::OrientationType_Name(orientation.myorientation());
        quantity_unit_offset(out, orientation);
        out << "\n";
    }
    for (const auto& lens : ptz.lens())
    {
        // The id goes before the action name on the same line and brings its own trailing blank,
        // as in "ID:3 "; without an id the line starts with the action.
        if (lens.has_id())
            out << "ID:" << lens.id() << " ";
        out << pbc::commands::Lens::ActionType_Name(lens.action());
        quantity_unit_offset(out, lens);
        out << "\n";
    }
    for (const auto& preset : ptz.preset())
        if (preset.has_value())
            out << " "
                << " Preset: " << preset.value() << "\n";
}

} // namespace keldo::cmp::msg
