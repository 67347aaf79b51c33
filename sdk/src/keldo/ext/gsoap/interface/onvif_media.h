// soapcpp2 interface: the ONVIF media service (prefix trt), its capabilities
// and the operations that the server offers or reports and the clients call.

//gsoap trt schema namespace: http://www.onvif.org/ver10/media/wsdl
//gsoap trt schema elementForm: qualified
//gsoap trt schema attributeForm: unqualified

//gsoap trt service name: MediaBinding
//gsoap trt service type: Media
//gsoap trt service namespace: http://www.onvif.org/ver10/media/wsdl
//gsoap trt service transport: http://schemas.xmlsoap.org/soap/http
//gsoap trt service style: document
//gsoap trt service encoding: literal

#import "onvif_schema.h"

class trt__ProfileCapabilities
{
    @int *MaximumNumberOfProfiles 0;
};

class trt__StreamingCapabilities
{
    @bool *RTPMulticast 0;
    @bool *RTP_USCORETCP 0;
    @bool *RTP_USCORERTSP_USCORETCP 0;
    @bool *NonAggregateControl 0;
    @bool *NoRTSPStreaming 0;
};

class trt__Capabilities
{
    trt__ProfileCapabilities *ProfileCapabilities 1;
    trt__StreamingCapabilities *StreamingCapabilities 1;
    @bool *SnapshotUri 0;
    @bool *Rotation 0;
    @bool *VideoSourceMode 0;
    @bool *OSD 0;
    @bool *TemporaryOSDText 0;
    @bool *EXICompression 0;
};

class _trt__GetServiceCapabilities
{
};

class _trt__GetServiceCapabilitiesResponse
{
    trt__Capabilities *Capabilities 1;
};

class _trt__GetVideoSources
{
};

class _trt__GetVideoSourcesResponse
{
    std::vector<tt__VideoSource *> VideoSources 0;
};

class _trt__CreateProfile
{
    std::string Name 1;
    std::string *Token 0;
};

class _trt__CreateProfileResponse
{
    tt__Profile *Profile 1;
};

class _trt__GetProfile
{
    std::string ProfileToken 1;
};

class _trt__GetProfileResponse
{
    tt__Profile *Profile 0;
};

class _trt__GetProfiles
{
};

class _trt__GetProfilesResponse
{
    std::vector<tt__Profile *> Profiles 0;
};

class _trt__AddVideoEncoderConfiguration
{
    std::string ProfileToken 1;
    std::string ConfigurationToken 1;
};

class _trt__AddVideoEncoderConfigurationResponse
{
};

class _trt__AddAudioSourceConfiguration
{
    std::string ProfileToken 1;
    std::string ConfigurationToken 1;
};

class _trt__AddAudioSourceConfigurationResponse
{
};

class _trt__AddPTZConfiguration
{
    std::string ProfileToken 1;
    std::string ConfigurationToken 1;
};

class _trt__AddPTZConfigurationResponse
{
};

class _trt__AddMetadataConfiguration
{
    std::string ProfileToken 1;
    std::string ConfigurationToken 1;
};

class _trt__AddMetadataConfigurationResponse
{
};

class _trt__RemoveVideoEncoderConfiguration
{
    std::string ProfileToken 1;
};

class _trt__RemoveVideoEncoderConfigurationResponse
{
};

class _trt__RemoveAudioSourceConfiguration
{
    std::string ProfileToken 1;
};

class _trt__RemoveAudioSourceConfigurationResponse
{
};

class _trt__RemovePTZConfiguration
{
    std::string ProfileToken 1;
};

class _trt__RemovePTZConfigurationResponse
{
};

class _trt__RemoveMetadataConfiguration
{
    std::string ProfileToken 1;
};

class _trt__RemoveMetadataConfigurationResponse
{
};

class _trt__DeleteProfile
{
    std::string ProfileToken 1;
};

class _trt__DeleteProfileResponse
{
};

class _trt__GetVideoEncoderConfigurations
{
};

class _trt__GetVideoEncoderConfigurationsResponse
{
    std::vector<tt__VideoEncoderConfiguration *> Configurations 0;
};

class _trt__GetAudioSourceConfigurations
{
};

class _trt__GetAudioSourceConfigurationsResponse
{
    std::vector<tt__AudioSourceConfiguration *> Configurations 0;
};

class _trt__GetMetadataConfigurations
{
};

class _trt__GetMetadataConfigurationsResponse
{
    std::vector<tt__MetadataConfiguration *> Configurations 0;
};

