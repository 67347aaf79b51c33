// The row records of the fixed database model "1.0" (source, sensors,
// geographic and time coordinates), bound to its fixed statements by name.
// An empty optional binds NULL; unsigned values bind as signed 64-bit (see
// stored_integer).
#pragma once

#include <soci/soci.h>

#include <cstdint>
#include <optional>
#include <string>

namespace keldo::ext::soci
{

namespace Basetype_util
{
struct kld_basetype_entry
{
    std::string message_uuid;
    std::string sourceid;
};
} // namespace Basetype_util

namespace Sensor_util
{
struct kld_sensor_entry
{
    std::string uuid;
    std::string message_uuid;
    std::optional<std::string> name;
    std::optional<int> units;
    std::optional<int> structure;
    std::optional<int> datatype;
};

struct kld_sensor_dimension_entry
{
    std::string uuid;
    int idx = 0;
    int value = 0;
};

struct kld_sensor_meta_dimension_entry
{
    std::string uuid;
    int idx = 0;
    int value = 0;
};

struct kld_sensor_meta_data_entry
{
    std::string uuid;
    int idx = 0;
    std::string metadata;
};

struct kld_sensor_data_entry
{
    std::string uuid;
    int idx = 0;
    std::optional<std::string> strvalue;
    std::optional<int> intvalue;
    std::optional<double> doublevalue;
    std::optional<double> floatvalue;
    std::optional<long long> longvalue;
    std::optional<std::uint32_t> unsignedintvalue;
    std::optional<std::uint64_t> unsignedlongvalue;
    std::optional<std::string> metadata;
};
} // namespace Sensor_util

namespace Time_util
{
struct kld_time_entry
{
    std::string uuid;
    std::string message_uuid;
    int source = 0;
    std::uint64_t stamp = 0;
    int format = 0;
    std::optional<std::uint64_t> cyclelength;
};
} // namespace Time_util

namespace Geographic_util
{
struct kld_geographic_entry
{
    std::string uuid;
    std::string message_uuid;
    std::optional<double> x;
    std::optional<double> y;
    std::optional<double> z;
    std::optional<double> roll;
    std::optional<double> pitch;
    std::optional<double> yaw;
    std::optional<std::string> nmea;
    std::optional<std::string> epsg;
};
} // namespace Geographic_util

} // namespace keldo::ext::soci

namespace soci
{

// Each sets every member as the named value of its name and, after an
// execution, reads back every named value that is not NULL.
#define KELDO_SOCI_RECORD(record)                                                                            \
    template <> struct type_conversion<record>                                                               \
    {                                                                                                        \
        typedef values base_type;                                                                            \
        static void from_base(const values& v, indicator ind, record& entry);                                \
        static void to_base(const record& entry, values& v, indicator& ind);                                 \
    };
KELDO_SOCI_RECORD(keldo::ext::soci::Basetype_util::kld_basetype_entry)
KELDO_SOCI_RECORD(keldo::ext::soci::Sensor_util::kld_sensor_entry)
KELDO_SOCI_RECORD(keldo::ext::soci::Sensor_util::kld_sensor_dimension_entry)
KELDO_SOCI_RECORD(keldo::ext::soci::Sensor_util::kld_sensor_meta_dimension_entry)
KELDO_SOCI_RECORD(keldo::ext::soci::Sensor_util::kld_sensor_meta_data_entry)
KELDO_SOCI_RECORD(keldo::ext::soci::Sensor_util::kld_sensor_data_entry)
KELDO_SOCI_RECORD(keldo::ext::soci::Time_util::kld_time_entry)
KELDO_SOCI_RECORD(keldo::ext::soci::Geographic_util::kld_geographic_entry)
#undef KELDO_SOCI_RECORD

} // namespace soci
