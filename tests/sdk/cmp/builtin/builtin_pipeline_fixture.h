// Engines of builtin components built from pipeline texts, and what their
// tests read back from them.
#pragma once

#include "../../sch/engine_fixture.h"

#include "keldo/cmp/builtin/builtin_catalog.h"
#include "keldo/cmp/msg/base_type_message.h"
#include "keldo/pb/container/v1/BaseType.pb.h"

#include <memory>
#include <string>

namespace keldo::test
{

inline std::shared_ptr<sch::Scheduler_engine> build_builtin_engine(const std::string& text)
{
    cmp::builtin::register_builtin_components(*register_pipeline_components());
    return build_engine(text);
}

// The component of that name in the engine, or null.
inline std::shared_ptr<cmp::Component> any_component(sch::Scheduler_engine& engine, const std::string& name)
{
    const auto index = engine.data().component_index(name);
    return index ? engine.data().component(*index) : nullptr;
}

inline pb::container::v1::BaseType container_of(const cmp::Component::Input_message& message)
{
    const auto safe = cmp::message_cast<cmp::msg::Base_type_safe_message>(message);
    return *safe->get_base_type_safe()->read();
}

} // namespace keldo::test
