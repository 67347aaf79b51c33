// The core components extension loaded from its build folder once per test
// program, components made by its factory with an instance id, and messages
// of sensors to feed them.
#pragma once

#include "keldo/cmp/builtin/base_type_builder.h"
#include "keldo/cmp/component.h"

#include "support/component/extension_factory.h"
#include "support/component/running_component.h"

#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <variant>
#include <vector>

namespace keldo::test::core
{

namespace pbc = keldo::pb::container::v1;

inline keldo::xtn::Extension& core_extension()
{
    return loaded_extension(KELDO_TEST_EXTENSION_DIR);
}

inline keldo::xtn::cap::cmp::Extension_component_factory& core_factory()
{
    return extension_component_factory(KELDO_TEST_EXTENSION_DIR);
}

// One sensor of a test message: its name (none: no Name field) and first value.
struct Sensor_spec
{
    std::optional<std::string> name;
    std::variant<double, std::int32_t, std::uint64_t, std::string> value;
};

inline std::shared_ptr<const cmp::Message> sensor_message(const std::vector<Sensor_spec>& sensors)
{
    cmp::builtin::Base_type_builder builder{std::string()};
    builder.set_source_id("upstream");
    for (const auto& spec : sensors)
    {
        auto sensor = builder.add_sensor().set_structure(pbc::sensors::Sensor::SCALAR);
        if (spec.name)
            sensor.set_name(*spec.name);
        std::visit(
            [&](const auto& v)
            {
                using T = std::decay_t<decltype(v)>;
                if constexpr (std::is_same_v<T, double>)
                    sensor.add_double_value(v);
                else if constexpr (std::is_same_v<T, std::int32_t>)
                    sensor.add_int_value(v);
                else if constexpr (std::is_same_v<T, std::uint64_t>)
                    sensor.add_unsigned_long_value(v);
                else
                    sensor.add_string_value(v);
            },
            spec.value);
    }
    return builder.make_message();
}

// A component of the core extension, running (see support/component/running_component.h).
class Running_component : public test::Running_component
{
  public:
    Running_component(const std::string& type,
                      const std::vector<std::pair<std::string, cmp::Property_value>>& values,
                      const cmp::Property_id_to_value_map* stored = nullptr)
        : test::Running_component(core_factory(), type, values, stored)
    {
    }
};

} // namespace keldo::test::core
