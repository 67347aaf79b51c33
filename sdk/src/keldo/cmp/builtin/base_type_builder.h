// Composes the BaseType container of a new message: the container with its
// Time coordinate, and handles through which sensors, data entries, codec
// metadata and system information are appended with their type tags set.
#pragma once

#include "keldo/cmp/msg/base_type_message.h"
#include "keldo/pb/container/media_message_builder.h"
#include "keldo/pb/container/time_coordinate.h"
#include "keldo/pb/container/v1/BaseType.pb.h"
#include "keldo/pb/container/v1/coordinates/Time.pb.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace keldo::cmp::builtin
{

// The container schemas.
namespace pbc = keldo::pb::container::v1;

class Base_type_builder;

// Handles point into the builder's container and stay valid while it lives;
// they are copied freely and each setter returns the handle.
class Sensor_handle
{
  public:
    Sensor_handle(Base_type_builder& builder, pbc::sensors::Sensor& sensor)
        : builder_(&builder), sensor_(&sensor)
    {
    }

    // Every value setter appends one value and sets the sensor's data type to it.
    Sensor_handle add_string_value(std::string value) const;
    Sensor_handle add_int_value(std::int32_t value) const;
    Sensor_handle add_double_value(double value) const;
    Sensor_handle add_float_value(float value) const;
    Sensor_handle add_long_value(std::int64_t value) const;
    Sensor_handle add_unsigned_int_value(std::uint32_t value) const;
    Sensor_handle add_unsigned_long_value(std::uint64_t value) const;

    Sensor_handle add_dimension(std::int32_t dimension) const;
    Sensor_handle set_name(std::string name) const;
    Sensor_handle set_structure(pbc::sensors::Sensor::StructureType structure) const;
    Sensor_handle set_unit(pbc::units::Unit::UnitType unit) const;

    pbc::sensors::Sensor& sensor() const { return *sensor_; }
    Base_type_builder& builder() const { return *builder_; }

  private:
    Base_type_builder* builder_;
    pbc::sensors::Sensor* sensor_;
};

class Codec_handle
{
  public:
    Codec_handle(Base_type_builder& builder, pbc::data::Codec& codec) : builder_(&builder), codec_(&codec) {}

    pbc::data::Codec& codec() const { return *codec_; }
    Base_type_builder& builder() const { return *builder_; }

  private:
    Base_type_builder* builder_;
    pbc::data::Codec* codec_;
};

class Metadata_handle
{
  public:
    Metadata_handle(Base_type_builder& builder, pbc::data::Metadata& metadata)
        : builder_(&builder), metadata_(&metadata)
    {
    }

    // The metadata's codec, created when absent.
    Codec_handle mutable_codec() const;
    // The codec as a text of the encoding.
    Codec_handle set_text_codec(pbc::data::Codec::TextEncodingType encoding) const;
    // The TimeBase as the fraction numerator / denominator.
    Metadata_handle set_time_base(std::uint32_t numerator, std::uint32_t denominator) const;
    // The FrameRate in frames per second.
    Metadata_handle frame_rate(double rate) const;
    // The codec's Properties; new ones (and the codec, when absent) are of
    // type MEDIA.
    pbc::data::CodecProperties& media_properties() const;
    // The codec as MEDIA VIDEO with its media and video properties.
    ::keldo::pb::container::Video_codec_builder video() const;

    pbc::data::Metadata& metadata() const { return *metadata_; }

  private:
    Base_type_builder* builder_;
    pbc::data::Metadata* metadata_;
};

class Data_handle
{
  public:
    Data_handle(Base_type_builder& builder, pbc::data::Data& data) : builder_(&builder), data_(&data) {}

    // The entry's metadata, created when absent.
    Metadata_handle mutable_metadata() const;
    Data_handle set_data_id(std::string data_id) const;
    // The media data id "3-<codec>-<pixel format>-<width>-<height>"; a width
    // or height beyond the signed 32-bit range throws keldo::Bad_cast_to.
    Data_handle data_id(std::int32_t codec_id, std::int32_t pixel_format, std::uint32_t width,
                        std::uint32_t height) const;
    // A Time coordinate (type 101) of the entry, with the flag and the stamp,
    // source and format.
    Data_handle add_time_coordinate(std::uint64_t stamp, pbc::coordinates::Time::TimeSource source,
                                    pbc::coordinates::Time::TimeFormat format, bool system_coordinate) const;

    pbc::data::Data& data() const { return *data_; }

  private:
    Base_type_builder* builder_;
    pbc::data::Data* data_;
};

class System_info_handle
{
  public:
    System_info_handle(Base_type_builder& builder, pbc::systeminfo::BaseSystemInfo& info)
        : builder_(&builder), info_(&info)
    {
    }

    System_info_handle add_cpu_info(std::string label, double percentage) const;
    System_info_handle set_cpu_usage(float usage) const;
    // Byte counts.
    System_info_handle add_space_info(std::string path, std::uint64_t capacity, std::uint64_t available,
                                      std::uint64_t free) const;

    pbc::systeminfo::BaseSystemInfo& info() const { return *info_; }

  private:
    Base_type_builder* builder_;
    pbc::systeminfo::BaseSystemInfo* info_;
};

class Gps_handle
{
  public:
    Gps_handle(Base_type_builder& builder, pbc::gps::Gps& gps) : builder_(&builder), gps_(&gps) {}

    // Appends one satellite to the entry's almanac, created when absent.
    Gps_handle add_satellite(double snr, std::uint32_t prn, double elevation, double azimuth) const;

    pbc::gps::Gps& gps() const { return *gps_; }

  private:
    Base_type_builder* builder_;
    pbc::gps::Gps* gps_;
};

class Base_type_builder
{
  public:
    // The stream indices that every added data entry gets: one text, or a
    // list (which may be empty). The container starts with a Time coordinate
    // of the moment the builder is made.
    explicit Base_type_builder(std::string stream_index);
    explicit Base_type_builder(std::vector<std::string> stream_indices);
    // The same into the given empty container (one of a Frame_buffer_pool,
    // say); a null one throws keldo::Invalid_pointer.
    Base_type_builder(std::string stream_index, std::shared_ptr<pbc::BaseType> container);

    Base_type_builder(const Base_type_builder&) = delete;
    Base_type_builder& operator=(const Base_type_builder&) = delete;

    Base_type_builder& set_source_id(std::string source_id);
    // A Time coordinate (type 101) with the stamp, source and format.
    Base_type_builder& add_time_coordinate(std::uint64_t stamp, pbc::coordinates::Time::TimeSource source,
                                           pbc::coordinates::Time::TimeFormat format);
    Sensor_handle add_sensor();
    // A sensor of the name and unit with the values as doubles, in order:
    // SCALAR for one value, VECTOR otherwise, and one dimension, the number
    // of values. More than 2^31 - 1 values throw keldo::Bad_cast_to.
    Sensor_handle add_double_sensor(std::string name, const std::vector<double>& values,
                                    pbc::units::Unit::UnitType unit);
    // A Geographic coordinate (type 100) with the flag and, in its Geographic
    // extension, the NMEA and EPSG texts alone.
    Base_type_builder& add_geographic_coordinate(bool system_coordinate, std::string nmea, std::string epsg);
    Gps_handle add_gps();
    // The bytes become the entry's buffer; the entry gets the stream indices.
    Data_handle add_data_bytes(std::string bytes);
    System_info_handle add_system_info();

    // Microseconds since 1970 UTC when the builder was made.
    std::uint64_t time_stamp() const { return time_stamp_; }
    // Null once taken.
    const std::shared_ptr<pbc::BaseType>& container() const { return container_; }

    // Hands the container over; the builder no longer owns it.
    std::shared_ptr<pbc::BaseType> take_container() { return std::move(container_); }
    // Hands the container over as a new message behind a reader/writer lock;
    // taken before throws keldo::Invalid_pointer.
    std::shared_ptr<msg::Base_type_safe_message> make_message();
    // The same as a message that a component sends.
    std::unique_ptr<Message> make_output_message();

  private:
    std::shared_ptr<pbc::BaseType> container_;
    std::uint64_t time_stamp_;
    std::vector<std::string> stream_indices_;
};

// The current UTC time in whole microseconds since 1970-01-01; a clock before
// 1970 throws keldo::Bad_cast_to.
using ::keldo::pb::container::now_microseconds_since_epoch;

std::shared_ptr<msg::Base_type_safe_message>
make_base_type_safe_message(std::shared_ptr<msg::Base_type_safe> base_type);

// Writes the codec tag into the media codec properties of the data entry at
// the index; false, with nothing changed, when the index addresses no entry
// or the entry has no media codec description with media properties.
bool set_media_codec_tag(pbc::BaseType& base_type, std::int32_t tag, std::int32_t index);

// Calls read(const std::string&) with the bytes of every text data item of
// the container (a Buffer whose codec is TEXT, whatever its encoding), in
// order.
template <typename Read> void for_each_text_item(const pbc::BaseType& container, Read&& read)
{
    for (const auto& data : container.data())
        if (data.has_buffer() && data.has_metadata() && data.metadata().has_codec() &&
            data.metadata().codec().majortype() == pbc::data::Codec::TEXT)
            read(data.buffer());
}

} // namespace keldo::cmp::builtin
