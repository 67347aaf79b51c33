// One JPEG plugin component, initialized and started as the engine does it,
// every output recorded; and the log lines it writes with their multiplicity.
#pragma once

#include "keldo/cmp/component_context.h"
#include "keldo/cmp/msg/base_type_message.h"
#include "keldo/pb/container/v1/BaseType.pb.h"

#include "support/captured_log.h"
#include "support/component_outputs.h"
#include "support/plugin_components.h"

#include <memory>
#include <regex>
#include <string>
#include <utility>
#include <vector>

namespace keldo::test
{

class Jpeg_plugin
{
  public:
    Jpeg_plugin(const std::string& name,
                const std::vector<std::pair<std::string, cmp::Property_value>>& values = {})
        : component(create_plugin(name, "under_test"))
    {
        for (const auto& [id, value] : values)
            set_value(*component, id, value);
        outputs = std::make_unique<Component_outputs>(*component);
        initialized = component->initialize_component(cmp::Component_context());
        started = initialized && component->start_component();
    }
    ~Jpeg_plugin() { component->stop_component(); }

    bool receive(const std::shared_ptr<const cmp::Message>& message, const std::string& pipe = "input")
    {
        return component->receive(pipe, message, cmp::Delivery_record{"upstream"});
    }

    std::shared_ptr<cmp::Component> component;
    std::unique_ptr<Component_outputs> outputs;
    bool initialized = false;
    bool started = false;
};

struct Logged_line
{
    std::string severity;
    unsigned multiplicity;
    std::string text;
};

inline std::vector<Logged_line> logged_lines(const Captured_log& log)
{
    static const std::regex format(R"(^\[\d+\] \[[^\]]+\] \[[^\]]+\] \[(\w+)\] \[(\d+)x\] (.*)$)");
    std::vector<Logged_line> lines;
    for (const auto& line : log.lines())
    {
        std::smatch m;
        if (std::regex_match(line, m, format))
            lines.push_back({m[1], static_cast<unsigned>(std::stoul(m[2])), m[3]});
    }
    return lines;
}

inline std::shared_ptr<keldo::pb::container::v1::BaseType>
container_copy(const cmp::Component::Input_message& message)
{
    return std::make_shared<keldo::pb::container::v1::BaseType>(
        *std::static_pointer_cast<const cmp::msg::Base_type_safe_message>(message)
             ->get_base_type_safe()
             ->read());
}

} // namespace keldo::test
