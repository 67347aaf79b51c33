/*
 * Two command-line tools that print each step's result text to standard output. run_vimba_tool
 * picks a tool by the option given, and each tool first takes the shared Vimba context and then
 * works through the one Vimba_system. A failed camera call ends the tool early with its error
 * text, not with an exception or another exit code.
 */
#include "vimba_tools.h"

#include "vimba_context.h"
#include "vimba_discoverer.h"

#include <iostream>
#include <string>
#include <vector>

namespace keldo::xtn::vimba
{

namespace api = ext::vimba::api;
namespace po = boost::program_options;
using ext::vimba::vimba_error_text;

namespace
{

constexpr const char* vimba_list = "vimba-list";
constexpr const char* vimba_xml = "vimba-xml";
constexpr std::int32_t full_access = 1;

void write_line(const std::string& line)
{
    std::cout << line << std::endl;
}

void list_cameras()
{
    // Held in a named local so that the context outlives the camera list and the calls below.
    const auto context = ext::vimba::Vimba_context::instance();
    api::Camera_list cameras;
    const auto result = api::Vimba_system::get_instance().get_cameras(cameras);
    write_line("Listing cameras: " + vimba_error_text(result));
    if (result != api::errors::success)
        return;
    for (const auto& camera : cameras)
        write_line(vimba_device_text(*camera));
}

void save_configuration(const std::vector<std::string>& values)
{
    const auto context = ext::vimba::Vimba_context::instance();
    if (values.size() != 2)
    {
        write_line("Wrong number of arguments.");
        return;
    }
    api::Camera_ptr camera;
    const auto opened = api::Vimba_system::get_instance().open_camera_by_id(values[0], full_access, camera);
    write_line("Accessing camera: " + vimba_error_text(opened));
    // Success with a null pointer is refused too, since the camera is dereferenced below.
    if (opened != api::errors::success || !camera)
    {
        // Nothing to save from or to close.
        write_line("Saving camera configuration: " + vimba_error_text(opened));
        return;
    }
    // An empty path gets its error here, without a call to the camera; the camera is open by now,
    // so it still reaches the close below.
    const auto saved =
        values[1].empty() ? api::errors::bad_parameter : camera->save_camera_settings(values[1]);
    write_line("Saving camera configuration: " + vimba_error_text(saved));
    camera->close();
}

} // namespace

void add_vimba_options(po::options_description& options)
{
    // multitoken lets one option take both words: "--vimba-xml 123 out.xml" gives the values "123"
    // and "out.xml". Their number is checked only in save_configuration.
    options.add_options()(vimba_list, "List the discovered cameras.")(
        vimba_xml, po::value<std::vector<std::string>>()->multitoken(),
        "Save the camera configuration to file. [serial][path]");
}

std::optional<int> run_vimba_tool(const po::variables_map& variables)
{
    if (variables.count(vimba_list))
    {
        list_cameras();
        return 0;
    }
    if (variables.count(vimba_xml))
    {
        save_configuration(variables[vimba_xml].as<std::vector<std::string>>());
        return 0;
    }
    return std::nullopt;
}

} // namespace keldo::xtn::vimba
