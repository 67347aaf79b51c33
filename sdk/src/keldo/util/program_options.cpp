/*
 * Gathers option groups from modules in one shared state and builds the full description from them
 * on first request. Groups added before that wait in a map sorted by place; later ones go straight
 * into the finished description. One mutex covers both paths, but not what callers do with the
 * returned references.
 */
#include "keldo/util/program_options.h"

#include "keldo/log/severity_option.h"

#include <map>
#include <memory>
#include <mutex>

namespace keldo::util
{

namespace po = boost::program_options;

namespace
{
struct Process_wide_options
{
    std::mutex mutex;
    // Until the description is made; by place, then in order of adding.
    std::multimap<Option_group_place, po::options_description> pending;
    std::unique_ptr<po::options_description> made;
};

Process_wide_options& process_wide_options()
{
    // Local to the function, so it is constructed by the first call, even one from another source
    // file's static initialiser.
    static Process_wide_options options;
    return options;
}
} // namespace

void add_process_wide_options(Option_group_place place, po::options_description group)
{
    auto& options = process_wide_options();
    const std::lock_guard<std::mutex> lock(options.mutex);
    if (options.made)
        options.made->add(group);
    else
        options.pending.emplace(place, std::move(group));
}

po::options_description& process_wide_option_description()
{
    auto& options = process_wide_options();
    const std::lock_guard<std::mutex> lock(options.mutex);
    if (!options.made)
    {
        options.made = std::make_unique<po::options_description>(80, 40);
        auto adder = options.made->add_options();
        log::add_severity_option(adder, "log-to-stdout",
                                 "Log to stdout. Specify the minimum severity of messages to log");
        for (const auto& entry : options.pending)
            options.made->add(entry.second);
        // The description keeps its own copies of the groups, so these are no longer needed.
        options.pending.clear();
    }
    return *options.made;
}

po::variables_map& process_wide_variables_map()
{
    static po::variables_map variables;
    return variables;
}

} // namespace keldo::util
