// The ONVIF PTZ service: nodes and configurations of the shared profiles,
// and continuous moves and stops, which go to the server's bus.
#pragma once

#include "keldo/ext/gsoap/onvif/conf/message.h"
#include "keldo/ext/gsoap/onvif/conf/profiles_and_configuration_entities.h"
#include "keldo/ext/gsoap/onvif/data/tt/ptz.h"

#include "soapPTZBindingService.h"

#include <cstdint>
#include <map>
#include <memory>
#include <string>

namespace keldo::ext::gsoap::onvif::service::impl
{

struct Ptz_service_configuration
{
    std::shared_ptr<conf::Profiles_and_configuration_entities> profiles;
    std::map<std::string, std::shared_ptr<data::tt::Ptz_node>> nodes;
};

class Ptz_binding_service : public PTZBindingService
{
  public:
    // An empty bus throws keldo::Invalid_pointer.
    Ptz_binding_service(struct soap* soap, Ptz_service_configuration configuration,
                        std::shared_ptr<conf::Message_bus> bus);

    PTZBindingService* copy() final override;

    int GetConfigurations(_tptz__GetConfigurations*, _tptz__GetConfigurationsResponse&) final override;
    int GetStatus(_tptz__GetStatus*, _tptz__GetStatusResponse&) final override;
    int GetConfiguration(_tptz__GetConfiguration*, _tptz__GetConfigurationResponse&) final override;
    int GetNodes(_tptz__GetNodes*, _tptz__GetNodesResponse&) final override;
    int GetNode(_tptz__GetNode*, _tptz__GetNodeResponse&) final override;
    int SetConfiguration(_tptz__SetConfiguration*, _tptz__SetConfigurationResponse&) final override;
    int GetConfigurationOptions(_tptz__GetConfigurationOptions*, _tptz__GetConfigurationOptionsResponse&) final override;
    int ContinuousMove(_tptz__ContinuousMove*, _tptz__ContinuousMoveResponse&) final override;
    int Stop(_tptz__Stop*, _tptz__StopResponse&) final override;

  private:
    // The PTZ configuration of the profile, or empty after the fault.
    std::shared_ptr<data::tt::Ptz_configuration> find_ptz_configuration_of_profile(const std::string& token);

    Ptz_service_configuration configuration_;
    std::shared_ptr<conf::Message_bus> bus_;
    std::uint32_t node_id_;
};

} // namespace keldo::ext::gsoap::onvif::service::impl
