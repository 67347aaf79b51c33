// The ONVIF device IO service: relay outputs (shared with the device service)
// listed, configured and switched through the server's bus, and digital
// inputs whose changes become events of every pull-point subscription.
#pragma once

#include "keldo/ext/gsoap/onvif/conf/message.h"
#include "keldo/ext/gsoap/onvif/conf/relay_outputs_and_options.h"
#include "keldo/ext/gsoap/onvif/data/tmd/device_io.h"
#include "keldo/ext/gsoap/onvif/data/tt/device.h"
#include "keldo/ext/gsoap/onvif/service/impl/pull_point_subscription_manager.h"

#include "soapDeviceIOBindingService.h"

#include <cstdint>
#include <map>
#include <memory>
#include <string>

namespace keldo::ext::gsoap::onvif::service::impl
{

// Copying this struct copies the maps and the capabilities but only the pointers to the relay
// record and to the inputs, so two copies still refer to the same relay outputs and digital
// inputs.
struct Device_io_service_configuration
{
    data::tmd::Capabilities capabilities;
    std::shared_ptr<conf::Relay_outputs_and_options> relay_outputs_and_options;
    // An input changed through one copy of the map is seen through every other copy, while an
    // entry added to or removed from one copy is not.
    std::map<std::string, std::shared_ptr<data::tt::Digital_input>> digital_inputs;
    // This map is separate from digital_inputs, and the types do not make the two hold the same
    // tokens.
    std::map<std::string, data::tmd::Digital_input_configuration_options> digital_input_configuration_options;
    // The initializer gives this member a value even when whoever fills in the struct leaves it
    // out.
    data::tmd::Digital_input_configuration_options default_digital_input_configuration_options{{}};
};

// Implements the operations of the gSOAP service class: each override receives the parsed request
// by pointer, fills the response by reference and returns a gSOAP status, where zero means
// success.
class Device_io_binding_service : public DeviceIOBindingService
{
  public:
    // An empty manager or bus throws keldo::Invalid_pointer.
    Device_io_binding_service(struct soap* soap, Device_io_service_configuration configuration,
                              std::shared_ptr<Pull_point_subscription_manager> manager,
                              std::shared_ptr<conf::Message_bus> bus);

    // The result has the base type, as the overridden function demands. gSOAP servers use copy to
    // give a thread its own service object.
    DeviceIOBindingService* copy() final override;

    int GetServiceCapabilities(_tmd__GetServiceCapabilities*, _tmd__GetServiceCapabilitiesResponse&) final override;
    int GetRelayOutputOptions(_tmd__GetRelayOutputOptions*, _tmd__GetRelayOutputOptionsResponse&) final override;
    int GetRelayOutputs(_tmd__GetRelayOutputs*, _tmd__GetRelayOutputsResponse&) final override;
    int SetRelayOutputSettings(_tmd__SetRelayOutputSettings*, _tmd__SetRelayOutputSettingsResponse&) final override;
    int SetRelayOutputState(_tmd__SetRelayOutputState*, _tmd__SetRelayOutputStateResponse&) final override;
    int GetDigitalInputs(_tmd__GetDigitalInputs*, _tmd__GetDigitalInputsResponse&) final override;
    int GetDigitalInputConfigurationOptions(_tmd__GetDigitalInputConfigurationOptions*,
                                            _tmd__GetDigitalInputConfigurationOptionsResponse&) final override;
    int SetDigitalInputConfigurations(_tmd__SetDigitalInputConfigurations*,
                                      _tmd__SetDigitalInputConfigurationsResponse&) final override;
    int GetVideoSources(tmd__Get*, tmd__GetResponse&) final override;
    int GetVideoSourceConfiguration(_tmd__GetVideoSourceConfiguration*,
                                    _tmd__GetVideoSourceConfigurationResponse&) final override;
    int SetVideoSourceConfiguration(_tmd__SetVideoSourceConfiguration*,
                                    _tmd__SetVideoSourceConfigurationResponse&) final override;
    int GetVideoSourceConfigurationOptions(_tmd__GetVideoSourceConfigurationOptions*,
                                           _tmd__GetVideoSourceConfigurationOptionsResponse&) final override;

    // Raises the digital-input event of the input for every subscription;
    // false (with an Error line) when no input has the token.
    bool publish_digital_input_state(const std::string& token, bool state);

  private:
    // Held by value, so each service object has its own maps over shared entries.
    Device_io_service_configuration configuration_;
    // Shared ownership keeps the manager alive for as long as this service exists.
    std::shared_ptr<Pull_point_subscription_manager> manager_;
    std::shared_ptr<conf::Message_bus> bus_;
    // Members are initialized in the order of declaration, so this one comes last and its
    // initializer may use bus_. It has no default value here.
    std::uint32_t node_id_;
};

} // namespace keldo::ext::gsoap::onvif::service::impl
