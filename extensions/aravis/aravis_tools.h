// The command-line tools of the Aravis extension: list cameras, categories
// and features, show and set feature values, fetch one image, read the
// GenICam XML. Each collects its output and writes it to standard output.
#pragma once

#include <boost/program_options/options_description.hpp>
#include <boost/program_options/variables_map.hpp>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace keldo::xtn::aravis
{

void add_aravis_options(boost::program_options::options_description& options);

// The first tool whose option is present runs and gives exit code 0; none
// present gives nothing.
std::optional<int> run_aravis_tool(const boost::program_options::variables_map& variables);

// The tools, each writing its whole output to standard output.
void tool_list_devices(const boost::program_options::variables_map& variables);
void tool_list_categories(const boost::program_options::variables_map& variables);
void tool_list_features(const boost::program_options::variables_map& variables);
void tool_feature_info(const boost::program_options::variables_map& variables);
void tool_set_feature(const boost::program_options::variables_map& variables);
void tool_fetch_image(const boost::program_options::variables_map& variables);
void tool_control(const boost::program_options::variables_map& variables);
void tool_genicam_xml(const boost::program_options::variables_map& variables);

// The banner, "List features/categories" and the features of the device that
// pass the two name lists, at that detail, and the end.
void print_feature_listing(const std::string& device_id, const std::vector<std::string>& categories,
                           const std::vector<std::string>& features, std::int32_t detail);

} // namespace keldo::xtn::aravis
