// soapcpp2 interface: the ONVIF device IO service (prefix tmd), its
// capabilities and options, and the operations that the server offers or
// reports.

//gsoap tmd schema namespace: http://www.onvif.org/ver10/deviceIO/wsdl
//gsoap tmd schema elementForm: qualified
//gsoap tmd schema attributeForm: unqualified

//gsoap tmd service name: DeviceIOBinding
//gsoap tmd service type: DeviceIO
//gsoap tmd service namespace: http://www.onvif.org/ver10/deviceIO/wsdl
//gsoap tmd service transport: http://schemas.xmlsoap.org/soap/http
//gsoap tmd service style: document
//gsoap tmd service encoding: literal

#import "onvif_schema.h"

class tmd__Capabilities
{
    @int VideoSources 1;
    @int VideoOutputs 1;
    @int AudioSources 1;
    @int AudioOutputs 1;
    @int RelayOutputs 1;
    @int SerialPorts 1;
    @int DigitalInputs 1;
    @bool DigitalInputOptions 1;
};

class tmd__RelayOutputOptions
{
    std::vector<enum tt__RelayMode> Mode 1;
    std::string *DelayTimes 0;
    bool *Discrete 0;
    @std::string token 1;
};

class tmd__DigitalInputConfigurationOptions
{
    std::vector<enum tt__DigitalIdleState> IdleState 0;
};

class tmd__Get
{
    std::string Token 1;
};

class tmd__GetResponse
{
    std::vector<std::string> Token 0;
};

class _tmd__GetServiceCapabilities
{
};

class _tmd__GetServiceCapabilitiesResponse
{
    tmd__Capabilities *Capabilities 1;
};

class _tmd__GetRelayOutputOptions
{
    std::string *RelayOutputToken 0;
};

class _tmd__GetRelayOutputOptionsResponse
{
    std::vector<tmd__RelayOutputOptions *> RelayOutputOptions 0;
};

class _tmd__GetRelayOutputs
{
};

class _tmd__GetRelayOutputsResponse
{
    std::vector<tt__RelayOutput *> RelayOutputs 0;
};

class _tmd__SetRelayOutputSettings
{
    tt__RelayOutput *RelayOutput 1;
};

class _tmd__SetRelayOutputSettingsResponse
{
};

class _tmd__SetRelayOutputState
{
    std::string RelayOutputToken 1;
    enum tt__RelayLogicalState LogicalState 1;
};

class _tmd__SetRelayOutputStateResponse
{
};

class _tmd__GetDigitalInputs
{
};

class _tmd__GetDigitalInputsResponse
{
    std::vector<tt__DigitalInput *> DigitalInputs 0;
};

class _tmd__GetDigitalInputConfigurationOptions
{
    std::string *Token 0;
};

class _tmd__GetDigitalInputConfigurationOptionsResponse
{
    tmd__DigitalInputConfigurationOptions *DigitalInputOptions 1;
};

class _tmd__SetDigitalInputConfigurations
{
    std::vector<tt__DigitalInput *> DigitalInputs 1;
};

class _tmd__SetDigitalInputConfigurationsResponse
{
};

// Operations that the server reports as not offered.
class _tmd__GetVideoSourceConfiguration
{
};

class _tmd__GetVideoSourceConfigurationResponse
{
};

class _tmd__SetVideoSourceConfiguration
{
};

class _tmd__SetVideoSourceConfigurationResponse
{
};

class _tmd__GetVideoSourceConfigurationOptions
{
};

class _tmd__GetVideoSourceConfigurationOptionsResponse
{
};

int __tmd__GetServiceCapabilities(_tmd__GetServiceCapabilities *tmd__GetServiceCapabilities, _tmd__GetServiceCapabilitiesResponse &tmd__GetServiceCapabilitiesResponse);
int __tmd__GetRelayOutputOptions(_tmd__GetRelayOutputOptions *tmd__GetRelayOutputOptions, _tmd__GetRelayOutputOptionsResponse &tmd__GetRelayOutputOptionsResponse);
int __tmd__GetRelayOutputs(_tmd__GetRelayOutputs *tmd__GetRelayOutputs, _tmd__GetRelayOutputsResponse &tmd__GetRelayOutputsResponse);
int __tmd__SetRelayOutputSettings(_tmd__SetRelayOutputSettings *tmd__SetRelayOutputSettings, _tmd__SetRelayOutputSettingsResponse &tmd__SetRelayOutputSettingsResponse);
int __tmd__SetRelayOutputState(_tmd__SetRelayOutputState *tmd__SetRelayOutputState, _tmd__SetRelayOutputStateResponse &tmd__SetRelayOutputStateResponse);
int __tmd__GetDigitalInputs(_tmd__GetDigitalInputs *tmd__GetDigitalInputs, _tmd__GetDigitalInputsResponse &tmd__GetDigitalInputsResponse);
int __tmd__GetDigitalInputConfigurationOptions(_tmd__GetDigitalInputConfigurationOptions *tmd__GetDigitalInputConfigurationOptions, _tmd__GetDigitalInputConfigurationOptionsResponse &tmd__GetDigitalInputConfigurationOptionsResponse);
int __tmd__SetDigitalInputConfigurations(_tmd__SetDigitalInputConfigurations *tmd__SetDigitalInputConfigurations, _tmd__SetDigitalInputConfigurationsResponse &tmd__SetDigitalInputConfigurationsResponse);
int __tmd__GetVideoSources(tmd__Get *tmd__GetVideoSources, tmd__GetResponse &tmd__GetVideoSourcesResponse);
int __tmd__GetVideoSourceConfiguration(_tmd__GetVideoSourceConfiguration *tmd__GetVideoSourceConfiguration, _tmd__GetVideoSourceConfigurationResponse &tmd__GetVideoSourceConfigurationResponse);
int __tmd__SetVideoSourceConfiguration(_tmd__SetVideoSourceConfiguration *tmd__SetVideoSourceConfiguration, _tmd__SetVideoSourceConfigurationResponse &tmd__SetVideoSourceConfigurationResponse);
int __tmd__GetVideoSourceConfigurationOptions(_tmd__GetVideoSourceConfigurationOptions *tmd__GetVideoSourceConfigurationOptions, _tmd__GetVideoSourceConfigurationOptionsResponse &tmd__GetVideoSourceConfigurationOptionsResponse);
