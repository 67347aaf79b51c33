#include "system_v2_layer.h"

#include "keldo/cmp/builtin/builtin_catalog.h"
#include "keldo/cmp/man/component_manager.h"
#include "keldo/cmp/pb/man/pipeline_component.h"
#include "keldo/exception.h"
#include "keldo/log/logger.h"
#include "keldo/pb/controlmessages/pipeline_file.h"
#include "keldo/util/program_options.h"
#include "keldo/xtn/man/extension_manager.h"

#include <boost/program_options/value_semantic.hpp>

namespace keldo::lyr::msg::system_v2
{
namespace po = boost::program_options;
namespace fs = std::filesystem;

namespace
{
const std::string log_name = "System_v2_layer";
const char* const search_path_option = "v2-cmp-search-path";
const char* const pipeline_option = "v2-pipeline";

void log_text(log::Severity severity, const std::string& text)
{
    log::log_message(severity, log::join_with_colon(log_name, text));
}

// The layer's options join the description before main runs, as every
// module's do, so that the first pass of the options knows them.
const bool options_registered = []
{
    util::process_wide_option_description().add(system_v2_options());
    return true;
}();
} // namespace

po::options_description system_v2_options()
{
    po::options_description group("System V2", 80, 40);
    group.add_options()(search_path_option, po::value<std::vector<std::string>>()->multitoken(),
                        "Paths of the plugin components.")(
        pipeline_option, po::value<std::string>(), "A V2 kdp file containing a pipeline to set at start-up.");
    return group;
}

std::vector<fs::path> component_search_paths(const po::variables_map& variables)
{
    if (variables.count(search_path_option))
    {
        const auto& given = variables[search_path_option].as<std::vector<std::string>>();
        if (!given.empty())
            return {given.begin(), given.end()};
    }
    static const fs::path deploy_path = "./keldo_plugins";
    if (fs::is_directory(deploy_path))
    {
        KELDO_LOG(Info, format("Using deploy components path '%s'.", deploy_path.string()));
        return {deploy_path};
    }
    KELDO_LOG(Warning, "Components search path not specified.");
    return {};
}

System_v2_layer::System_v2_layer() : System_v2_layer(util::process_wide_variables_map()) {}

System_v2_layer::System_v2_layer(const po::variables_map& variables)
    : variables_(variables), component_manager_(cmp::man::Component_manager::instance())
{
    static_cast<void>(options_registered);
    if (!component_manager_)
        throw Invalid_pointer();
}

System_v2_layer::~System_v2_layer()
{
    // Plugin objects go before the component manager that holds their libraries.
    std::lock_guard<std::mutex> lock(components_mutex_);
    components_.clear();
}

System_v2_layer::Runnable_list System_v2_layer::initialize(const std::string& system_identifier)
{
    role_ = "server";
    system_identifier_ = system_identifier;
    register_component_types();
    create_pipeline_components();
    log_text(log::Severity::Info,
             format("Initialized as %s with system identifier %s.", role_, system_identifier_).text);
    return {};
}

void System_v2_layer::register_component_types()
{
    // Built-in types first: a later registration of the same id is refused.
    cmp::builtin::register_builtin_components(*component_manager_);
    const auto extensions = xtn::man::Extension_manager::instance();
    if (!extensions)
        throw Invalid_pointer();
    cmp::man::register_extension_components(
        cmp::man::get_extension_component_factories(extensions->extensions()), *component_manager_);
    const auto paths = component_search_paths(variables_);
    if (!paths.empty())
        component_manager_->load_plugins(paths);
}

void System_v2_layer::create_pipeline_components()
{
    if (!variables_.count(pipeline_option))
        return;
    const fs::path file =
        pb::controlmessages::pipeline_file_path(variables_[pipeline_option].as<std::string>());
    const auto pipeline = pb::controlmessages::read_pipeline_file(file);
    if (!pipeline)
    {
        log_text(log::Severity::Warning, format("No pipeline read from '%s'.", file.string()).text);
        return;
    }
    std::vector<std::shared_ptr<cmp::Component>> created;
    try
    {
        for (const auto& definition : pipeline->recordingsettings().pipelinecomponents())
        {
            auto component = cmp::pb::man::create_component_from_definition(definition);
            if (!component)
                continue;
            log_text(log::Severity::Info, format("Created component '%s' of type '%s'.", definition.name(),
                                                 definition.componenttype())
                                              .text);
            created.push_back(std::move(component));
        }
    }
    catch (const std::exception& e)
    {
        // Like a pipeline that the engine refuses: none of its components stay.
        log_text(log::Severity::Error, format("Pipeline of '%s' refused: %s", file.string(), e.what()).text);
        return;
    }
    std::lock_guard<std::mutex> lock(components_mutex_);
    components_ = std::move(created);
}

std::vector<std::shared_ptr<cmp::Component>> System_v2_layer::components() const
{
    std::lock_guard<std::mutex> lock(components_mutex_);
    return components_;
}

void System_v2_layer::start()
{
    running_ = true;
    log_text(log::Severity::Info, "Running.");
}

void System_v2_layer::stop()
{
    running_ = false;
    {
        std::lock_guard<std::mutex> lock(components_mutex_);
        components_.clear();
    }
    log_text(log::Severity::Info, "Stopped.");
}

} // namespace keldo::lyr::msg::system_v2
