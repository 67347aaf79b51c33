// soapcpp2 interface: the ONVIF PTZ service (prefix tptz) with the operations
// that the server offers and the clients call.

//gsoap tptz schema namespace: http://www.onvif.org/ver20/ptz/wsdl
//gsoap tptz schema elementForm: qualified
//gsoap tptz schema attributeForm: unqualified

//gsoap tptz service name: PTZBinding
//gsoap tptz service type: PTZ
//gsoap tptz service namespace: http://www.onvif.org/ver20/ptz/wsdl
//gsoap tptz service transport: http://schemas.xmlsoap.org/soap/http
//gsoap tptz service style: document
//gsoap tptz service encoding: literal

#import "onvif_schema.h"

class _tptz__GetConfigurations
{
};

class _tptz__GetConfigurationsResponse
{
    std::vector<tt__PTZConfiguration *> PTZConfiguration 0;
};

class _tptz__GetStatus
{
    std::string ProfileToken 1;
};

class _tptz__GetStatusResponse
{
    tt__PTZStatus *PTZStatus 1;
};

class _tptz__GetConfiguration
{
    std::string PTZConfigurationToken 1;
};

class _tptz__GetConfigurationResponse
{
    tt__PTZConfiguration *PTZConfiguration 1;
};

class _tptz__GetNodes
{
};

class _tptz__GetNodesResponse
{
    std::vector<tt__PTZNode *> PTZNode 0;
};

class _tptz__GetNode
{
    std::string NodeToken 1;
};

class _tptz__GetNodeResponse
{
    tt__PTZNode *PTZNode 1;
};

class _tptz__SetConfiguration
{
    tt__PTZConfiguration *PTZConfiguration 1;
    bool ForcePersistence 1;
};

class _tptz__SetConfigurationResponse
{
};

class _tptz__GetConfigurationOptions
{
    std::string ConfigurationToken 1;
};

class _tptz__GetConfigurationOptionsResponse
{
    tt__PTZConfigurationOptions *PTZConfigurationOptions 1;
};

class _tptz__ContinuousMove
{
    std::string ProfileToken 1;
    tt__PTZSpeed *Velocity 0;
    xsd__duration *Timeout 0;
};

class _tptz__ContinuousMoveResponse
{
};

class _tptz__Stop
{
    std::string ProfileToken 1;
    bool *PanTilt 0;
    bool *Zoom 0;
};

class _tptz__StopResponse
{
};

int __tptz__GetConfigurations(_tptz__GetConfigurations *tptz__GetConfigurations, _tptz__GetConfigurationsResponse &tptz__GetConfigurationsResponse);
int __tptz__GetStatus(_tptz__GetStatus *tptz__GetStatus, _tptz__GetStatusResponse &tptz__GetStatusResponse);
int __tptz__GetConfiguration(_tptz__GetConfiguration *tptz__GetConfiguration, _tptz__GetConfigurationResponse &tptz__GetConfigurationResponse);
int __tptz__GetNodes(_tptz__GetNodes *tptz__GetNodes, _tptz__GetNodesResponse &tptz__GetNodesResponse);
int __tptz__GetNode(_tptz__GetNode *tptz__GetNode, _tptz__GetNodeResponse &tptz__GetNodeResponse);
int __tptz__SetConfiguration(_tptz__SetConfiguration *tptz__SetConfiguration, _tptz__SetConfigurationResponse &tptz__SetConfigurationResponse);
int __tptz__GetConfigurationOptions(_tptz__GetConfigurationOptions *tptz__GetConfigurationOptions, _tptz__GetConfigurationOptionsResponse &tptz__GetConfigurationOptionsResponse);
int __tptz__ContinuousMove(_tptz__ContinuousMove *tptz__ContinuousMove, _tptz__ContinuousMoveResponse &tptz__ContinuousMoveResponse);
int __tptz__Stop(_tptz__Stop *tptz__Stop, _tptz__StopResponse &tptz__StopResponse);
