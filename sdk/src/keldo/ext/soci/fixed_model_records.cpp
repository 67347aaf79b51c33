/*
 * Teaches SOCI to bind and fetch the fixed table records as whole structures. One macro list per
 * record names its members, and KELDO_SOCI_RECORD expands that list twice: with put to fill the
 * values of a statement, and with take to read a row back. Overload resolution on the member's
 * type picks the matching put or take, so the lists carry no types.
 */
#include "keldo/ext/soci/fixed_model_records.h"

#include "keldo/ext/soci/session.h"

namespace soci
{

namespace
{

namespace ks = keldo::ext::soci;

// Plain members.
template <typename T> void put(values& v, const std::string& name, const T& value)
{
    v.set(name, value);
}
// Preferred over the template for an exact std::uint64_t, so these members travel in the signed
// form that stored_integer gives and take reads back as long long.
void put(values& v, const std::string& name, std::uint64_t value)
{
    v.set(name, ks::stored_integer(value));
}
// Optional members: the exchange type stays the same when the value is
// absent, so that a prepared statement binds the name again.
template <typename T> void put(values& v, const std::string& name, const std::optional<T>& value)
{
    // The T{} is only a placeholder that fixes the type; i_null makes the database store NULL.
    v.set(name, value ? *value : T{}, value ? i_ok : i_null);
}
inline void put(values& v, const std::string& name, const std::optional<std::uint64_t>& value)
{
    v.set(name, value ? ks::stored_integer(*value) : 0LL, value ? i_ok : i_null);
}
inline void put(values& v, const std::string& name, const std::optional<std::uint32_t>& value)
{
    // Widened to long long, which holds the full unsigned range: 4294967295 stays positive.
    v.set(name, value ? static_cast<long long>(*value) : 0LL, value ? i_ok : i_null);
}

// A NULL column leaves the member untouched, so whatever the entry held before the fetch remains.
// This goes for the other overloads too.
template <typename T> void take(const values& v, const std::string& name, T& member)
{
    if (v.get_indicator(name) != i_null)
        member = v.get<T>(name);
}
void take(const values& v, const std::string& name, std::uint64_t& member)
{
    if (v.get_indicator(name) != i_null)
        member = ks::stored_unsigned(v.get<long long>(name));
}
// More specialised than the template above, so optional members come here and the value is fetched
// as T, not as std::optional<T>.
template <typename T> void take(const values& v, const std::string& name, std::optional<T>& member)
{
    if (v.get_indicator(name) != i_null)
        member = v.get<T>(name);
}
void take(const values& v, const std::string& name, std::optional<std::uint64_t>& member)
{
    if (v.get_indicator(name) != i_null)
        member = ks::stored_unsigned(v.get<long long>(name));
}
void take(const values& v, const std::string& name, std::optional<std::uint32_t>& member)
{
    // Reverses the widening in put; values written from a 32-bit member come back unchanged.
    if (v.get_indicator(name) != i_null)
        member = static_cast<std::uint32_t>(v.get<long long>(name));
}

} // namespace

// The member's name also becomes the SQL name: for idx this expands to put(v, "idx", entry.idx).
// Renaming a member therefore changes the name that statements and result columns must use.
#define KELDO_MEMBER_TO(member) put(v, #member, entry.member);
#define KELDO_MEMBER_FROM(member) take(v, #member, entry.member);
// MEMBERS is itself a macro that applies its argument to each member, so both directions always
// cover the same members. The whole-row indicator is ignored when reading and set to i_ok when
// writing; NULL is tracked per column.
#define KELDO_SOCI_RECORD(record, MEMBERS)                                                                   \
    void type_conversion<record>::from_base(const values& v, indicator, record& entry)                       \
    {                                                                                                        \
        MEMBERS(KELDO_MEMBER_FROM)                                                                           \
    }                                                                                                        \
    void type_conversion<record>::to_base(const record& entry, values& v, indicator& ind)                    \
    {                                                                                                        \
        MEMBERS(KELDO_MEMBER_TO)                                                                             \
        ind = i_ok;                                                                                          \
    }

// A member missing from its list is neither written nor read, and the compiler does not report it.
// A name that the structure lacks fails to compile.
#define KELDO_BASETYPE(M) M(message_uuid) M(sourceid)
#define KELDO_SENSOR(M) M(uuid) M(message_uuid) M(name) M(units) M(structure) M(datatype)
// Serves both the dimension and the meta dimension entries, so a change here affects both records.
#define KELDO_DIMENSION(M) M(uuid) M(idx) M(value)
#define KELDO_META_DATA(M) M(uuid) M(idx) M(metadata)
#define KELDO_DATA(M)                                                                                        \
    M(uuid)                                                                                                  \
    M(idx)                                                                                                   \
    M(strvalue) M(intvalue) M(doublevalue) M(floatvalue) M(longvalue) M(unsignedintvalue)                    \
        M(unsignedlongvalue) M(metadata)
#define KELDO_TIME(M) M(uuid) M(message_uuid) M(source) M(stamp) M(format) M(cyclelength)
#define KELDO_GEOGRAPHIC(M) M(uuid) M(message_uuid) M(x) M(y) M(z) M(roll) M(pitch) M(yaw) M(nmea) M(epsg)

// Each line defines from_base and to_base for one record, so a new record needs a member list
// above and a line here.
KELDO_SOCI_RECORD(ks::Basetype_util::kld_basetype_entry, KELDO_BASETYPE)
KELDO_SOCI_RECORD(ks::Sensor_util::kld_sensor_entry, KELDO_SENSOR)
KELDO_SOCI_RECORD(ks::Sensor_util::kld_sensor_dimension_entry, KELDO_DIMENSION)
KELDO_SOCI_RECORD(ks::Sensor_util::kld_sensor_meta_dimension_entry, KELDO_DIMENSION)
KELDO_SOCI_RECORD(ks::Sensor_util::kld_sensor_meta_data_entry, KELDO_META_DATA)
KELDO_SOCI_RECORD(ks::Sensor_util::kld_sensor_data_entry, KELDO_DATA)
KELDO_SOCI_RECORD(ks::Time_util::kld_time_entry, KELDO_TIME)
KELDO_SOCI_RECORD(ks::Geographic_util::kld_geographic_entry, KELDO_GEOGRAPHIC)

} // namespace soci
