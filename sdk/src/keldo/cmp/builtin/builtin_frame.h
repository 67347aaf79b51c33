// What the components compiled into the service have in common: refusing
// stored property values, adding the properties of shared definitions, the
// once-per-start log line, and building pipe tables.
#pragma once

#include "keldo/cmp/builtin/base_type_builder.h"
#include "keldo/cmp/component.h"
#include "keldo/cmp/component_info.h"
#include "keldo/cmp/prop/property_definition_record.h"
#include "keldo/cmp/property_id_to_value_map.h"
#include "keldo/log/logger.h"

#include <boost/core/demangle.hpp>

#include <atomic>
#include <cstdint>
#include <exception>
#include <functional>
#include <string>
#include <typeinfo>
#include <vector>

namespace keldo::cmp::builtin
{

// These components take their property values through their container after
// construction: given stored values, the constructor throws
// Component_construction_from_properties_not_supported.
inline void refuse_stored_values(const Property_id_to_value_map* values, const Component_info& info)
{
    if (values)
        throw_construction_from_properties_not_supported(info);
}

// The change event of an exclusive access that sets a property for an RPC client.
constexpr Component_change_event rpc_property_set_event = static_cast<Component_change_event>(3);

// A property group's type as log lines name it: "class " and the qualified
// name ("class keldo::cmp::prop::Network_url").
std::string property_group_type_name(const std::string& qualified_name);
template <typename Tag> std::string property_group_type_name()
{
    return property_group_type_name(boost::core::demangle(typeid(Tag).name()));
}

// Runs add, which adds the properties of one group to a component. A group
// that cannot add them is logged at Error as "Could not create properties for
// '<type name of the group>': <exception text>" (after "<log prefix>: " when
// one is given),
// and construction goes on with the next group, so that the component is
// still built.
void add_named_property_group(const std::string& qualified_name, const std::function<void()>& add,
                              const std::string& log_prefix = {});

// The same, named after the tag.
template <typename Tag, typename Add> void add_property_group_by(Add&& add)
{
    add_named_property_group(boost::core::demangle(typeid(Tag).name()), std::forward<Add>(add));
}

// Runs read, which takes one group's stored values into the group. A group
// that cannot read them is logged at Error as "Could not get property values
// for '<type name of the group>': <exception text>" (after "<log prefix>: "
// when one is given), keeps what it held before (its default), and
// construction goes on with the next group.
void read_named_property_group(const std::string& qualified_name, const std::function<void()>& read,
                               const std::string& log_prefix = {});

// The same, named after the tag.
template <typename Tag, typename Read> void read_property_group_by(Read&& read)
{
    read_named_property_group(boost::core::demangle(typeid(Tag).name()), std::forward<Read>(read));
}

// Reads the record's stored value, guarded as above.
template <typename Tag, typename T>
void read_stored_property_group(prop::Property_definition_record<T>& record,
                                const Property_id_to_value_map& values)
{
    read_property_group_by<Tag>([&] { record.read_stored_value(values); });
}

// Adds the record's property to the component, guarded as above.
template <typename T>
void add_property_group(Property_owner& owner, const prop::Property_definition_record<T>& record,
                        const std::string& qualified_name, const std::string& log_prefix = {})
{
    add_named_property_group(
        qualified_name,
        [&]
        {
            if (auto property = record.create_property())
                owner.add_property(record.id(), std::move(property));
        },
        log_prefix);
}
template <typename Tag, typename T>
void add_property_group(Property_owner& owner, const prop::Property_definition_record<T>& record)
{
    add_property_group(owner, record, boost::core::demangle(typeid(Tag).name()));
}

// Whether the once-per-start log line of an instance is still due; safe
// under the shared processing lock.
class First_time_flag
{
  public:
    // True for the first call since construction or the last clear.
    bool take() { return !done_.exchange(true); }
    void clear() { done_ = false; }

  private:
    std::atomic<bool> done_{false};
};

// Logs the text, whose one "%s" takes the instance id, at Debug.
void log_first_time(const char* text, const std::string& instance_id);

// A checked conversion of an index: 2^31 or more throws keldo::Bad_cast_to.
std::int32_t to_int32(std::uint32_t value);

// The first sensor of the container when it states its data type, else null.
const pbc::sensors::Sensor* first_typed_sensor(const pbc::BaseType& base_type);

// Whether the value at the index of the list that the sensor's data type
// names is not zero (NaN is not zero). Text and unknown data types have no
// such value; for the others an index of 2^31 or more throws
// keldo::Bad_cast_to, and an index beyond the list has no value.
bool numeric_value_is_non_zero(const pbc::sensors::Sensor& sensor, std::uint32_t index);

// A copy of the container of a "base_type_safe" message, taken under its
// shared lock; another message class throws keldo::Bad_down_cast.
std::shared_ptr<pbc::BaseType> copy_container(const Component::Input_message& message);

struct Pipe_declaration
{
    std::string key;
    std::vector<std::string> message_types;
    Message_text display_name;
    Message_text description;
};

// A type list that is not a valid set throws Bad_message_type_set.
Component_pipes make_pipes(const std::vector<Pipe_declaration>& declarations);

} // namespace keldo::cmp::builtin
