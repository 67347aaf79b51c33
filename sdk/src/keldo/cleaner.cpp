#include "keldo/cleaner.h"

#include "keldo/catching_combiner.h"
#include "keldo/singleton_registry.h"

#include <map>
#include <mutex>

namespace keldo
{

namespace
{
std::mutex& table_mutex()
{
    static std::mutex mutex;
    return mutex;
}

std::map<std::string, std::function<void()>>& table()
{
    static std::map<std::string, std::function<void()>> functions;
    return functions;
}

Singleton_slot<Cleaner>& cleaner_slot()
{
    static Singleton_slot<Cleaner> slot;
    return slot;
}
} // namespace

Cleaner::~Cleaner()
{
    std::lock_guard<std::mutex> lock(table_mutex());
    for (auto& entry : table())
    {
        // This runs while the last owner lets go, so nothing may leave it: a
        // failing clean-up (an empty one included) goes to the reporter that
        // the logger installs, and the next one runs.
        try
        {
            entry.second();
        }
        catch (const std::exception& e)
        {
            detail::report_observer_exception(e);
        }
    }
    table().clear();
}

std::shared_ptr<Cleaner> Cleaner::instance()
{
    return cleaner_slot().instance([] { return std::make_unique<Cleaner>(); });
}

long Cleaner::use_count()
{
    return cleaner_slot().use_count();
}

void Cleaner::add_clean_up(const std::string& key, std::function<void()> clean_up)
{
    std::lock_guard<std::mutex> lock(table_mutex());
    table()[key] = std::move(clean_up);
}

} // namespace keldo
