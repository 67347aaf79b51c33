/*
 * Ties the ONVIF probe to the program's options and to its device discovery. The constructor makes
 * one discoverer factory that the extension keeps for its lifetime; process sets the factory's
 * flag from the options, and discoverer_factory hands out the same object. The flag therefore
 * takes effect even for a caller that fetched the factory before process ran.
 */
#include "wsdd_extension.h"

#include "wsdd_extension_onvif_discoverer.h"

#include "keldo/ext/gsoap/disco/client/wsdd_client.h"
#include "keldo/ext/gsoap/wsdd/target_service.h"
#include "keldo/xtn/capability_names.h"

#include <iostream>

namespace keldo::xtn::wsdd
{

namespace po = boost::program_options;

namespace
{
const char* const info_option = "wsdd-onvif-info";
const char* const disable_option = "wsdd-onvif-disable";

void print_probed_devices()
{
    const auto conversation = ext::gsoap::disco::client::Wsdd_client_context::open_multicast();
    // Receive time-out in seconds, the same as the discoverer uses.
    conversation->set_timeout(0.5);
    ext::gsoap::disco::data::wsdd::Probe_type request;
    request.types = ext::gsoap::wsdd::onvif_device_type();
    // Without a result from the probe nothing is printed; process still returns 0.
    if (const auto matches = conversation->client().probe(request))
        print_devices(std::cout, *matches);
    std::cout.flush();
}
} // namespace

Wsdd_extension::Wsdd_extension() : discoverers_(std::make_shared<Wsdd_extension_discoverer_factory>())
{
    // The two capabilities match the two interfaces that the class implements besides Extension.
    add_capability(cap::names::program_options());
    add_capability(cap::names::discoverer_factory());
}

Wsdd_extension::~Wsdd_extension() = default;

void Wsdd_extension::set_singletons(const Extension_singletons& singletons)
{
    adopt_singletons(singletons);
}

std::string Wsdd_extension::name() const
{
    return "keldo::xtn::wsdd::Wsdd_extension";
}

void Wsdd_extension::set_settings(const boost::property_tree::ptree& /*settings*/) {}

po::options_description Wsdd_extension::options_description()
{
    // 80 is the width of the help text, 40 the least width kept for the descriptions.
    po::options_description group("WSDD extension", 80, 40);
    group.add_options()(info_option, "Print discovered ONVIF devices.")(
        disable_option, "Disable discovery of ONVIF devices.");
    return group;
}

std::optional<int> Wsdd_extension::process(const po::variables_map& variables)
{
    if (variables.count(info_option))
    {
        print_probed_devices();
        return 0;
    }
    // Assigned on each call that gets here, so a later call without the option enables the
    // discoverer again. The info option returns earlier and leaves the flag as it was.
    discoverers_->disabled = variables.count(disable_option) > 0;
    return std::nullopt;
}

std::shared_ptr<res::Discoverer_factory> Wsdd_extension::discoverer_factory()
{
    return discoverers_;
}

} // namespace keldo::xtn::wsdd
