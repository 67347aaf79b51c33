// The ONVIF media service: profiles and their configurations (shared with
// the PTZ service), encoder options and one RTSP stream URI per profile.
#pragma once

#include "keldo/ext/gsoap/onvif/conf/profiles_and_configuration_entities.h"
#include "keldo/ext/gsoap/onvif/data/trt/capabilities.h"
#include "keldo/ext/gsoap/onvif/data/tt/media.h"

#include "soapMediaBindingService.h"

#include <map>
#include <memory>
#include <string>

namespace keldo::ext::gsoap::onvif::service::impl
{

// Everything the media service answers from. A copy of the struct shares the capabilities, the
// video source objects and the profiles record, but has its own video source and stream URI maps.
struct Media_service_configuration
{
    // May be empty; GetServiceCapabilities then answers that there is no such method.
    std::shared_ptr<data::trt::Capabilities> capabilities;
    // Only listed, never searched by token in this service. Empty pointers are left out of the
    // list.
    std::map<std::string, std::shared_ptr<data::tt::Video_source>> video_sources;
    // The part that requests change. Whoever else holds this pointer sees created and deleted
    // profiles and edited configurations at once.
    std::shared_ptr<conf::Profiles_and_configuration_entities> profiles;
    // Keyed by profile token and only read by the service. A profile needs an entry here before
    // its stream URI can be asked for, and creating a profile does not add one.
    std::map<std::string, data::tt::Media_uri> stream_uris;
};

// Each override answers one operation: it returns zero on success, and otherwise a gSOAP error
// code, usually soap->error after a look-up has set the fault. The configuration is the only state
// the class adds to its gSOAP base.
class Media_binding_service : public MediaBindingService
{
  public:
    // An empty profiles record is replaced by an empty one.
    Media_binding_service(struct soap* soap, Media_service_configuration configuration);

    // Allocates with new and passes ownership to the caller.
    MediaBindingService* copy() final override;

    int GetServiceCapabilities(_trt__GetServiceCapabilities*, _trt__GetServiceCapabilitiesResponse&) final override;
    int GetVideoSources(_trt__GetVideoSources*, _trt__GetVideoSourcesResponse&) final override;
    // Refuses a token that is already in use, and generates one if the client gives none.
    int CreateProfile(_trt__CreateProfile*, _trt__CreateProfileResponse&) final override;
    int GetProfile(_trt__GetProfile*, _trt__GetProfileResponse&) final override;
    int GetProfiles(_trt__GetProfiles*, _trt__GetProfilesResponse&) final override;
    // The Add operations take a profile token and a configuration token, and both must exist. The
    // configuration has to be in the record already; these operations create none.
    int AddVideoEncoderConfiguration(_trt__AddVideoEncoderConfiguration*,
                                     _trt__AddVideoEncoderConfigurationResponse&) final override;
    int AddAudioSourceConfiguration(_trt__AddAudioSourceConfiguration*,
                                    _trt__AddAudioSourceConfigurationResponse&) final override;
    int AddPTZConfiguration(_trt__AddPTZConfiguration*, _trt__AddPTZConfigurationResponse&) final override;
    int AddMetadataConfiguration(_trt__AddMetadataConfiguration*, _trt__AddMetadataConfigurationResponse&) final override;
    // The Remove operations detach by passing nullptr to the profile's setter, so they succeed
    // even if the profile had no such configuration.
    int RemoveVideoEncoderConfiguration(_trt__RemoveVideoEncoderConfiguration*,
                                        _trt__RemoveVideoEncoderConfigurationResponse&) final override;
    int RemoveAudioSourceConfiguration(_trt__RemoveAudioSourceConfiguration*,
                                       _trt__RemoveAudioSourceConfigurationResponse&) final override;
    int RemovePTZConfiguration(_trt__RemovePTZConfiguration*, _trt__RemovePTZConfigurationResponse&) final override;
    int RemoveMetadataConfiguration(_trt__RemoveMetadataConfiguration*,
                                    _trt__RemoveMetadataConfigurationResponse&) final override;
    // Refuses a profile that is marked as fixed.
    int DeleteProfile(_trt__DeleteProfile*, _trt__DeleteProfileResponse&) final override;
    // The plural reads take no account of the request and list everything of their kind in token
    // order.
    int GetVideoEncoderConfigurations(_trt__GetVideoEncoderConfigurations*,
                                      _trt__GetVideoEncoderConfigurationsResponse&) final override;
    int GetAudioSourceConfigurations(_trt__GetAudioSourceConfigurations*,
                                     _trt__GetAudioSourceConfigurationsResponse&) final override;
    int GetMetadataConfigurations(_trt__GetMetadataConfigurations*,
                                  _trt__GetMetadataConfigurationsResponse&) final override;
    int GetAudioOutputConfigurations(_trt__GetAudioOutputConfigurations*,
                                     _trt__GetAudioOutputConfigurationsResponse&) final override;
    // The singular reads answer an unknown token with the "ter:NoConfig" fault.
    int GetVideoEncoderConfiguration(_trt__GetVideoEncoderConfiguration*,
                                     _trt__GetVideoEncoderConfigurationResponse&) final override;
    int GetAudioSourceConfiguration(_trt__GetAudioSourceConfiguration*,
                                    _trt__GetAudioSourceConfigurationResponse&) final override;
    int GetMetadataConfiguration(_trt__GetMetadataConfiguration*, _trt__GetMetadataConfigurationResponse&) final override;
    // The profile token is only checked for existence. The answer is then every stored
    // configuration of the kind, without filtering by what the profile already contains.
    int GetCompatibleVideoEncoderConfigurations(_trt__GetCompatibleVideoEncoderConfigurations*,
                                                _trt__GetCompatibleVideoEncoderConfigurationsResponse&) final override;
    int GetCompatibleAudioSourceConfigurations(_trt__GetCompatibleAudioSourceConfigurations*,
                                               _trt__GetCompatibleAudioSourceConfigurationsResponse&) final override;
    int GetCompatibleMetadataConfigurations(_trt__GetCompatibleMetadataConfigurations*,
                                            _trt__GetCompatibleMetadataConfigurationsResponse&) final override;
    // Changes the stored configuration only if options exist for it and the requested values fit
    // them without adjustment.
    int SetVideoEncoderConfiguration(_trt__SetVideoEncoderConfiguration*,
                                     _trt__SetVideoEncoderConfigurationResponse&) final override;
    // This and the metadata setter find the stored configuration by the token inside the submitted
    // one and write its values in place, without checking options.
    int SetAudioSourceConfiguration(_trt__SetAudioSourceConfiguration*,
                                    _trt__SetAudioSourceConfigurationResponse&) final override;
    int SetMetadataConfiguration(_trt__SetMetadataConfiguration*, _trt__SetMetadataConfigurationResponse&) final override;
    // Both tokens are optional; with neither, the first configuration in token order that has an
    // options entry decides.
    int GetVideoEncoderConfigurationOptions(_trt__GetVideoEncoderConfigurationOptions*,
                                            _trt__GetVideoEncoderConfigurationOptionsResponse&) final override;
    // Accepts only unicast RTP over RTSP without a tunnel, and tests that before it looks at the
    // profile token.
    int GetStreamUri(_trt__GetStreamUri*, _trt__GetStreamUriResponse&) final override;

