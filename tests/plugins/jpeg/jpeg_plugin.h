// One JPEG plugin component, initialized and started as the engine does it,
// every output recorded; and the log lines it writes with their multiplicity.
#pragma once

#include "keldo/cmp/msg/base_type_message.h"
#include "keldo/pb/container/v1/BaseType.pb.h"

#include "support/captured_log.h"
#include "support/component/started_plugin.h"

#include <memory>
#include <regex>
#include <string>
#include <utility>
#include <vector>

namespace keldo::test
{

// Every component gets the name "under_test", which the tests then look for in log lines and
// source ids.
struct Jpeg_plugin : Started_plugin
{
    explicit Jpeg_plugin(const std::string& name, const Property_settings& values = {})
        : Started_plugin(name, "under_test", values)
    {
    }
};

struct Logged_line
{
    std::string severity;
    // The number before the x in the line's fifth field.
    unsigned multiplicity;
    std::string text;
};

// Parses the captured lines; those of another shape are dropped, not reported.
inline std::vector<Logged_line> logged_lines(const Captured_log& log)
{
    // "[1] [a] [b] [Error] [3x] text" gives severity "Error", multiplicity 3 and the text.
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

// Copies the container out, so the caller holds nothing of the read access afterwards. The cast is
// unchecked: pass only container messages.
inline std::shared_ptr<keldo::pb::container::v1::BaseType>
container_copy(const cmp::Component::Input_message& message)
{
    return std::make_shared<keldo::pb::container::v1::BaseType>(
        *std::static_pointer_cast<const cmp::msg::Base_type_safe_message>(message)
             ->get_base_type_safe()
             ->read());
}

} // namespace keldo::test