class _trt__GetAudioOutputConfigurations
{
};

class _trt__GetAudioOutputConfigurationsResponse
{
    std::vector<tt__AudioOutputConfiguration *> Configurations 0;
};

class _trt__GetVideoEncoderConfiguration
{
    std::string ConfigurationToken 1;
};

class _trt__GetVideoEncoderConfigurationResponse
{
    tt__VideoEncoderConfiguration *Configuration 1;
};

class _trt__GetAudioSourceConfiguration
{
    std::string ConfigurationToken 1;
};

class _trt__GetAudioSourceConfigurationResponse
{
    tt__AudioSourceConfiguration *Configuration 1;
};

class _trt__GetMetadataConfiguration
{
    std::string ConfigurationToken 1;
};

class _trt__GetMetadataConfigurationResponse
{
    tt__MetadataConfiguration *Configuration 1;
};

class _trt__GetCompatibleVideoEncoderConfigurations
{
    std::string ProfileToken 1;
};

class _trt__GetCompatibleVideoEncoderConfigurationsResponse
{
    std::vector<tt__VideoEncoderConfiguration *> Configurations 0;
};

class _trt__GetCompatibleAudioSourceConfigurations
{
    std::string ProfileToken 1;
};

class _trt__GetCompatibleAudioSourceConfigurationsResponse
{
    std::vector<tt__AudioSourceConfiguration *> Configurations 0;
};

class _trt__GetCompatibleMetadataConfigurations
{
    std::string ProfileToken 1;
};

class _trt__GetCompatibleMetadataConfigurationsResponse
{
    std::vector<tt__MetadataConfiguration *> Configurations 0;
};

class _trt__SetVideoEncoderConfiguration
{
    tt__VideoEncoderConfiguration *Configuration 1;
    bool ForcePersistence 1;
};

class _trt__SetVideoEncoderConfigurationResponse
{
};

class _trt__SetAudioSourceConfiguration
{
    tt__AudioSourceConfiguration *Configuration 1;
    bool ForcePersistence 1;
};

class _trt__SetAudioSourceConfigurationResponse
{
};

class _trt__SetMetadataConfiguration
{
    tt__MetadataConfiguration *Configuration 1;
    bool ForcePersistence 1;
};

class _trt__SetMetadataConfigurationResponse
{
};

class _trt__GetVideoEncoderConfigurationOptions
{
    std::string *ConfigurationToken 0;
    std::string *ProfileToken 0;
};

class _trt__GetVideoEncoderConfigurationOptionsResponse
{
    tt__VideoEncoderConfigurationOptions *Options 0;
};

class _trt__GetStreamUri
{
    tt__StreamSetup *StreamSetup 1;
    std::string ProfileToken 1;
};

class _trt__GetStreamUriResponse
{
    tt__MediaUri *MediaUri 1;
};

// Operations that the server reports as not offered.
class _trt__AddVideoSourceConfiguration
{
};

class _trt__AddVideoSourceConfigurationResponse
{
};

class _trt__RemoveVideoSourceConfiguration
{
};

class _trt__RemoveVideoSourceConfigurationResponse
{
};

class _trt__GetVideoSourceConfigurations
{
};

class _trt__GetVideoSourceConfigurationsResponse
{
};

class _trt__GetVideoSourceConfiguration
{
};

class _trt__GetVideoSourceConfigurationResponse
{
};

class _trt__GetCompatibleVideoSourceConfigurations
{
};

class _trt__GetCompatibleVideoSourceConfigurationsResponse
{
};

class _trt__SetVideoSourceConfiguration
{
};

class _trt__SetVideoSourceConfigurationResponse
{
};

class _trt__GetVideoSourceConfigurationOptions
{
};

class _trt__GetVideoSourceConfigurationOptionsResponse
{
};

class _trt__GetMetadataConfigurationOptions
{
};

class _trt__GetMetadataConfigurationOptionsResponse
{
};

class _trt__GetGuaranteedNumberOfVideoEncoderInstances
{
};

class _trt__GetGuaranteedNumberOfVideoEncoderInstancesResponse
{
};