    // The declarations from here to the end of the public part have generated bodies that report
    // the operation as not implemented.
    int AddVideoSourceConfiguration(_trt__AddVideoSourceConfiguration*,
                                    _trt__AddVideoSourceConfigurationResponse&) final override;
    int RemoveVideoSourceConfiguration(_trt__RemoveVideoSourceConfiguration*,
                                       _trt__RemoveVideoSourceConfigurationResponse&) final override;
    int GetVideoSourceConfigurations(_trt__GetVideoSourceConfigurations*,
                                     _trt__GetVideoSourceConfigurationsResponse&) final override;
    int GetVideoSourceConfiguration(_trt__GetVideoSourceConfiguration*,
                                    _trt__GetVideoSourceConfigurationResponse&) final override;
    int GetCompatibleVideoSourceConfigurations(_trt__GetCompatibleVideoSourceConfigurations*,
                                               _trt__GetCompatibleVideoSourceConfigurationsResponse&) final override;
    int SetVideoSourceConfiguration(_trt__SetVideoSourceConfiguration*,
                                    _trt__SetVideoSourceConfigurationResponse&) final override;
    int GetVideoSourceConfigurationOptions(_trt__GetVideoSourceConfigurationOptions*,
                                           _trt__GetVideoSourceConfigurationOptionsResponse&) final override;
    int GetMetadataConfigurationOptions(_trt__GetMetadataConfigurationOptions*,
                                        _trt__GetMetadataConfigurationOptionsResponse&) final override;
    int GetGuaranteedNumberOfVideoEncoderInstances(
        _trt__GetGuaranteedNumberOfVideoEncoderInstances*,
        _trt__GetGuaranteedNumberOfVideoEncoderInstancesResponse&) final override;

  private:
    // The constructor makes sure that the profiles pointer in here is set, and the handlers rely
    // on that without testing it again.
    Media_service_configuration configuration_;
};

} // namespace keldo::ext::gsoap::onvif::service::impl
