// The SDK's smallest demonstration: the console log and the build it runs.
#include "keldo/build_info.h"
#include "keldo/log/console_sink.h"
#include "keldo/log/logger.h"

#include <iostream>

// Attaches a console sink with minimum Info before the first log call, then logs three messages:
// the Debug one is filtered out, the build line passes, and the runtime_error, built here but not
// thrown, goes out as a Warning.
int main()
{
    keldo::log::add_console_sink(std::cout, keldo::log::Severity::Info);
    KELDO_LOG(Debug, "Not shown: below the console's minimum.");
    KELDO_LOG(Info,
              keldo::format("Keldo SDK %s (%s, commit %s of %s)", keldo::to_string(keldo::sdk_version()),
                            keldo::build_branch(), keldo::build_commit_id_short(),
                            keldo::commit_time_text(keldo::build_commit_time())));
    keldo::log::log_exception(keldo::log::Severity::Warning, std::runtime_error("a demonstration failure"));
    return 0;
}
