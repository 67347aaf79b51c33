#include "code_block_extension.h"

#include "code_block_component.h"
#include "code_block_shared_library.h"

#include "keldo/cmp/discovered_device.h"
#include "keldo/cmp/prop/property_makers.h"
#include "keldo/cmp/simple_property_container.h"
#include "keldo/log/logger.h"
#include "keldo/lyr/msg/system_v2/system_v2_options.h"
#include "keldo/pb/controlmessages/v1/ControlMessages.pb.h"
#include "keldo/reader_writer_safe.h"
#include "keldo/xtn/capability_names.h"
#include "keldo/xtn/extension_export.h"

#include <boost/filesystem/operations.hpp>
#include <boost/program_options.hpp>

#include <iostream>
#include <set>

namespace keldo::xtn::code
{

namespace
{

constexpr const char* discoverer_prefix = "Code Block discoverer";

std::string security_error(const std::filesystem::path& folder, const std::filesystem::path& root)
{
    return "\n*****************\n Security error, Keldo System V2 is terminated. The folder '" +
           folder.string() + "' of '--" + code_block_library_path_option() + "' overlaps the folder '" +
           root.string() +
           "', whose files clients may write with data-content requests: a Code Block would run their "
           "code. Consult the program option: '--" +
           code_block_library_path_option() + "' for detailed information.\n*****************\n";
}

} // namespace

std::string Code_block_discoverer::name() const
{
    return "keldo::xtn::code::Code_block_discoverer";
}

void Code_block_discoverer::discover(const Collector& collector)
{
    std::size_t total = 0;
    std::set<util::Folder_identity> visited;
    for (const auto& path : paths_)
        total += discover_path(path, collector, visited);
    if (total > 0)
        KELDO_LOG(Info, log::join_with_colon(
                            discoverer_prefix,
                            format("Found %s Code Block shared libraries.", std::to_string(total)).str()));
}

std::vector<std::filesystem::path> Code_block_discoverer::to_std(const Search_paths& paths)
{
    std::vector<std::filesystem::path> converted;
    for (const auto& path : paths)
        converted.emplace_back(path.string());
    return converted;
}

std::size_t Code_block_discoverer::discover_path(const boost::filesystem::path& path,
                                                 const Collector& collector,
                                                 std::set<util::Folder_identity>& visited)
{
    if (boost::filesystem::is_directory(path))
    {
        if (!visited.insert(util::folder_identity(path.string())).second)
            return 0;
        std::size_t count = 0;
        for (const auto& entry : boost::filesystem::directory_iterator(path))
            count += discover_path(entry.path(), collector, visited);
        return count;
    }
    return discover_library_file(path, collector) ? 1 : 0;
}

bool Code_block_discoverer::discover_library_file(const boost::filesystem::path& given,
                                                  const Collector& collector)
{
    if (!boost::filesystem::is_regular_file(given) || given.extension().string() != shared_library_extension)
        return false;
    const auto path = boost::filesystem::absolute(given);
    // A link out of the search paths leads to a library that no Code Block
    // may load: it is not loaded here either.
    if (!folders_.holds(path.string()))
    {
        KELDO_LOG(Debug, log::join_with_colon(
                             discoverer_prefix,
                             format("Shared library '%s' lies outside the search paths; it is not loaded.",
                                    path.string())
                                 .str()));
        return false;
    }
    std::unique_ptr<Code_block_shared_library> library;
    try
    {
        library = std::make_unique<Code_block_shared_library>(discoverer_prefix, path);
    }
    catch (const std::exception& e)
    {
        KELDO_LOG(Debug, log::join_with_colon(discoverer_prefix,
                                              format("Error loading shared library: %s", e.what()).str()));
        return false;
    }
    std::string name = path.stem().string();
    std::string description;
    if (library->has_discovery_info())
    {
        Keldo_code_block_discovery_info* info = nullptr;
        if (library->get_discovery_info(&info) == 0 && info)
        {
            if (info->name)
                name = info->name;
            if (info->information)
                description = format("Shared library information:\n\n%s", info->information).str();
        }
    }
    cmp::Simple_property_container device;
    device.add_property("instance_id", cmp::prop::make_text_property("Name", "Name", name));
    add_code_block_properties(device, path.string());
    auto message = cmp::make_discovered_device_message(code_block_type_name(), path.string(), this->name(),
                                                       description, device);
    collector(std::make_shared<Reader_writer_safe<pb::controlmessages::v1::MessageBase>>(std::move(message)));
    KELDO_LOG(Debug,
              log::join_with_colon(discoverer_prefix,
                                   format("Found Code Block shared library '%s'.", path.string()).str()));
    return true;
}

std::vector<std::shared_ptr<res::Discoverer>> Code_block_discoverer_factory::create_discoverers()
{
    return {std::make_shared<Code_block_discoverer>(paths_)};
}

std::vector<cmp::Component_info> Code_block_component_factory::component_infos()
{
    return {code_block_component_info()};
}

std::shared_ptr<cmp::Component>
Code_block_component_factory::create_component(const std::string& type_id,
                                               const cmp::Property_id_to_value_map* values)
{
    if (type_id != code_block_type_name())
        return nullptr;
    return std::make_shared<Code_block_component>(values, folders_);
}

Code_block_extension::Code_block_extension()
    : discoverers_(std::make_shared<Code_block_discoverer_factory>()),
      components_(std::make_shared<Code_block_component_factory>())
{
    add_capability(cap::names::program_options());
    add_capability(cap::names::discoverer_factory());
    add_capability(cap::names::component_factory());
}

Code_block_extension::~Code_block_extension() = default;

void Code_block_extension::set_singletons(const Extension_singletons& singletons)
{
    adopt_singletons(singletons);
}

std::string Code_block_extension::name() const
{
    return "keldo::xtn::code::Code_block_extension";
}

void Code_block_extension::set_settings(const boost::property_tree::ptree&) {}

boost::program_options::options_description Code_block_extension::options_description()
{
    boost::program_options::options_description options("Code Block extension", 80, 40);
    // One path per value, blanks included.
    options.add_options()(code_block_library_path_option().c_str(),
                          boost::program_options::value<std::vector<std::string>>()->multitoken(),
                          "Paths to search for Code Block shared libraries.");
    return options;
}

std::optional<int> Code_block_extension::process(const boost::program_options::variables_map& variables)
{
    const auto& option = code_block_library_path_option();
    if (!variables.count(option))
        return std::nullopt;
    const auto& values = variables[option].as<std::vector<std::string>>();
    const Search_paths paths(values.begin(), values.end());
    auto folders = std::make_shared<Code_block_library_folders>(
        std::vector<std::filesystem::path>(values.begin(), values.end()));
    if (const auto overlap = folders->overlap(lyr::msg::system_v2::data_content_roots(variables)))
    {
        std::cout << security_error(overlap->first, overlap->second) << std::flush;
        return 1;
    }
    discoverers_->set_paths(paths);
    components_->set_folders(std::move(folders));
    return std::nullopt;
}

std::shared_ptr<res::Discoverer_factory> Code_block_extension::discoverer_factory()
{
    return discoverers_;
}

std::shared_ptr<cap::cmp::Extension_component_factory> Code_block_extension::component_factory()
{
    return components_;
}

} // namespace keldo::xtn::code

KELDO_EXTENSION(keldo::xtn::code::Code_block_extension)
