/*
 * Pairs the component types compiled into the service with factories and hands the pairs to a
 * component manager. The template makes one pair from a type's static description and its
 * constructor, the list asks for one pair per type, and registration walks the list in its order.
 * No component is constructed along the way: a factory does that only when it is called later.
 */
#include "keldo/cmp/builtin/builtin_catalog.h"

#include "keldo/cmp/builtin/clock_component.h"
#include "keldo/cmp/builtin/constant_ascii.h"
#include "keldo/cmp/builtin/constant_value.h"
#include "keldo/cmp/builtin/coordinate_combiner_component.h"
#include "keldo/cmp/builtin/disk_cleaner_component.h"
#include "keldo/cmp/builtin/fourcc_setter.h"
#include "keldo/cmp/builtin/gate_component.h"
#include "keldo/cmp/builtin/inverter_component.h"
#include "keldo/cmp/builtin/matrix_filter_component.h"
#include "keldo/cmp/builtin/message_queue_component.h"
#include "keldo/cmp/builtin/not_component.h"
#include "keldo/cmp/builtin/numerical_binary_operator_component.h"
#include "keldo/cmp/builtin/numerical_unary_operator_component.h"
#include "keldo/cmp/builtin/ptz_button_mapper.h"
#include "keldo/cmp/builtin/ptz_button_sensor.h"
#include "keldo/cmp/builtin/real_to_logical_component.h"
#include "keldo/cmp/builtin/selector_component.h"
#include "keldo/cmp/builtin/sensor_filter_component.h"
#include "keldo/cmp/builtin/signal_generator.h"
#include "keldo/cmp/builtin/source_id_renamer_component.h"
#include "keldo/cmp/builtin/source_marker.h"
#include "keldo/cmp/builtin/stream_desequencer_component.h"
#include "keldo/cmp/builtin/synchronization_component.h"
#include "keldo/cmp/builtin/system_status_grabber.h"
#include "keldo/cmp/builtin/timer_component.h"
#include "keldo/cmp/builtin/toggle_component.h"
#include "keldo/cmp/man/component_manager.h"

namespace keldo::cmp::builtin
{

namespace
{

// T must derive from Component and offer a static component_info() and a constructor that takes a
// Property_id_to_value_map pointer. A type that lacks one of these fails to compile through its
// line in the list below.
template <typename T> man::Registered_component entry()
{
    // The lambda captures nothing, so the factory depends on no object that could end before it.
    // The pointer is passed on unchanged: null builds the component with its defaults, while a
    // non-null one makes a constructor such as Clock_component's throw.
    return {T::component_info(), [](const Property_id_to_value_map* values) -> std::shared_ptr<Component> {
                return std::make_shared<T>(values);
            }};
}

} // namespace

std::vector<man::Registered_component> builtin_components()
{
    // A further type needs its header included above and one line here. The braces form an
    // initializer list whose elements are copied into the vector, so Registered_component has to
    // stay copyable.
    return {
        entry<Clock_component>(),
        entry<Constant_ascii>(),
        entry<Constant_value>(),
        entry<Coordinate_combiner_component>(),
        entry<Disk_cleaner_component>(),
        entry<Gate_component>(),
        entry<Inverter_component>(),
        entry<Matrix_filter_component>(),
        entry<Message_queue_component>(),
        entry<Not_component>(),
        entry<Numerical_binary_operator_component>(),
        entry<Numerical_unary_operator_component>(),
        entry<Ptz_button_mapper>(),
        entry<Ptz_button_sensor>(),
        entry<Real_to_logical_component>(),
        entry<Selector_component>(),
        entry<Sensor_filter_component>(),
        entry<Signal_generator>(),
        entry<Source_id_renamer_component>(),
        entry<Source_marker>(),
        entry<Stream_desequencer_component>(),
        entry<Synchronization_component>(),
        entry<System_status_grabber>(),
        entry<Timer_component>(),
        entry<Toggle_component>(),
        entry<Fourcc_setter>(),
    };
}

void register_builtin_components(man::Component_manager& manager)
{
    // The loop keeps the returned vector alive until it ends, and each element is visited once, so
    // its factory can be moved out.
    for (auto& component : builtin_components())
        manager.register_component(component.info, std::move(component.create));
}

} // namespace keldo::cmp::builtin
