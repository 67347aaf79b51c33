#include "nmea/gps_state_machine.h"

#include "keldo/cmp/builtin/base_type_builder.h"
#include "keldo/log/client_text.h"
#include "keldo/log/logger.h"
#include "keldo/pb/container/v1/coordinates/Geographic.pb.h"

namespace keldo::nmea
{

namespace pbc = keldo::pb::container::v1;
using pbc::sensors::Sensor;

namespace
{

cmp::builtin::Sensor_handle scalar_sensor(cmp::builtin::Base_type_builder& builder, const char* name)
{
    return builder.add_sensor()
        .set_name(name)
        .set_unit(pbc::units::Unit::Unknown)
        .set_structure(Sensor::SCALAR)
        .add_dimension(1);
}

void add_double(cmp::builtin::Base_type_builder& builder, const char* name,
                const std::optional<double>& value)
{
    if (value)
        scalar_sensor(builder, name).add_double_value(*value);
}

void add_int(cmp::builtin::Base_type_builder& builder, const char* name,
             const std::optional<std::int32_t>& value)
{
    if (value)
        scalar_sensor(builder, name).add_int_value(*value);
}

void add_long(cmp::builtin::Base_type_builder& builder, const char* name,
              const std::optional<std::int64_t>& value)
{
    if (value)
        scalar_sensor(builder, name).add_long_value(*value);
}

} // namespace

Gps_state_machine::Gps_state_machine() : service_(parser_)
{
    service_.updated.subscribe(
        [this]
        {
            std::lock_guard<std::mutex> lock(snapshot_mutex_);
            snapshot_ = service_.fix;
        });
}

void Gps_state_machine::decode_message(const pbc::BaseType& message)
{
    for (const auto& coordinate : message.coordinates())
    {
        if (!coordinate.HasExtension(pbc::coordinates::Geographic::coordinate))
            continue;
        const auto& geographic = coordinate.GetExtension(pbc::coordinates::Geographic::coordinate);
        if (geographic.has_nmea())
            decode_text(geographic.nmea());
    }
}

void Gps_state_machine::decode_text(const std::string& text)
{
    try
    {
        parser_.parse_line(text);
    }
    catch (const ::nmea::NMEAParseError& e)
    {
        KELDO_LOG(Warning,
                  "Gps_decoder: failed to read nmea sentence: " + keldo::log::client_text(e.message));
    }
    catch (const ::nmea::NumberConversionError& e)
    {
        KELDO_LOG(Warning,
                  "Gps_decoder: failed to read nmea sentence: " + keldo::log::client_text(e.message));
    }
}

void Gps_state_machine::emit_summary()
{
    cmp::builtin::Base_type_builder builder("Gps_state_machine stream index");
    builder.set_source_id(source_id_);
    const ::nmea::GPSFix& fix = snapshot_;

    auto& coordinate = *builder.container()->add_coordinates();
    coordinate.set_mytype(pbc::coordinates::Coordinate::Geographic);
    coordinate.set_systemcoordinate(false);
    auto& geographic = *coordinate.MutableExtension(pbc::coordinates::Geographic::coordinate);
    geographic.set_epsg("epsg:4326");
    if (fix.heading)
        geographic.set_heading(*fix.heading);
    if (fix.roll)
        geographic.set_roll(*fix.roll);
    if (fix.pitch)
        geographic.set_pitch(*fix.pitch);
    if (fix.yaw)
        geographic.set_yaw(*fix.yaw);
    if (fix.altitude)
        geographic.set_z(*fix.altitude);
    if (fix.latitude)
        geographic.set_y(*fix.latitude);
    if (fix.longitude)
        geographic.set_x(*fix.longitude);

    if (fix.status)
        scalar_sensor(builder, "status").add_int_value(static_cast<unsigned char>(*fix.status));
    add_double(builder, "dilution", fix.dilution);
    add_double(builder, "horizontalDilution", fix.horizontal_dilution);
    add_double(builder, "verticalDilution", fix.vertical_dilution);
    add_double(builder, "speed", fix.speed);
    add_double(builder, "travelAngle", fix.travel_angle);
    add_int(builder, "trackingSatellites", fix.tracking_satellites);
    add_int(builder, "visibleSatellites", fix.visible_satellites);
    add_double(builder, "roll_accuracy", fix.roll_accuracy);
    add_double(builder, "pitch_accuracy", fix.pitch_accuracy);
    add_double(builder, "heading_accuracy", fix.heading_accuracy);
    add_long(builder, "aiding_status", fix.aiding_status);
    add_long(builder, "imu_status", fix.imu_status);
    add_double(builder, "roll_rate", fix.roll_rate);
    add_double(builder, "pitch_rate", fix.pitch_rate);

    summary_signal(builder.take_container());
}

} // namespace keldo::nmea
