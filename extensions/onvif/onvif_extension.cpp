#include "onvif_extension.h"

#include "onvif_extension_discoverer.h"

#include "keldo/auth/credentials.h"
#include "keldo/xtn/capability_names.h"
#include "keldo/xtn/credentials_manager_subject_holder.h"

#include <vector>

namespace keldo::xtn::onvif
{

namespace po = boost::program_options;

const char* device_credentials_option()
{
    return "onvif-device-credentials";
}

Onvif_extension::Onvif_extension() : discoverers_(std::make_shared<Onvif_extension_discoverer_factory>())
{
    add_capability(cap::names::credentials_manager_subject());
    add_capability(cap::names::program_options());
    add_capability(cap::names::discoverer_factory());
}

Onvif_extension::~Onvif_extension() = default;

void Onvif_extension::set_singletons(const Extension_singletons& singletons)
{
    adopt_singletons(singletons);
}

std::string Onvif_extension::name() const
{
    return "keldo::xtn::onvif::Onvif_extension";
}

void Onvif_extension::set_settings(const boost::property_tree::ptree& /*settings*/) {}

void Onvif_extension::set_credentials_manager_subject(
    const std::shared_ptr<res::Credentials_manager_subject>& subject)
{
    xtn::set_credentials_manager_subject(subject);
}

po::options_description Onvif_extension::options_description()
{
    po::options_description group("ONVIF extension", 80, 40);
    group.add_options()(device_credentials_option(),
                        po::value<std::vector<auth::Credentials>>()->multitoken(),
                        "Colon separated username and password pairs to use for ONVIF devices. [deprecated]");
    return group;
}

std::optional<int> Onvif_extension::process(const po::variables_map& variables)
{
    const auto found = variables.find(device_credentials_option());
    if (found != variables.end() && !found->second.empty())
        discoverers_->set_option_credentials(found->second.as<std::vector<auth::Credentials>>());
    return std::nullopt;
}

std::shared_ptr<res::Discoverer_factory> Onvif_extension::discoverer_factory()
{
    return discoverers_;
}

} // namespace keldo::xtn::onvif
