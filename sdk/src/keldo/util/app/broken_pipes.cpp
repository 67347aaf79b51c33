#include "keldo/util/app/broken_pipes.h"

#include <csignal>

namespace keldo::util::app
{

void ignore_broken_pipes()
{
    std::signal(SIGPIPE, SIG_IGN);
}

} // namespace keldo::util::app
