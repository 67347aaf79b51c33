#include "keldo/ext/gsoap/onvif/data/tmd/device_io.h"

#include "keldo/ext/gsoap/onvif/data/soap_values.h"

namespace keldo::ext::gsoap::onvif::data::tmd
{

tmd__Capabilities* Capabilities::to_soap(struct soap* soap) const
{
    auto* r = soap_new_tmd__Capabilities(soap);
    r->VideoSources = video_sources;
    r->VideoOutputs = video_outputs;
    r->AudioSources = audio_sources;
    r->AudioOutputs = audio_outputs;
    r->RelayOutputs = relay_outputs;
    r->SerialPorts = serial_ports;
    r->DigitalInputs = digital_inputs;
    r->DigitalInputOptions = digital_input_options;
    return r;
}

tmd__RelayOutputOptions* Relay_output_options::to_soap(struct soap* soap) const
{
    auto* r = soap_new_tmd__RelayOutputOptions(soap);
    for (tt::Relay_mode m : mode)
        r->Mode.push_back(map_enum<tt__RelayMode>(m));
    r->DelayTimes = optional_to_soap(soap, delay_times);
    r->Discrete = optional_to_soap(soap, discrete);
    r->token = token;
    return r;
}

tmd__DigitalInputConfigurationOptions* Digital_input_configuration_options::to_soap(struct soap* soap) const
{
    auto* r = soap_new_tmd__DigitalInputConfigurationOptions(soap);
    for (tt::Digital_idle_state s : idle_state)
        r->IdleState.push_back(map_enum<tt__DigitalIdleState>(s));
    return r;
}

} // namespace keldo::ext::gsoap::onvif::data::tmd
