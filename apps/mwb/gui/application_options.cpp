/*
 * Adds two options to the process-wide description and reads their parsed values back.
 * Registration happens in a static initialiser and may be asked for again, as a repeated call adds
 * nothing. A framework name goes from the command line through validate and the stream operator
 * into the variables map, from which the getters take it.
 */
#include "application_options.h"

#include "keldo/exception.h"
#include "keldo/po/enable_option.h"
#include "keldo/util/program_options.h"

#include <boost/program_options/value_semantic.hpp>
#include <boost/program_options/variables_map.hpp>

#include <istream>
#include <ostream>
#include <sstream>

namespace keldo::gui::app
{

namespace bpo = boost::program_options;

namespace
{
const bool registered = register_application_options();
}

const Enum_info& multimedia_framework_table()
{
    static const Enum_info table = []
    {
        Enum_info made;
        made.add(Multimedia_framework::qtav, "qtav", "QtAV", "");
        made.add(Multimedia_framework::gstreamer, "gstreamer", "GStreamer", "");
        return made;
    }();
    return table;
}

std::ostream& operator<<(std::ostream& out, Multimedia_framework value)
{
    // The option's default is printed in the help through this operator, so it reads "gstreamer"
    // and not 1.
    return out << multimedia_framework_table().storage_text(value);
}

std::istream& operator>>(std::istream& in, Multimedia_framework& value)
{
    std::string word;
    if (in >> word)
        value = multimedia_framework_table().enum_from_storage_string<Multimedia_framework>(word);
    return in;
}

// Boost finds this overload by the type of the unnamed pointer, which is otherwise unused. An
// option given twice is refused by check_first_occurrence. A token without a word fails the
// extraction and throws here, while an unknown word throws inside the operator.
void validate(boost::any& value, const std::vector<std::string>& tokens, Multimedia_framework*, int)
{
    bpo::validators::check_first_occurrence(value);
    const std::string& token = bpo::validators::get_single_string(tokens);
    std::istringstream in(token);
    Multimedia_framework parsed = Multimedia_framework::gstreamer;
    if (!(in >> parsed))
        throw Bad_enum_storage_string(token);
    value = parsed;
}

bpo::options_description application_option_group()
{
    bpo::options_description group("Application", 80, 40);
    group.add_options()("multimedia-framework",
                        bpo::value<Multimedia_framework>()->default_value(Multimedia_framework::gstreamer),
                        "Multimedia framework used by the application")(
        "high_dpi_scaling", bpo::value<po::Enable_option>()->default_value(po::Enable_option::off),
        "Enable high dpi scaling");
    return group;
}

bool register_application_options()
{
    // The local static makes the group go in once, even when another file's static initialiser
    // calls first.
    static const bool done = []
    {
        util::process_wide_option_description().add(application_option_group());
        return true;
    }();
    return done;
}

Multimedia_framework multimedia_framework()
{
    const auto& variables = util::process_wide_variables_map();
    const auto found = variables.find("multimedia-framework");
    // The map has no entry before parsing or after it was cleared, so the fallback repeats the
    // option's default.
    if (found == variables.end())
        return Multimedia_framework::gstreamer;
    return found->second.as<Multimedia_framework>();
}

bool high_dpi_scaling_enabled()
{
    const auto& variables = util::process_wide_variables_map();
    const auto found = variables.find("high_dpi_scaling");
    return found != variables.end() && found->second.as<po::Enable_option>() == po::Enable_option::on;
}

} // namespace keldo::gui::app
