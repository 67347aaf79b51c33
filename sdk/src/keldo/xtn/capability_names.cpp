#include "keldo/xtn/capability_names.h"

namespace keldo::xtn::cap::names
{

const std::string& program_options()
{
    static const std::string name = "program_options";
    return name;
}

const std::string& application_info()
{
    static const std::string name = "application_info";
    return name;
}

const std::string& credentials_manager_subject()
{
    static const std::string name = "credentials_manager_subject";
    return name;
}

const std::string& recording_manager()
{
    static const std::string name = "recording_manager";
    return name;
}

const std::string& cuda_context_provider()
{
    static const std::string name = "cuda_context_provider";
    return name;
}

const std::string& discoverer_factory()
{
    static const std::string name = "discoverer_factory";
    return name;
}

const std::string& runnable_factory()
{
    static const std::string name = "runnable_factory";
    return name;
}

const std::string& component_factory()
{
    static const std::string name = "component_factory";
    return name;
}

const std::string& property_container_configurator_factory()
{
    static const std::string name = "property_container_configurator_factory";
    return name;
}

const std::string& transformer_factory()
{
    static const std::string name = "transformer_factory";
    return name;
}

const std::string& rpc()
{
    static const std::string name = "rpc";
    return name;
}

const std::string& property_container_configuration()
{
    static const std::string name = "property_container_configuration";
    return name;
}

const std::string& system_v2_service()
{
    static const std::string name = "system_v2_service";
    return name;
}

const std::string& pipeline_service()
{
    static const std::string name = "pipeline_service";
    return name;
}

} // namespace keldo::xtn::cap::names
