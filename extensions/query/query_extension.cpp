#include "query_extension.h"

#include "query_client.h"

#include "keldo/lyr/msg/system_v2/control_security.h"
#include "keldo/lyr/msg/system_v2/system_v2_options.h"
#include "keldo/util/app/application_info.h"
#include "keldo/xtn/capability_names.h"
#include "keldo/xtn/extension_export.h"

#include <boost/program_options/value_semantic.hpp>

#include <iostream>
#include <vector>

namespace keldo::xtn::query
{

namespace
{
namespace po = boost::program_options;
namespace system_v2 = lyr::msg::system_v2;

// The CURVE client parts of the two sockets, one key pair each, when this
// program's own "v2-ser-net-curve" switches CURVE on.
std::pair<Query_client::Settings, Query_client::Settings> client_settings(const po::variables_map& variables)
{
    const auto info = util::app::Application_info::instance();
    const std::string option = system_v2::curve_option_value(variables);
    const auto part = [&]
    {
        return system_v2::control_client_part_for_option(
                   option, info ? info->user_data_directory() : std::filesystem::path(),
                   util::app::this_machine_identifier())
            .settings;
    };
    auto request = part();
    return {std::move(request), part()};
}
} // namespace

Query_extension::Query_extension()
{
    add_capability(cap::names::program_options());
}

void Query_extension::set_singletons(const Extension_singletons& singletons)
{
    adopt_singletons(singletons);
}

std::string Query_extension::name() const
{
    return "keldo::xtn::query::Query_extension";
}

void Query_extension::set_settings(const boost::property_tree::ptree&) {}

po::options_description Query_extension::options_description()
{
    po::options_description group("Query extension", 80, 40);
    group.add_options()("query-all", po::value<std::vector<std::string>>()->multitoken(),
                        "Query/gather all information of a remote system (tcp://192.168.1.10:12345 "
                        "~/save_sytem)");
    return group;
}

std::optional<int> Query_extension::process(const po::variables_map& variables)
{
    if (!variables.count("query-all"))
        return std::nullopt;
    const auto arguments = variables["query-all"].as<std::vector<std::string>>();
    std::pair<Query_client::Settings, Query_client::Settings> settings;
    try
    {
        settings = client_settings(variables);
    }
    catch (const system_v2::Security_start_failure& failure)
    {
        // Without the keys that CURVE asks for no socket may open in the clear.
        std::cout << failure.text() << std::flush;
        return 0;
    }
    try
    {
        Query_client client(arguments, std::move(settings.first), std::move(settings.second));
        client.run(
            {Query_client::pipeline_kind, Query_client::components_kind, Query_client::discovered_kind});
    }
    catch (const std::exception& e)
    {
        // The tool reports what stopped it and ends like every other run.
        std::cout << e.what() << std::endl;
    }
    return 0;
}

} // namespace keldo::xtn::query

KELDO_EXTENSION(keldo::xtn::query::Query_extension)
