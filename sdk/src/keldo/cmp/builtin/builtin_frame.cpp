#include "keldo/cmp/builtin/builtin_frame.h"

#include "keldo/exception.h"

#include <limits>

namespace keldo::cmp::builtin
{

void log_first_time(const char* text, const std::string& instance_id)
{
    KELDO_LOG(Debug, format(text, instance_id));
}

std::int32_t to_int32(std::uint32_t value)
{
    if (value > static_cast<std::uint32_t>(std::numeric_limits<std::int32_t>::max()))
        throw Bad_cast_to();
    return static_cast<std::int32_t>(value);
}

Component_pipes make_pipes(const std::vector<Pipe_declaration>& declarations)
{
    Component_pipes pipes;
    for (const Pipe_declaration& d : declarations)
        pipes.emplace(d.key,
                      Component_pipe(Message_type_set(d.message_types), d.display_name, d.description));
    return pipes;
}

} // namespace keldo::cmp::builtin
