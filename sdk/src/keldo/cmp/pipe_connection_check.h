// What a component checks of its neighbours when it initializes: the
// engine's connection information from its context, and the components on
// one of its pipes, their number and their types. Failures are logged under
// the component's log name.
#pragma once

#include "keldo/cmp/component_context.h"
#include "keldo/cmp/component_info.h"
#include "keldo/cmp/connection_information.h"
#include "keldo/interval.h"

#include <cstdint>

#include <cstddef>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace keldo::cmp
{

using Connected_components = std::vector<std::shared_ptr<Component>>;

struct Connection_count_range
{
    std::optional<std::size_t> minimum;
    std::optional<std::size_t> maximum;
};

// The context entry "connection_information"; none when it is missing, which
// is logged at Error ("Unable to access scheduler engine.") when report is set.
std::shared_ptr<const Connection_information>
connection_information(const Component_context& context, const std::string& log_name, bool report);

// The components on the input pipe, or none after an Error line when one of
// them has a type outside the set or their count lies outside the range.
// With log set the count is also reported (Info for none, Debug otherwise).
std::optional<Connected_components> check_input_pipe_connections(
    const Connection_information& connections, const std::string& instance_id, const Component_info& info,
    const std::string& input_pipe, const Connection_count_range& range,
    const std::optional<std::set<std::string>>& allowed_types, const std::string& log_name, bool log = true);

// The same for the components that an output pipe feeds.
std::optional<Connected_components> check_output_pipe_connections(
    const Connection_information& connections, const std::string& instance_id, const Component_info& info,
    const std::string& output_pipe, const Connection_count_range& range,
    const std::optional<std::set<std::string>>& allowed_types, const std::string& log_name, bool log = true);

// The count as an interval whose bounds may be open; an open-ended count is
// the largest value, closed. The count is checked before the types; a count
// outside the interval is reported with both bounds, which must be closed
// for that ("Infimum is no minimum.", "Supremum is no maximum.",
// keldo::Interval_exception).
using Connection_count_interval = keldo::Interval<std::uint64_t>;
std::optional<Connected_components> check_input_pipe_connections(
    const Connection_information& connections, const std::string& instance_id, const Component_info& info,
    const std::string& input_pipe, const Connection_count_interval& range,
    const std::optional<std::set<std::string>>& allowed_types, const std::string& log_name);
std::optional<Connected_components> check_output_pipe_connections(
    const Connection_information& connections, const std::string& instance_id, const Component_info& info,
    const std::string& output_pipe, const Connection_count_interval& range,
    const std::optional<std::set<std::string>>& allowed_types, const std::string& log_name);
// The first component of a checked output pipe (a Debug line names it when
// there are more), or null.
std::shared_ptr<Component> single_output_pipe_component(
    const Connection_information& connections, const std::string& instance_id, const Component_info& info,
    const std::string& output_pipe, const Connection_count_interval& range,
    const std::optional<std::set<std::string>>& allowed_types, const std::string& log_name);

// Whether anything is connected to the input pipe.
bool has_input_connection(const Connection_information& connections, const std::string& instance_id,
                          const std::string& input_pipe);

} // namespace keldo::cmp