// Operations, in the order of the media service.
int __trt__GetServiceCapabilities(_trt__GetServiceCapabilities *trt__GetServiceCapabilities, _trt__GetServiceCapabilitiesResponse &trt__GetServiceCapabilitiesResponse);
int __trt__GetVideoSources(_trt__GetVideoSources *trt__GetVideoSources, _trt__GetVideoSourcesResponse &trt__GetVideoSourcesResponse);
int __trt__CreateProfile(_trt__CreateProfile *trt__CreateProfile, _trt__CreateProfileResponse &trt__CreateProfileResponse);
int __trt__GetProfile(_trt__GetProfile *trt__GetProfile, _trt__GetProfileResponse &trt__GetProfileResponse);
int __trt__GetProfiles(_trt__GetProfiles *trt__GetProfiles, _trt__GetProfilesResponse &trt__GetProfilesResponse);
int __trt__AddVideoEncoderConfiguration(_trt__AddVideoEncoderConfiguration *trt__AddVideoEncoderConfiguration, _trt__AddVideoEncoderConfigurationResponse &trt__AddVideoEncoderConfigurationResponse);
int __trt__AddAudioSourceConfiguration(_trt__AddAudioSourceConfiguration *trt__AddAudioSourceConfiguration, _trt__AddAudioSourceConfigurationResponse &trt__AddAudioSourceConfigurationResponse);
int __trt__AddPTZConfiguration(_trt__AddPTZConfiguration *trt__AddPTZConfiguration, _trt__AddPTZConfigurationResponse &trt__AddPTZConfigurationResponse);
int __trt__AddMetadataConfiguration(_trt__AddMetadataConfiguration *trt__AddMetadataConfiguration, _trt__AddMetadataConfigurationResponse &trt__AddMetadataConfigurationResponse);
int __trt__RemoveVideoEncoderConfiguration(_trt__RemoveVideoEncoderConfiguration *trt__RemoveVideoEncoderConfiguration, _trt__RemoveVideoEncoderConfigurationResponse &trt__RemoveVideoEncoderConfigurationResponse);
int __trt__RemoveAudioSourceConfiguration(_trt__RemoveAudioSourceConfiguration *trt__RemoveAudioSourceConfiguration, _trt__RemoveAudioSourceConfigurationResponse &trt__RemoveAudioSourceConfigurationResponse);
int __trt__RemovePTZConfiguration(_trt__RemovePTZConfiguration *trt__RemovePTZConfiguration, _trt__RemovePTZConfigurationResponse &trt__RemovePTZConfigurationResponse);
int __trt__RemoveMetadataConfiguration(_trt__RemoveMetadataConfiguration *trt__RemoveMetadataConfiguration, _trt__RemoveMetadataConfigurationResponse &trt__RemoveMetadataConfigurationResponse);
int __trt__DeleteProfile(_trt__DeleteProfile *trt__DeleteProfile, _trt__DeleteProfileResponse &trt__DeleteProfileResponse);
int __trt__GetVideoEncoderConfigurations(_trt__GetVideoEncoderConfigurations *trt__GetVideoEncoderConfigurations, _trt__GetVideoEncoderConfigurationsResponse &trt__GetVideoEncoderConfigurationsResponse);
int __trt__GetAudioSourceConfigurations(_trt__GetAudioSourceConfigurations *trt__GetAudioSourceConfigurations, _trt__GetAudioSourceConfigurationsResponse &trt__GetAudioSourceConfigurationsResponse);
int __trt__GetMetadataConfigurations(_trt__GetMetadataConfigurations *trt__GetMetadataConfigurations, _trt__GetMetadataConfigurationsResponse &trt__GetMetadataConfigurationsResponse);
int __trt__GetAudioOutputConfigurations(_trt__GetAudioOutputConfigurations *trt__GetAudioOutputConfigurations, _trt__GetAudioOutputConfigurationsResponse &trt__GetAudioOutputConfigurationsResponse);
int __trt__GetVideoEncoderConfiguration(_trt__GetVideoEncoderConfiguration *trt__GetVideoEncoderConfiguration, _trt__GetVideoEncoderConfigurationResponse &trt__GetVideoEncoderConfigurationResponse);
int __trt__GetAudioSourceConfiguration(_trt__GetAudioSourceConfiguration *trt__GetAudioSourceConfiguration, _trt__GetAudioSourceConfigurationResponse &trt__GetAudioSourceConfigurationResponse);
int __trt__GetMetadataConfiguration(_trt__GetMetadataConfiguration *trt__GetMetadataConfiguration, _trt__GetMetadataConfigurationResponse &trt__GetMetadataConfigurationResponse);
int __trt__GetCompatibleVideoEncoderConfigurations(_trt__GetCompatibleVideoEncoderConfigurations *trt__GetCompatibleVideoEncoderConfigurations, _trt__GetCompatibleVideoEncoderConfigurationsResponse &trt__GetCompatibleVideoEncoderConfigurationsResponse);
int __trt__GetCompatibleAudioSourceConfigurations(_trt__GetCompatibleAudioSourceConfigurations *trt__GetCompatibleAudioSourceConfigurations, _trt__GetCompatibleAudioSourceConfigurationsResponse &trt__GetCompatibleAudioSourceConfigurationsResponse);
int __trt__GetCompatibleMetadataConfigurations(_trt__GetCompatibleMetadataConfigurations *trt__GetCompatibleMetadataConfigurations, _trt__GetCompatibleMetadataConfigurationsResponse &trt__GetCompatibleMetadataConfigurationsResponse);
int __trt__SetVideoEncoderConfiguration(_trt__SetVideoEncoderConfiguration *trt__SetVideoEncoderConfiguration, _trt__SetVideoEncoderConfigurationResponse &trt__SetVideoEncoderConfigurationResponse);
int __trt__SetAudioSourceConfiguration(_trt__SetAudioSourceConfiguration *trt__SetAudioSourceConfiguration, _trt__SetAudioSourceConfigurationResponse &trt__SetAudioSourceConfigurationResponse);
int __trt__SetMetadataConfiguration(_trt__SetMetadataConfiguration *trt__SetMetadataConfiguration, _trt__SetMetadataConfigurationResponse &trt__SetMetadataConfigurationResponse);
int __trt__GetVideoEncoderConfigurationOptions(_trt__GetVideoEncoderConfigurationOptions *trt__GetVideoEncoderConfigurationOptions, _trt__GetVideoEncoderConfigurationOptionsResponse &trt__GetVideoEncoderConfigurationOptionsResponse);
int __trt__GetStreamUri(_trt__GetStreamUri *trt__GetStreamUri, _trt__GetStreamUriResponse &trt__GetStreamUriResponse);
int __trt__AddVideoSourceConfiguration(_trt__AddVideoSourceConfiguration *trt__AddVideoSourceConfiguration, _trt__AddVideoSourceConfigurationResponse &trt__AddVideoSourceConfigurationResponse);
int __trt__RemoveVideoSourceConfiguration(_trt__RemoveVideoSourceConfiguration *trt__RemoveVideoSourceConfiguration, _trt__RemoveVideoSourceConfigurationResponse &trt__RemoveVideoSourceConfigurationResponse);
int __trt__GetVideoSourceConfigurations(_trt__GetVideoSourceConfigurations *trt__GetVideoSourceConfigurations, _trt__GetVideoSourceConfigurationsResponse &trt__GetVideoSourceConfigurationsResponse);
int __trt__GetVideoSourceConfiguration(_trt__GetVideoSourceConfiguration *trt__GetVideoSourceConfiguration, _trt__GetVideoSourceConfigurationResponse &trt__GetVideoSourceConfigurationResponse);
int __trt__GetCompatibleVideoSourceConfigurations(_trt__GetCompatibleVideoSourceConfigurations *trt__GetCompatibleVideoSourceConfigurations, _trt__GetCompatibleVideoSourceConfigurationsResponse &trt__GetCompatibleVideoSourceConfigurationsResponse);
int __trt__SetVideoSourceConfiguration(_trt__SetVideoSourceConfiguration *trt__SetVideoSourceConfiguration, _trt__SetVideoSourceConfigurationResponse &trt__SetVideoSourceConfigurationResponse);
int __trt__GetVideoSourceConfigurationOptions(_trt__GetVideoSourceConfigurationOptions *trt__GetVideoSourceConfigurationOptions, _trt__GetVideoSourceConfigurationOptionsResponse &trt__GetVideoSourceConfigurationOptionsResponse);
int __trt__GetMetadataConfigurationOptions(_trt__GetMetadataConfigurationOptions *trt__GetMetadataConfigurationOptions, _trt__GetMetadataConfigurationOptionsResponse &trt__GetMetadataConfigurationOptionsResponse);
int __trt__GetGuaranteedNumberOfVideoEncoderInstances(_trt__GetGuaranteedNumberOfVideoEncoderInstances *trt__GetGuaranteedNumberOfVideoEncoderInstances, _trt__GetGuaranteedNumberOfVideoEncoderInstancesResponse &trt__GetGuaranteedNumberOfVideoEncoderInstancesResponse);
