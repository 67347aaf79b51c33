// The selection of the selectors: which of their numbered data pipes are
// connected in the running pipeline, which one is selected, and how control
// messages (PTZ buttons, a sensor value's sign, a direct pipe number) move it.
#pragma once

#include "keldo/cmp/component_context.h"
#include "keldo/pb/container/v1/BaseType.pb.h"

#include <atomic>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace keldo::cmp::plg::basic
{

// Pipe number (1 to 6) to pipe key, ascending.
using Numbered_pipes = std::map<std::uint32_t, std::string>;

enum class Pipe_direction
{
    input,
    output
};

class Connected_pipe_selection
{
  public:
    // Rebuilds the connected pipes from the context's connection information
    // and selects the lowest. "data input" or "data output" names the pipes
    // in the warnings for none or one connected pipe; the missing connection
    // information is logged as the context reports it.
    void scan(const Component_context& context, const std::string& instance_id, const Numbered_pipes& table,
              Pipe_direction direction, const std::string& log_name);

    // The keys of the connected pipes in ascending number.
    std::vector<std::string> connected_keys() const;
    // The selected key; none with no connected pipe.
    std::optional<std::string> current_key() const;

    // Both wrap around and do nothing without connected pipes.
    void select_next();
    void select_previous();
    // Selects the connected pipe of the key; false when none has it.
    bool select_key(const std::string& key);
    // Selects the connected pipe of the number; false when none has it.
    bool select_number(std::uint32_t number);

    // Applies a control message: every PTZ "NEXT" / "PREVIOUS" button, then
    // the first sensor's DOUBLE value at the element index and its first
    // IntValue as a direct pipe number. An index of 2^31 or more or a
    // negative number throws keldo::Bad_cast_to; what came before stays
    // applied. An unconnected number is logged at Error with the pattern,
    // whose one "%s" takes the number.
    void apply_control(const keldo::pb::container::v1::BaseType& control, std::uint32_t element_index,
                       const char* invalid_number_pattern, const std::string& log_name);

  private:
    void move(int step);

    // Written only by scan, before the pipeline runs.
    std::vector<std::pair<std::uint32_t, std::string>> connected_;
    // The position in connected_, or -1: one atomic position shared by the
    // data path and the RPC path, so neither sees a half-made move.
    std::atomic<int> current_{-1};
};

} // namespace keldo::cmp::plg::basic
