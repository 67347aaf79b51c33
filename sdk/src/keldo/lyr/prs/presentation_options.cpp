#include "keldo/lyr/prs/presentation_options.h"

#include "keldo/po/enable_option.h"
#include "keldo/util/app/application_info.h"
#include "keldo/util/program_options.h"

#include <boost/program_options/value_semantic.hpp>

#include <exception>
#include <string>

namespace keldo::lyr::prs
{

namespace bpo = boost::program_options;

namespace
{
const char settings_option[] = "presentation-settings";
const char heartbeat_option[] = "presentation-heartbeat";
} // namespace

Presentation_options Presentation_options::from(const bpo::variables_map& variables)
{
    Presentation_options options;
    if (const auto found = variables.find(settings_option); found != variables.end())
        options.settings_path = found->second.as<std::string>();
    if (const auto found = variables.find(heartbeat_option); found != variables.end())
        options.heartbeat = found->second.as<po::Enable_option>() == po::Enable_option::on;
    return options;
}

Presentation_options Presentation_options::from_process_options()
{
    return from(util::process_wide_variables_map());
}

std::filesystem::path default_presentation_settings_path()
{
    try
    {
        return util::app::organisation_folder() / "presentation.json";
    }
    catch (const std::exception&)
    {
        return {};
    }
}

bpo::options_description presentation_option_group()
{
    bpo::options_description group("Presentation", 80, 40);
    group.add_options()(
        settings_option,
        bpo::value<std::string>()->default_value(default_presentation_settings_path().string()),
        "The path to the file containing the settings for the presentation layer.")(
        heartbeat_option, bpo::value<po::Enable_option>()->default_value(po::Enable_option::on),
        "System Heartbeat");
    return group;
}

bool register_presentation_options()
{
    static const bool done = []
    {
        util::process_wide_option_description().add(presentation_option_group());
        return true;
    }();
    return done;
}

} // namespace keldo::lyr::prs
