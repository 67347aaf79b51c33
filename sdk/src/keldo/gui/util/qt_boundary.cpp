#include "keldo/gui/util/qt_boundary.h"

#include "keldo/log/logger.h"

namespace keldo::gui::util
{

void log_caught_exception(const char* where, const std::exception* e) noexcept
{
    try
    {
        const char* what = e != nullptr && e->what() != nullptr ? e->what() : "unknown exception";
        KELDO_LOG(Error, std::string(where) + ": " + what);
    }
    catch (...)
    {
        // Logging itself failed; nothing more can be said.
    }
}

} // namespace keldo::gui::util
