/*
 * Fills a protobuf container piece by piece and then hands it over as a message. The builder
 * starts the container with a Time coordinate; its methods for sensors, data, GPS and system
 * information append an entry and return a handle to it. A handle holds plain pointers, so its
 * copies write to the same entry, and its const methods still change that entry. Appending through
 * the builder has to be finished before the container is taken, because container_ is null from
 * then on.
 */
#include "keldo/cmp/builtin/base_type_builder.h"

#include "keldo/exception.h"
#include "keldo/pb/container/v1/coordinates/Geographic.pb.h"
#include "keldo/pb/container/v1/coordinates/Time.pb.h"
#include "keldo/pb/container/v1/data/MediaCodecProperties.pb.h"

#include <limits>

namespace keldo::cmp::builtin
{

using pbc::sensors::Sensor;

// Each value type has its own repeated field, and the data tag names the type added last. After
// add_int_value(1) and add_string_value("a") the sensor holds both values but is tagged STRING, so
// keep to one type per sensor.
Sensor_handle Sensor_handle::add_string_value(std::string value) const
{
    sensor_->add_strvalue(std::move(value));
    sensor_->set_data(Sensor::STRING);
    return *this;
}

Sensor_handle Sensor_handle::add_int_value(std::int32_t value) const
{
    sensor_->add_intvalue(value);
    sensor_->set_data(Sensor::INTEGER);
    return *this;
}

Sensor_handle Sensor_handle::add_double_value(double value) const
{
    sensor_->add_doublevalue(value);
    sensor_->set_data(Sensor::DOUBLE);
    return *this;
}

Sensor_handle Sensor_handle::add_float_value(float value) const
{
    sensor_->add_floatvalue(value);
    sensor_->set_data(Sensor::FLOAT);
    return *this;
}

Sensor_handle Sensor_handle::add_long_value(std::int64_t value) const
{
    sensor_->add_longvalue(value);
    sensor_->set_data(Sensor::LONG);
    return *this;
}

Sensor_handle Sensor_handle::add_unsigned_int_value(std::uint32_t value) const
{
    sensor_->add_unsignedintvalue(value);
    sensor_->set_data(Sensor::UNSIGNED_INTEGER);
    return *this;
}

Sensor_handle Sensor_handle::add_unsigned_long_value(std::uint64_t value) const
{
    sensor_->add_unsignedlongvalue(value);
    sensor_->set_data(Sensor::UNSIGNED_LONG);
    return *this;
}

// Appends one extent and does not check it against the number of values; a 2 by 3 matrix takes two
// calls, 2 and then 3, besides its six values.
Sensor_handle Sensor_handle::add_dimension(std::int32_t dimension) const
{
    sensor_->add_dimension(dimension);
    return *this;
}

Sensor_handle Sensor_handle::set_name(std::string name) const
{
    sensor_->set_name(std::move(name));
    return *this;
}

Sensor_handle Sensor_handle::set_structure(Sensor::StructureType structure) const
{
    sensor_->set_structure(structure);
    return *this;
}

// mutable_units creates the unit message on first use; a second call replaces the unit.
Sensor_handle Sensor_handle::set_unit(pbc::units::Unit::UnitType unit) const
{
    sensor_->mutable_units()->set_unitvalue(unit);
    return *this;
}

Codec_handle Metadata_handle::mutable_codec() const
{
    return Codec_handle(*builder_, *metadata_->mutable_codec());
}

// The major type TEXT is what for_each_text_item looks for, so the encoding alone would not make
// the entry count as text. Returns the codec's handle, which ends a chain of metadata setters.
Codec_handle Metadata_handle::set_text_codec(pbc::data::Codec::TextEncodingType encoding) const
{
    const Codec_handle codec = mutable_codec();
    codec.codec().set_majortype(pbc::data::Codec::TEXT);
    codec.codec().set_textencoding(encoding);
    return codec;
}

// Both parts are stored as given, neither reduced nor checked, so a zero denominator is the
// caller's to avoid; 1 and 25 stand for 1/25.
Metadata_handle Metadata_handle::set_time_base(std::uint32_t numerator, std::uint32_t denominator) const
{
    auto* time_base = metadata_->mutable_timebase();
    time_base->set_numerator(numerator);
    time_base->set_denominator(denominator);
    return *this;
}

Metadata_handle Metadata_handle::frame_rate(double rate) const
{
    metadata_->set_framerate(rate);
    return *this;
}

pbc::data::CodecProperties& Metadata_handle::media_properties() const
{
    auto& codec = *metadata_->mutable_codec();
    // Only properties created here get the MEDIA type; existing ones keep the type they already
    // have. The test must come before mutable_properties, which would itself create them.
    if (!codec.has_properties())
        codec.mutable_properties()->set_mytype(pbc::data::CodecProperties::MEDIA);
    return *codec.mutable_properties();
}

::keldo::pb::container::Video_codec_builder Metadata_handle::video() const
{
    // Called for its side effect: it creates missing properties with their MEDIA type before the
    // video builder works on the same metadata.
    media_properties();
    return ::keldo::pb::container::Media_message_builder::video(*metadata_);
}

Data_handle Data_handle::data_id(std::int32_t codec_id, std::int32_t pixel_format, std::uint32_t width,
                                 std::uint32_t height) const
{
    // The id is composed from signed 32-bit numbers. A width of 2147483647 still passes, while
    // 2147483648 would turn negative in the cast and is refused before the entry is touched. With
    // codec 5, pixel format 0 and 1920 by 1080 the id is "3-5-0-1920-1080".
    constexpr auto largest = static_cast<std::uint32_t>(std::numeric_limits<std::int32_t>::max());
    if (width > largest || height > largest)
        throw Bad_cast_to();
    data_->set_dataid(::keldo::pb::container::media_data_id(
        codec_id, pixel_format, static_cast<std::int32_t>(width), static_cast<std::int32_t>(height)));
    return *this;
}

Metadata_handle Data_handle::mutable_metadata() const
{
    return Metadata_handle(*builder_, *data_->mutable_metadata());
}

Data_handle Data_handle::set_data_id(std::string data_id) const
{
    data_->set_dataid(std::move(data_id));
    return *this;
}

// Adds the coordinate to this data entry, not to the container as
// Base_type_builder::add_time_coordinate does. The type tag and the extension belong together: the
// stamp, source and format live in the Time extension, and the tag tells a reader which extension
// to look for.
Data_handle Data_handle::add_time_coordinate(std::uint64_t stamp, pbc::coordinates::Time::TimeSource source,
                                             pbc::coordinates::Time::TimeFormat format,
                                             bool system_coordinate) const
{
    auto* coordinate = data_->add_coordinates();
    coordinate->set_mytype(pbc::coordinates::Coordinate::Time);
    coordinate->set_systemcoordinate(system_coordinate);
    auto* time = coordinate->MutableExtension(pbc::coordinates::Time::coordinate);
    time->set_stamp(stamp);
    time->set_source(source);
    time->set_format(format);
    return *this;
}

// The almanac is created by the first call and shared by later ones, so every satellite lands in
// the same list.
Gps_handle Gps_handle::add_satellite(double snr, std::uint32_t prn, double elevation, double azimuth) const
{
    auto* satellite = gps_->mutable_almanac()->add_satellites();
    satellite->set_snr(snr);
    satellite->set_prn(prn);
    satellite->set_elevation(elevation);
    satellite->set_azimuth(azimuth);
    return *this;
}

System_info_handle System_info_handle::add_cpu_info(std::string label, double percentage) const
{
    auto* cpu = info_->add_cpu();
    cpu->set_label(std::move(label));
    cpu->set_processing(percentage);
    return *this;
}

// A single field that a later call overwrites; it is not computed from the entries of
// add_cpu_info.
System_info_handle System_info_handle::set_cpu_usage(float usage) const
{
    info_->set_cpuusage(usage);
    return *this;
}

// The three counts have the same type, so swapped arguments compile unnoticed; the order is
// capacity, available, free.
System_info_handle System_info_handle::add_space_info(std::string path, std::uint64_t capacity,
                                                      std::uint64_t available, std::uint64_t free) const
{
    auto* space = info_->add_diskspaceinfo();
    space->set_path(std::move(path));
    space->set_available(available);
    space->set_capacity(capacity);
    space->set_free(free);
    return *this;
}

Base_type_builder::Base_type_builder(std::string stream_index)
    : Base_type_builder(std::vector<std::string>{std::move(stream_index)})
{
}

// The clock is read once, so time_stamp() equals the stamp of the container's first Time
// coordinate.
Base_type_builder::Base_type_builder(std::vector<std::string> stream_indices)
    : container_(std::make_shared<pbc::BaseType>()), time_stamp_(now_microseconds_since_epoch()),
      stream_indices_(std::move(stream_indices))
{
    add_time_coordinate(time_stamp_, pbc::coordinates::Time::Grabber, pbc::coordinates::Time::UtcEpoch);
}

Base_type_builder::Base_type_builder(std::string stream_index, std::shared_ptr<pbc::BaseType> container)
    : container_(std::move(container)),
      time_stamp_(now_microseconds_since_epoch()), stream_indices_{std::move(stream_index)}
{
    // Has to precede add_time_coordinate, which dereferences the container. The container is not
    // cleared here, so entries it already holds would stay in front of the new ones.
    if (!container_)
        throw Invalid_pointer();
    add_time_coordinate(time_stamp_, pbc::coordinates::Time::Grabber, pbc::coordinates::Time::UtcEpoch);
}

Base_type_builder& Base_type_builder::set_source_id(std::string source_id)
{
    container_->set_sourceid(std::move(source_id));
    return *this;
}

Base_type_builder& Base_type_builder::add_time_coordinate(std::uint64_t stamp,
                                                          pbc::coordinates::Time::TimeSource source,
                                                          pbc::coordinates::Time::TimeFormat format)
{
    ::keldo::pb::container::add_time_coordinate(*container_, stamp, source, format);
    return *this;
}

// Protobuf keeps the address of a repeated message when more are added, so handles to earlier
// sensors stay usable.
Sensor_handle Base_type_builder::add_sensor()
{
    return Sensor_handle(*this, *container_->add_sensors());
}

Sensor_handle Base_type_builder::add_double_sensor(std::string name, const std::vector<double>& values,
                                                   pbc::units::Unit::UnitType unit)
{
    // The dimension is a signed 32-bit number; checking first means that a refused call leaves no
    // half-filled sensor behind.
    if (values.size() > static_cast<std::size_t>(std::numeric_limits<std::int32_t>::max()))
        throw Bad_cast_to();
    const Sensor_handle sensor = add_sensor().set_name(std::move(name)).set_unit(unit);
    // Three values give VECTOR with dimension 3, one value gives SCALAR with dimension 1, and an
    // empty list gives VECTOR with dimension 0.
    sensor.set_structure(values.size() == 1 ? Sensor::SCALAR : Sensor::VECTOR);
    sensor.add_dimension(static_cast<std::int32_t>(values.size()));
    // Set outside the loop so that a sensor without values is tagged as DOUBLE too.
    sensor.sensor().set_data(Sensor::DOUBLE);
    for (const double value : values)
        sensor.sensor().add_doublevalue(value);
    return sensor;
}

Base_type_builder& Base_type_builder::add_geographic_coordinate(bool system_coordinate, std::string nmea,
                                                                std::string epsg)
{
    auto* coordinate = container_->add_coordinates();
    coordinate->set_mytype(pbc::coordinates::Coordinate::Geographic);
    coordinate->set_systemcoordinate(system_coordinate);
    auto* geographic = coordinate->MutableExtension(pbc::coordinates::Geographic::coordinate);
    geographic->set_nmea(std::move(nmea));
    geographic->set_epsg(std::move(epsg));
    return *this;
}

Gps_handle Base_type_builder::add_gps()
{
    return Gps_handle(*this, *container_->add_gps());
}

// The entry has no metadata yet, so for_each_text_item passes over it until
// mutable_metadata().set_text_codec(...) marks it as text. Each entry gets its own copy of the
// stream indices, and an empty list leaves it with none.
Data_handle Base_type_builder::add_data_bytes(std::string bytes)
{
    auto* data = container_->add_data();
    data->set_buffer(std::move(bytes));
    data->mutable_streamindices()->Clear();
    for (const std::string& index : stream_indices_)
        data->add_streamindices(index);
    return Data_handle(*this, *data);
}

System_info_handle Base_type_builder::add_system_info()
{
    return System_info_handle(*this, *container_->add_systeminfo());
}

// Handles made earlier write straight into the container without taking the message's lock, so
// finish with them before calling this.
std::shared_ptr<msg::Base_type_safe_message> Base_type_builder::make_message()
{
    return make_base_type_safe_message(std::make_shared<msg::Base_type_safe>(take_container()));
}

std::unique_ptr<Message> Base_type_builder::make_output_message()
{
    // The container can be handed over once; after any earlier take the pointer is null, and this
    // refuses to build a message around nothing.
    if (!container_)
        throw Invalid_pointer();
    return std::make_unique<msg::Base_type_safe_message>(
        std::make_shared<msg::Base_type_safe>(take_container()));
}

std::shared_ptr<msg::Base_type_safe_message>
make_base_type_safe_message(std::shared_ptr<msg::Base_type_safe> base_type)
{
    return std::make_shared<msg::Base_type_safe_message>(std::move(base_type));
}

bool set_media_codec_tag(pbc::BaseType& base_type, std::int32_t tag, std::int32_t index)
{
    return ::keldo::pb::container::set_media_codec_tag_of_data(base_type, tag, index);
}

} // namespace keldo::cmp::builtin
