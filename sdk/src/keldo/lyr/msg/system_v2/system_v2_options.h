// The program options of the System V2 message layer: one maker per option
// (key without prefix, default, description), so that the registration and
// the node that reads the option use the same record, and the registration
// of the groups "System V2" and "System V2 client".
#pragma once

#include "keldo/lyr/program_option.h"

#include <boost/program_options/variables_map.hpp>

#include <filesystem>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace keldo::lyr::msg::system_v2
{

// "tcp://*:12345".
const std::string& default_network_service_url();

Program_option<util::Zmq_uri> ser_net_url_option();
Program_option<std::string> ser_net_curve_option();
Program_option<std::string> ser_net_curve_clients_option();
Program_option<bool> show_upstream_option();

Program_option<po::Enable_option> discovery_option();
Program_option<std::string> name_option();
Program_option<std::string> webbuilder_endpoint_option();
Program_option<po::Enable_option> webbuilder_option();
// Where the discoverable system node listens: "udp://*:5555".
Program_option<std::string> discovery_endpoint_option();
Program_option<log::Severity> log_events_option();
Program_option<std::filesystem::path> pipeline_option();
Program_option<bool> start_pipeline_option();
Program_option<util::Nonnegative_time_duration> start_pipeline_delay_option();
Program_option<bool> persistent_pipeline_option();
Program_option<po::Enable_option> allow_persistent_pipeline_option();
Program_option<std::vector<std::string>> cmp_search_path_option();
Program_option<bool> synchronous_scheduler_engine_option();
Program_option<po::Enable_option> compute_statistics_option();
Program_option<util::Positive_time_duration> compute_statistics_interval_option();
Program_option<std::vector<std::string>> reinitialize_component_id_option();
Program_option<po::Enable_option> store_changed_properties_option();
Program_option<po::Enable_option> asynchronous_stopping_option();
Program_option<util::Positive_time_duration> maximum_device_discovery_cache_age_option();
Program_option<std::filesystem::path> data_content_option();
Program_option<po::Enable_option> ssh_server_option();
Program_option<std::string> ssh_server_endpoint_option();
Program_option<std::string> com_service_option();

Program_option<po::Enable_option> request_statistics_option();
Program_option<util::Positive_time_duration> request_statistics_interval_option();

// Adds the options of the service nodes, in their documented order.
void register_service_node_options(const Option_registrar& registrar);

// Builds both groups (line length 80, description length 40).
boost::program_options::options_description system_v2_option_group();
boost::program_options::options_description system_v2_client_option_group();

// Adds both groups to the process-wide option description once; later calls
// do nothing. Runs during static initialisation of the SDK.
bool register_options();

// (true, address) when "v2-ser-net-url" was given, else (false, "").
std::pair<bool, std::string>
network_service_url_option(const boost::program_options::variables_map& variables);
// The text of "v2-ser-net-curve", "off" when absent.
std::string curve_option_value(const boost::program_options::variables_map& variables);
bool curve_option_is_on(const boost::program_options::variables_map& variables);
// The folder of "v2-ser-net-curve-clients" when it was given.
std::optional<std::string> curve_clients_option_value(const boost::program_options::variables_map& variables);
// The folders whose files clients may write with SET_DATA_CONTENT: the
// user-data folder and the folder of "v2-data-content".
std::vector<std::filesystem::path> data_content_roots(const boost::program_options::variables_map& variables);

} // namespace keldo::lyr::msg::system_v2
