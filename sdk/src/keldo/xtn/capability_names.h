// The names under which extensions and extension runnables offer their
// capabilities. Each accessor returns a text made once, on first use.
#pragma once

#include <string>

namespace keldo::xtn::cap::names
{

// Capabilities of extensions.
const std::string& program_options();
const std::string& application_info();
const std::string& credentials_manager_subject();
const std::string& recording_manager();
const std::string& cuda_context_provider();
const std::string& discoverer_factory();
const std::string& runnable_factory();
const std::string& component_factory();
const std::string& property_container_configurator_factory();
const std::string& transformer_factory();

// Capabilities and categories of extension runnables.
const std::string& rpc();
const std::string& property_container_configuration();
const std::string& system_v2_service();
const std::string& pipeline_service();

} // namespace keldo::xtn::cap::names
