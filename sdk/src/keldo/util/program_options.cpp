#include "keldo/util/program_options.h"

#include "keldo/log/severity_option.h"

namespace keldo::util
{

namespace po = boost::program_options;

po::options_description& process_wide_option_description()
{
    static po::options_description description = []
    {
        po::options_description made(80, 40);
        auto adder = made.add_options();
        log::add_severity_option(adder, "log-to-stdout",
                                 "Log to stdout. Specify the minimum severity of messages to log");
        return made;
    }();
    return description;
}

po::variables_map& process_wide_variables_map()
{
    static po::variables_map variables;
    return variables;
}

} // namespace keldo::util
