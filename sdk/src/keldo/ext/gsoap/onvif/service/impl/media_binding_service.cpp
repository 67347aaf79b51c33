/*
 * Answers ONVIF media requests from maps held in memory. A typical handler resolves the client's
 * token through find_profile_or_fault or find_in, returns soap->error if that set a fault, and
 * otherwise converts the object with to_soap or changes it in place. Profiles and configurations
 * live in one record behind a shared pointer, so a change made through one service object is seen
 * by its copies. Handlers that differ only in the kind of configuration are generated by macros,
 * and the video source operations on configurations just report that they are not implemented.
 */
#include "keldo/ext/gsoap/onvif/service/impl/media_binding_service.h"

#include "keldo/exception.h"
#include "keldo/ext/gsoap/onvif/data/required_element_missing.h"
#include "keldo/ext/gsoap/onvif/service/impl/faults.h"
#include "keldo/ext/gsoap/util/faults.h"

#include <boost/uuid/random_generator.hpp>
#include <boost/uuid/uuid_io.hpp>

namespace keldo::ext::gsoap::onvif::service::impl
{

namespace tt = keldo::ext::gsoap::onvif::data::tt;
using util::soap_no_method;
using util::soap_ok;

namespace
{
// Looks up a configuration by token and sets the "ter:NoConfig" fault if there is none. The
// element type C is deduced from the map, so one template serves every kind of configuration.
template <typename C>
std::shared_ptr<C> find_in(const std::map<std::string, std::shared_ptr<C>>& map, const std::string& token,
                           struct soap* soap)
{
    const auto found = map.find(token);
    // A missing key becomes a null pointer here, so a token that is absent and a token stored with
    // an empty pointer take the same path and give the same fault.
    return find_configuration_or_fault(found == map.end() ? nullptr : found->second, soap);
}

// Appends the converted values to out, which is not cleared first. The order is that of the
// tokens, because std::map is sorted by key: "a" comes before "b" whichever was added first. Empty
// pointers are skipped, so out may end up shorter than the map.
template <typename S, typename C>
void all_to_soap(struct soap* soap, const std::map<std::string, std::shared_ptr<C>>& map, std::vector<S*>& out)
{
    for (const auto& [token, value] : map)
        if (value)
            out.push_back(value->to_soap(soap));
}

// Unicast RTP over RTSP without a tunnel; an absent setup or transport is
// refused without being read.
bool supported_stream_setup(const tt__StreamSetup* setup)
{
    // The && chain stops at the first false part, so each pointer is tested before it is read.
    // Tunnel has to be null: RTP_Unicast over RTSP passes, but the same setup with any tunnel
    // element present does not.
    return setup && setup->Stream == tt__StreamType__RTP_Unicast && setup->Transport &&
           setup->Transport->Protocol == tt__TransportProtocol__RTSP && !setup->Transport->Tunnel;
}

// Builds one string literal from the operation name: #op turns the name into text, and the
// compiler joins adjacent literals. For GetVideoSourceConfiguration the text starts with "virtual
// int GetVideoSourceConfiguration( _trt__GetVideoSourceConfiguration
// *trt__GetVideoSourceConfiguration".
#define KELDO_MEDIA_NOT_IMPLEMENTED_TEXT(op)                                                                      \
    "virtual int " #op "( _trt__" #op " *trt__" #op ", _trt__" #op "Response &trt__" #op                        \
    "Response) final override"
} // namespace

Media_binding_service::Media_binding_service(struct soap* soap, Media_service_configuration configuration)
    : MediaBindingService(soap), configuration_(std::move(configuration))
{
    // The handlers dereference profiles without a test, so it must be set before the first
    // request. With an empty pointer the service starts with a new record of its own, which only
    // its copies share.
    if (!configuration_.profiles)
        configuration_.profiles = std::make_shared<conf::Profiles_and_configuration_entities>();
}

// Returns a new object that the caller has to delete. It uses the same soap context and gets a
// copy of the configuration struct: the profiles record stays shared, so a profile created through
// the copy also appears here, while the video source and stream URI maps are duplicated.
MediaBindingService* Media_binding_service::copy()
{
    return new Media_binding_service(soap, configuration_);
}

int Media_binding_service::GetServiceCapabilities(_trt__GetServiceCapabilities*,
                                                  _trt__GetServiceCapabilitiesResponse& response)
{
    // Without configured capabilities the operation is answered like one that the service does not
    // have.
    if (!configuration_.capabilities)
        return soap_no_method;
    response.Capabilities = configuration_.capabilities->to_soap(soap);
    return soap_ok;
}

int Media_binding_service::GetVideoSources(_trt__GetVideoSources*, _trt__GetVideoSourcesResponse& response)
{
    all_to_soap(soap, configuration_.video_sources, response.VideoSources);
    return soap_ok;
}

// Adds a profile to the shared record under the client's token or a generated one. The profile
// starts without configurations; the Add operations attach them afterwards by its token.
int Media_binding_service::CreateProfile(_trt__CreateProfile* request, _trt__CreateProfileResponse& response)
{
    const std::string name = request ? request->Name : std::string();
    // The token is optional in the request. If it is absent, a random UUID in text form takes its
    // place, so the client has to read the token from the response. A missing request is handled
    // the same way, with an empty name.
    const std::string token = request && request->Token
                                  ? *request->Token
                                  : boost::uuids::to_string(boost::uuids::random_generator()());
    // A reference, so that the insertion below goes into the shared record and not into a copy of
    // the map.
    auto& profiles = configuration_.profiles->profiles;
    // Refuses a duplicate before anything is built, so the existing profile stays as it was.
    if (profiles.count(token))
        return faults::profile_exists.respond(soap);
    auto profile = std::make_shared<tt::Profile>(name, nullptr, nullptr, nullptr, nullptr, nullptr, token, false);
    // emplace reports false only if the key is already there, which the check above has ruled out.
    // The throw therefore signals a broken assumption and not an error of the client.
    if (!profiles.emplace(token, profile).second)
        throw keldo::cntr::Map_insertion_failure();
    response.Profile = profile->to_soap(soap);
    return soap_ok;
}

int Media_binding_service::GetProfile(_trt__GetProfile* request, _trt__GetProfileResponse& response)
{
    // A missing request is looked up as an empty token, so it takes the same path as an unknown
    // profile instead of dereferencing a null pointer.
    const auto profile =
        find_profile_or_fault(configuration_.profiles->profiles, request ? request->ProfileToken : "", soap);
    // The look-up has already set the fault in the context; soap->error holds its code, and
    // returning it makes gSOAP send the fault.
    if (!profile)
        return soap->error;
    response.Profile = profile->to_soap(soap);
    return soap_ok;
}

int Media_binding_service::GetProfiles(_trt__GetProfiles*, _trt__GetProfilesResponse& response)
{
    // Lists profiles in token order, not in the order of creation.
    all_to_soap(soap, configuration_.profiles->profiles, response.Profiles);
    return soap_ok;
}

// Generates one Add operation. The arguments are the operation name, the member of the profiles
// record to search and the profile's setter. Both tokens are resolved before the setter runs, so a
// request with one bad token changes nothing; if both are bad, the client gets the profile fault.
// The setter receives the map's own shared pointer, not a clone of the configuration. The Remove
// operations below use the same setters with nullptr, and leave the configuration in its map.
#define KELDO_MEDIA_ADD(op, map, setter)                                                                          \
    int Media_binding_service::op(_trt__##op* request, _trt__##op##Response&)                                    \
    {                                                                                                            \
        if (!request)                                                                                            \
            return faults::no_profile.respond(soap);                                                             \
        const auto profile = find_profile_or_fault(configuration_.profiles->profiles, request->ProfileToken, soap); \
        if (!profile)                                                                                            \
            return soap->error;                                                                                  \
        auto configuration = find_in(configuration_.profiles->map, request->ConfigurationToken, soap);          \
        if (!configuration)                                                                                      \
            return soap->error;                                                                                  \
        profile->setter(std::move(configuration));                                                               \
        return soap_ok;                                                                                          \
    }

// Each line expands to a complete method definition. A further kind needs a map in the profiles
// record, a setter in the profile and a declaration in the class.
KELDO_MEDIA_ADD(AddVideoEncoderConfiguration, video_encoder_configurations, set_video_encoder_configuration)
KELDO_MEDIA_ADD(AddAudioSourceConfiguration, audio_source_configurations, set_audio_source_configuration)
KELDO_MEDIA_ADD(AddPTZConfiguration, ptz_configurations, set_ptz_configuration)
KELDO_MEDIA_ADD(AddMetadataConfiguration, metadata_configurations, set_metadata_configuration)
#undef KELDO_MEDIA_ADD

#define KELDO_MEDIA_REMOVE(op, setter)                                                                            \
    int Media_binding_service::op(_trt__##op* request, _trt__##op##Response&)                                    \
    {                                                                                                            \
        const auto profile = find_profile_or_fault(configuration_.profiles->profiles,                            \
                                                   request ? request->ProfileToken : std::string(), soap);       \
        if (!profile)                                                                                            \
            return soap->error;                                                                                  \
        profile->setter(nullptr);                                                                                \
        return soap_ok;                                                                                          \
    }

KELDO_MEDIA_REMOVE(RemoveVideoEncoderConfiguration, set_video_encoder_configuration)
KELDO_MEDIA_REMOVE(RemoveAudioSourceConfiguration, set_audio_source_configuration)
KELDO_MEDIA_REMOVE(RemovePTZConfiguration, set_ptz_configuration)
KELDO_MEDIA_REMOVE(RemoveMetadataConfiguration, set_metadata_configuration)
#undef KELDO_MEDIA_REMOVE

int Media_binding_service::DeleteProfile(_trt__DeleteProfile* request, _trt__DeleteProfileResponse&)
{
    // Refers to the map in the shared record, so the erasure applies to every copy of the service.
    auto& profiles = configuration_.profiles->profiles;
    const auto profile = find_profile_or_fault(profiles, request ? request->ProfileToken : std::string(), soap);
    if (!profile)
        return soap->error;
    // The fixed flag may be absent, so its presence is tested before its value is read. An absent
    // flag counts as not fixed, and the profile can be deleted.
    if (profile->fixed() && *profile->fixed())
        return faults::deletion_of_fixed_profile.respond(soap);
    // Erases by the profile's own token, which relies on each profile being stored under that same
    // token; otherwise nothing is erased and this throws. The local shared pointer keeps the
    // profile alive while its entry goes away. The configurations it used remain in their own
    // maps.
    if (profiles.erase(profile->token()) != 1)
        throw keldo::cntr::Map_erasure_failure();
    return soap_ok;
}

int Media_binding_service::GetVideoEncoderConfigurations(_trt__GetVideoEncoderConfigurations*,
                                                         _trt__GetVideoEncoderConfigurationsResponse& response)
{
    // Returns every stored encoder configuration, whether or not a profile uses it.
    all_to_soap(soap, configuration_.profiles->video_encoder_configurations, response.Configurations);
    return soap_ok;
}

int Media_binding_service::GetAudioSourceConfigurations(_trt__GetAudioSourceConfigurations*,
                                                        _trt__GetAudioSourceConfigurationsResponse& response)
{
    all_to_soap(soap, configuration_.profiles->audio_source_configurations, response.Configurations);
    return soap_ok;
}

int Media_binding_service::GetMetadataConfigurations(_trt__GetMetadataConfigurations*,
                                                     _trt__GetMetadataConfigurationsResponse& response)
{
    all_to_soap(soap, configuration_.profiles->metadata_configurations, response.Configurations);
    return soap_ok;
}

int Media_binding_service::GetAudioOutputConfigurations(_trt__GetAudioOutputConfigurations*,
                                                        _trt__GetAudioOutputConfigurationsResponse& response)
{
    // Audio output configurations can only be listed in this service; no operation here attaches,
    // reads singly or changes one.
    all_to_soap(soap, configuration_.profiles->audio_output_configurations, response.Configurations);
    return soap_ok;
}

// Generates the read of a single configuration by token. The macro parameter is called map, so the
// preprocessor replaces every separate word map in the body; writing std::map there would not
// compile.
#define KELDO_MEDIA_GET(op, map)                                                                                  \
    int Media_binding_service::op(_trt__##op* request, _trt__##op##Response& response)                           \
    {                                                                                                            \
        const auto configuration =                                                                               \
            find_in(configuration_.profiles->map, request ? request->ConfigurationToken : std::string(), soap); \
        if (!configuration)                                                                                      \
            return soap->error;                                                                                  \
        response.Configuration = configuration->to_soap(soap);                                                   \
        return soap_ok;                                                                                          \
    }

// The token is that of the configuration itself, so no profile is involved in these reads.
KELDO_MEDIA_GET(GetVideoEncoderConfiguration, video_encoder_configurations)
KELDO_MEDIA_GET(GetAudioSourceConfiguration, audio_source_configurations)
KELDO_MEDIA_GET(GetMetadataConfiguration, metadata_configurations)
#undef KELDO_MEDIA_GET

#define KELDO_MEDIA_COMPATIBLE(op, map)                                                                           \
    int Media_binding_service::op(_trt__##op* request, _trt__##op##Response& response)                           \
    {                                                                                                            \
        if (!find_profile_or_fault(configuration_.profiles->profiles,                                            \
                                   request ? request->ProfileToken : std::string(), soap))                       \
            return soap->error;                                                                                  \
        all_to_soap(soap, configuration_.profiles->map, response.Configurations);                                \
        return soap_ok;                                                                                          \
    }

KELDO_MEDIA_COMPATIBLE(GetCompatibleVideoEncoderConfigurations, video_encoder_configurations)
KELDO_MEDIA_COMPATIBLE(GetCompatibleAudioSourceConfigurations, audio_source_configurations)
KELDO_MEDIA_COMPATIBLE(GetCompatibleMetadataConfigurations, metadata_configurations)
#undef KELDO_MEDIA_COMPATIBLE

int Media_binding_service::SetVideoEncoderConfiguration(_trt__SetVideoEncoderConfiguration* request,
                                                        _trt__SetVideoEncoderConfigurationResponse&)
{
    // A missing request and a request without a configuration both reach tt::required as a null
    // pointer and so are one case. The result is a separate object, which leaves the stored
    // configuration alone until every check has passed.
    tt::Video_encoder_configuration requested(tt::required(request ? request->Configuration : nullptr,
                                                           "trt:SetVideoEncoderConfiguration",
                                                           "trt:Configuration", "tt:VideoEncoderConfiguration"));
    // The token inside the submitted configuration selects the stored one; the request has no
    // other key that is used here.
    const auto stored = find_in(configuration_.profiles->video_encoder_configurations, requested.token, soap);
    if (!stored)
        return soap->error;
    // A value outside the offered ranges is refused rather than clamped: an
    // answer of success must mean that the stored configuration now holds
    // what the client asked for.
    const auto& options = configuration_.profiles->video_encoder_configuration_options;
    // Without an options entry there is nothing to check the values against, so the change is
    // refused. The configuration itself exists, hence ConfigModify and not NoConfig.
    if (!options.count(requested.token))
        return faults::config_modify.respond(soap);
    // The check can accept a request and still report that it adjusted a value to make it fit.
    // Such a request is refused too, with the stored values unchanged.
    const auto check = tt::check_video_encoder_configuration(options, requested);
    if (!check.accepted || check.adjusted)
        return faults::config_modify.respond(soap);
    // All refusals lie above this line, so a refused request leaves no partial change. The writes
    // go through the shared pointer into the object held by the record. A field that
    // assign_from_request does not cover has to be copied below, or a successful answer would
    // leave its old value in place.
    stored->assign_from_request(requested);
    stored->encoding = requested.encoding;
    stored->resolution = requested.resolution;
    stored->quality = requested.quality;
    stored->rate_control = requested.rate_control;
    stored->mpeg4 = requested.mpeg4;
    stored->h264 = requested.h264;
    stored->multicast = requested.multicast;
    stored->session_timeout = requested.session_timeout;
    return soap_ok;
}

int Media_binding_service::SetAudioSourceConfiguration(_trt__SetAudioSourceConfiguration* request,
                                                       _trt__SetAudioSourceConfigurationResponse&)
{
    // Parsed into a const local first, so that a missing element is dealt with before the stored
    // configuration is looked up.
    const tt::Audio_source_configuration requested(tt::required(request ? request->Configuration : nullptr,
                                                                "trt:SetAudioSourceConfiguration",
                                                                "trt:Configuration", "tt:AudioSourceConfiguration"));
    const auto stored = find_in(configuration_.profiles->audio_source_configurations, requested.token, soap);
    if (!stored)
        return soap->error;
    // No options step comes before this, unlike for the video encoder: a known token is enough for
    // the values to be taken over.
    stored->assign_from_request(requested);
    stored->source_token = requested.source_token;
    return soap_ok;
}

int Media_binding_service::SetMetadataConfiguration(_trt__SetMetadataConfiguration* request,
                                                    _trt__SetMetadataConfigurationResponse&)
{
    const tt::Metadata_configuration requested(tt::required(request ? request->Configuration : nullptr,
                                                            "trt:SetMetadataConfiguration", "trt:Configuration",
                                                            "tt:MetadataConfiguration"));
    const auto stored = find_in(configuration_.profiles->metadata_configurations, requested.token, soap);
    if (!stored)
        return soap->error;
    // Updates the stored object in place instead of replacing the map entry, so those who hold a
    // pointer to it see the new values.
    stored->assign_from_request(requested);
    stored->analytics = requested.analytics;
    stored->multicast = requested.multicast;
    stored->session_timeout = requested.session_timeout;
    stored->compression_type = requested.compression_type;
    stored->geo_location = requested.geo_location;
    return soap_ok;
}

// Picks one encoder configuration and returns the options stored for it. A configuration token
// takes precedence, then the encoder of the given profile, then the first suitable configuration
// in the record.
int Media_binding_service::GetVideoEncoderConfigurationOptions(
    _trt__GetVideoEncoderConfigurationOptions* request, _trt__GetVideoEncoderConfigurationOptionsResponse& response)
{
    std::shared_ptr<tt::Video_encoder_configuration> configuration;
    if (request && request->ConfigurationToken)
    {
        configuration =
            find_in(configuration_.profiles->video_encoder_configurations, *request->ConfigurationToken, soap);
        if (!configuration)
            return soap->error;
    }
    // The profile is looked up even if the configuration token has already settled the choice, so
    // an unknown profile token is answered with a fault in that case too.
    if (request && request->ProfileToken)
    {
        const auto profile = find_profile_or_fault(configuration_.profiles->profiles, *request->ProfileToken, soap);
        if (!profile)
            return soap->error;
        // A profile without an encoder configuration leaves this empty, and the search below then
        // runs as if no token had been given.
        if (!configuration)
            configuration = profile->video_encoder_configuration();
    }
    // Without either token the client asks for the device's options: those of
    // the first encoder configuration (token order) that has options.
    if (!configuration)
        for (const auto& [token, candidate] : configuration_.profiles->video_encoder_configurations)
            if (candidate && configuration_.profiles->video_encoder_configuration_options.count(token))
            {
                // For example, if "enc_a" has no options entry and "enc_b" has one, "enc_b" is
                // chosen.
                configuration = candidate;
                break;
            }
    // Reached when no token led to a configuration and no stored one has an options entry.
    if (!configuration)
        return util::report_not_implemented("GetVideoEncoderConfigurationOptions");
    // Looks up by the configuration's own token and not by its map key, so the two have to be
    // equal.
    const auto& options = configuration_.profiles->video_encoder_configuration_options.at(configuration->token);
    // An options entry may hold an empty pointer; the response then carries no options but still
    // reports success.
    response.Options = options ? options->to_soap(soap) : nullptr;
    return soap_ok;
}

int Media_binding_service::GetStreamUri(_trt__GetStreamUri* request, _trt__GetStreamUriResponse& response)
{
    // The stream setup is checked before the profile, so a request that has both wrong gets the
    // InvalidStreamSetup fault. This test also covers a missing request, which makes the
    // dereference below valid.
    if (!request || !supported_stream_setup(request->StreamSetup))
        return faults::invalid_stream_setup.respond(soap);
    const auto profile = find_profile_or_fault(configuration_.profiles->profiles, request->ProfileToken, soap);
    if (!profile)
        return soap->error;
    response.MediaUri = configuration_.stream_uris.at(profile->token()).to_soap(soap);
    return soap_ok;
}

// Generates a handler that ignores its request, leaves the response untouched and returns what
// report_not_implemented gives. The parameters have no names because they are not used.
#define KELDO_MEDIA_NOT_IMPLEMENTED(op)                                                                           \
    int Media_binding_service::op(_trt__##op*, _trt__##op##Response&)                                            \
    {                                                                                                            \
        return util::report_not_implemented(KELDO_MEDIA_NOT_IMPLEMENTED_TEXT(op));                               \
    }

// To implement one of these operations, remove its line and write the method; keeping both would
// define it twice.
KELDO_MEDIA_NOT_IMPLEMENTED(AddVideoSourceConfiguration)
KELDO_MEDIA_NOT_IMPLEMENTED(RemoveVideoSourceConfiguration)
KELDO_MEDIA_NOT_IMPLEMENTED(GetVideoSourceConfigurations)
KELDO_MEDIA_NOT_IMPLEMENTED(GetVideoSourceConfiguration)
KELDO_MEDIA_NOT_IMPLEMENTED(GetCompatibleVideoSourceConfigurations)
KELDO_MEDIA_NOT_IMPLEMENTED(SetVideoSourceConfiguration)
KELDO_MEDIA_NOT_IMPLEMENTED(GetVideoSourceConfigurationOptions)
KELDO_MEDIA_NOT_IMPLEMENTED(GetMetadataConfigurationOptions)
KELDO_MEDIA_NOT_IMPLEMENTED(GetGuaranteedNumberOfVideoEncoderInstances)
#undef KELDO_MEDIA_NOT_IMPLEMENTED

} // namespace keldo::ext::gsoap::onvif::service::impl
