#include "keldo/lyr/msg/system_v2/system_v2_options.h"

#include "keldo/util/app/application_info.h"
#include "keldo/util/program_options.h"

#include <boost/date_time/posix_time/posix_time_duration.hpp>

namespace keldo::lyr::msg::system_v2
{

namespace
{
using boost::posix_time::seconds;

// A folder below the per-user organisation folder. Where no per-user folder
// can be named at all, the working directory takes its place: the options
// are registered while the SDK loads, when throwing would end every program.
std::filesystem::path per_user_path(const std::filesystem::path& name)
{
    try
    {
        return util::app::organisation_folder() / name;
    }
    catch (const std::exception&)
    {
        return name;
    }
}

const char* const curve_description =
    "Add authentication and encryption to the v2 network communication layer. Consult 'Security extension' "
    "for detailed info.\n\nvalid values:\n off: disabled\n on: enabled (default path)\n otherwise: path to a "
    "curve file.";

const char* const curve_clients_description =
    "A folder of the public keys of the clients that may connect while CURVE is on (v2-ser-net-curve): "
    "one file per client, holding the 40 characters of its Z85 public key and nothing else (the form of "
    "curve.pub). Only those clients reach the control and events sockets. Without it every client that "
    "knows the server's public key is admitted.";
} // namespace

const std::string& default_network_service_url()
{
    static const std::string url = "tcp://*:12345";
    return url;
}

Program_option<util::Zmq_uri> ser_net_url_option()
{
    return {"ser-net-url", util::Zmq_uri(util::Uri_parser(default_network_service_url())),
            "The address for the control-message service [zmq-repl]."};
}

Program_option<std::string> ser_net_curve_option()
{
    return {"ser-net-curve", "off", curve_description};
}

Program_option<std::string> ser_net_curve_clients_option()
{
    return {"ser-net-curve-clients", curve_clients_description};
}

Program_option<bool> show_upstream_option()
{
    return {"show-upstream", "Display upstream messages."};
}

Program_option<po::Enable_option> discovery_option()
{
    return {"discovery", po::Enable_option::on, "Enable discoverability"};
}

Program_option<std::string> name_option()
{
    return {"name", "Display name for discoverabilty."};
}

Program_option<std::string> webbuilder_endpoint_option()
{
    return {"webbuilder-endpoint", "http://*/webbuilder", "The webbuilder endpoint"};
}

Program_option<po::Enable_option> webbuilder_option()
{
    return {"webbuilder", po::Enable_option::off, "Enable webbuilder"};
}

Program_option<std::string> discovery_endpoint_option()
{
    return {"discovery-endpoint", "udp://*:5555", "The discovery endpoint"};
}

Program_option<log::Severity> log_events_option()
{
    return {"log-events", log::Severity::Info, "Minimum severity of log messages to send as events"};
}

Program_option<std::filesystem::path> pipeline_option()
{
    return {"pipeline", per_user_path("pipeline.kdp"),
            "A V2 kdp file containing a pipeline to set at start-up."};
}

Program_option<bool> start_pipeline_option()
{
    return {"start-pipeline", "Start the pipeline after it is set."};
}

Program_option<util::Nonnegative_time_duration> start_pipeline_delay_option()
{
    return {"start-pipeline-delay", util::Nonnegative_time_duration(seconds(0)),
            "Start the pipeline with the specified delay after it is set."};
}

Program_option<bool> persistent_pipeline_option()
{
    return {"persistent-pipeline", "[DEPRECATED] Allow user to save pipeline on embedded device."};
}

Program_option<po::Enable_option> allow_persistent_pipeline_option()
{
    return {"allow-persistent-pipeline", po::Enable_option::on,
            "Allow the user to save the current pipeline using CTRL + SHIFT + S"};
}

Program_option<std::vector<std::string>> cmp_search_path_option()
{
    return {"cmp-search-path", "Paths of the plugin components."};
}

Program_option<bool> synchronous_scheduler_engine_option()
{
    return {"synchronous-scheduler-engine",
            "Use a synchronous scheduler engine instead of an asynchronous one."};
}

Program_option<po::Enable_option> compute_statistics_option()
{
    return {"compute-statistics", po::Enable_option::on,
            "Compute connection statistics of a running pipeline"};
}

Program_option<util::Positive_time_duration> compute_statistics_interval_option()
{
    return {"compute-statistics-interval", util::Positive_time_duration(seconds(5)),
            "Time interval over which to compute connection statistics."};
}

Program_option<std::vector<std::string>> reinitialize_component_id_option()
{
    return {"reinitialize-component-id",
            "ID's of components to initialize again before each start. [advanced]"};
}

Program_option<po::Enable_option> store_changed_properties_option()
{
    return {
        "store-changed-properties", po::Enable_option::on,
        "Store/save the properties that are changed during runtime inside the active pipeline (not on disk)"};
}

Program_option<po::Enable_option> asynchronous_stopping_option()
{
    return {"asynchronous-stopping", po::Enable_option::on, "Stop the engine asynchronously"};
}

Program_option<util::Positive_time_duration> maximum_device_discovery_cache_age_option()
{
    return {
        "maximum-device-discovery-cache-age", util::Positive_time_duration(seconds(1)),
        "Maximum time to remember discovered devices before actually performing a device discovery again."};
}

Program_option<std::filesystem::path> data_content_option()
{
    return {"data-content", per_user_path("system_v2"), "Path to the data content directory."};
}

Program_option<po::Enable_option> ssh_server_option()
{
    return {"ssh-server", po::Enable_option::on, "Enable SSH"};
}

Program_option<std::string> ssh_server_endpoint_option()
{
    return {"ssh-server-endpoint", "ssh://*:22", "SSH server endpoint."};
}

Program_option<std::string> com_service_option()
{
    return {"com-service",
            "Provide the COM port for the message service. (/dev/ttyACM0 or COM5 for example.)"};
}

Program_option<po::Enable_option> request_statistics_option()
{
    return {"request-statistics", po::Enable_option::on, "Request connection statistics of remote system"};
}

Program_option<util::Positive_time_duration> request_statistics_interval_option()
{
    return {"request-statistics-interval", util::Positive_time_duration(seconds(5)),
            "Interval between each connection statistics request."};
}

void register_service_node_options(const Option_registrar& registrar)
{
    discovery_option().add_to(registrar);
    name_option().add_to(registrar);
    webbuilder_endpoint_option().add_to(registrar);
    webbuilder_option().add_to(registrar);
    discovery_endpoint_option().add_to(registrar);
    log_events_option().add_to(registrar);
    pipeline_option().add_to(registrar);
    start_pipeline_option().add_to(registrar);
    start_pipeline_delay_option().add_to(registrar);
    persistent_pipeline_option().add_to(registrar);
    allow_persistent_pipeline_option().add_to(registrar);
    cmp_search_path_option().add_to(registrar);
    synchronous_scheduler_engine_option().add_to(registrar);
    compute_statistics_option().add_to(registrar);
    compute_statistics_interval_option().add_to(registrar);
    reinitialize_component_id_option().add_to(registrar);
    store_changed_properties_option().add_to(registrar);
    asynchronous_stopping_option().add_to(registrar);
    maximum_device_discovery_cache_age_option().add_to(registrar);
    data_content_option().add_to(registrar);
    ssh_server_option().add_to(registrar);
    ssh_server_endpoint_option().add_to(registrar);
    com_service_option().add_to(registrar);
}

boost::program_options::options_description system_v2_option_group()
{
    boost::program_options::options_description group("System V2", 80, 40);
    const Option_registrar registrar(group);
    ser_net_url_option().add_to(registrar);
    ser_net_curve_option().add_to(registrar);
    ser_net_curve_clients_option().add_to(registrar);
    show_upstream_option().add_to(registrar);
    register_service_node_options(registrar);
    return group;
}

boost::program_options::options_description system_v2_client_option_group()
{
    boost::program_options::options_description group("System V2 client", 80, 40);
    const Option_registrar registrar(group);
    request_statistics_option().add_to(registrar);
    request_statistics_interval_option().add_to(registrar);
    return group;
}

bool register_options()
{
    static const bool registered = []
    {
        util::add_process_wide_options(util::Option_group_place::system_v2, system_v2_option_group());
        util::add_process_wide_options(util::Option_group_place::system_v2, system_v2_client_option_group());
        return true;
    }();
    return registered;
}

namespace
{
const bool options_registered = register_options();
} // namespace

std::pair<bool, std::string>
network_service_url_option(const boost::program_options::variables_map& variables)
{
    auto option = ser_net_url_option();
    option.read(variables);
    if (!option.given())
        return {false, std::string()};
    return {true, option.value().value().text()};
}

std::string curve_option_value(const boost::program_options::variables_map& variables)
{
    auto option = ser_net_curve_option();
    option.read(variables);
    return option.given() ? option.value() : std::string("off");
}

std::optional<std::string> curve_clients_option_value(const boost::program_options::variables_map& variables)
{
    auto option = ser_net_curve_clients_option();
    option.read(variables);
    if (!option.given())
        return std::nullopt;
    return option.value();
}

bool curve_option_is_on(const boost::program_options::variables_map& variables)
{
    return curve_option_value(variables) == "on";
}

std::vector<std::filesystem::path> data_content_roots(const boost::program_options::variables_map& variables)
{
    std::vector<std::filesystem::path> roots;
    if (const auto info = util::app::Application_info::instance())
        roots.push_back(info->user_data_directory());
    auto folder = data_content_option();
    folder.read(variables);
    roots.push_back(folder.value());
    return roots;
}

} // namespace keldo::lyr::msg::system_v2
