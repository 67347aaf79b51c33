/*
 * Wraps each generated binding proxy in a class that runs every operation the same way: a
 * Call_memory guard, prepare_call for the header, the generated call, check_result, and then
 * conversion of the answer into the program's own data types. The base class Proxy owns the
 * endpoint and credentials, and the derived classes hand the endpoint to their generated proxy
 * through apply_endpoint. Proxies built on the same context share its header and fault state, so
 * each call has to set up the one and read the other before another call begins.
 */
#include "keldo/ext/gsoap/onvif/client/proxy.h"

#include "keldo/ext/gsoap/onvif/data/soap_values.h"
#include "keldo/ext/gsoap/util/soap.h"

#include "keldo/exception.h"
#include "keldo/log/logger.h"

#include "soapDeviceBindingProxy.h"
#include "soapMediaBindingProxy.h"
#include "soapPTZBindingProxy.h"
#include "soapPullPointSubscriptionBindingProxy.h"
#include "wsseapi.h"

#include <sstream>

namespace keldo::ext::gsoap::onvif::client
{

// Codes 1 to 53 index the table directly, so the order of the names is the mapping: 28 gives
// names[27], "TCP_ERROR". A name inserted or removed in the middle would shift all later ones. The
// codes -1 and 99 lie outside the run and are tested first; 0, 54 or an HTTP status such as 404
// gives null.
const char* soap_error_name(int code)
{
    static const char* const names[] = {
        "CLI_FAULT", "SVR_FAULT", "TAG_MISMATCH", "TYPE", "SYNTAX_ERROR", "NO_TAG", "IOB", "MUSTUNDERSTAND",
        "NAMESPACE", "USER_ERROR", "FATAL_ERROR", "FAULT", "NO_METHOD", "NO_DATA", "GET_METHOD", "PUT_METHOD",
        "PATCH_METHOD", "DEL_METHOD", "HTTP_METHOD", "EOM", "MOE", "HDR", "NULL", "DUPLICATE_ID", "MISSING_ID",
        "HREF", "UDP_ERROR", "TCP_ERROR", "HTTP_ERROR", "SSL_ERROR", "ZLIB_ERROR", "DIME_ERROR", "DIME_HREF",
        "DIME_MISMATCH", "DIME_END", "MIME_ERROR", "MIME_HREF", "MIME_END", "VERSIONMISMATCH", "PLUGIN_ERROR",
        "DATAENCODINGUNKNOWN", "REQUIRED", "PROHIBITED", "OCCURS", "LENGTH", "PATTERN", "FD_EXCEEDED",
        "UTF_ERROR", "NTLM_ERROR", "LEVEL", "FIXED", "EMPTY", "END_TAG"};
    if (code == -1)
        return "EOF";
    if (code == 99)
        return "ERR";
    if (code >= 1 && code <= static_cast<int>(sizeof(names) / sizeof(names[0])))
        return names[code - 1];
    return nullptr;
}

// With code 28 the text starts "SOAP error 'TCP_ERROR' (28) after calling"; with 404, which has no
// name, it starts "Unknown SOAP error 404 after calling".
std::string soap_error_text(int code, const std::string& call, const std::string& fault)
{
    if (const char* name = soap_error_name(code))
        return "SOAP error '" + std::string(name) + "' (" + std::to_string(code) + ") after calling '" + call +
               "': " + fault;
    return "Unknown SOAP error " + std::to_string(code) + " after calling '" + call + "': " + fault;
}

// Runs before the derived constructors' bodies, so a null context throws before a generated proxy
// is created with it. The context is not owned and must outlive this object.
Proxy::Proxy(struct soap* context, std::string endpoint, std::optional<Proxy_credentials> credentials)
    : context_(context), endpoint_(std::move(endpoint)), credentials_(std::move(credentials))
{
    if (!context_)
        throw keldo::Invalid_pointer();
}

Proxy::~Proxy() = default;

// The generated proxy holds a bare pointer into endpoint_, and the assignment may move or
// overwrite that buffer, so the pointer has to be renewed each time the string changes.
void Proxy::set_endpoint(const std::string& endpoint)
{
    endpoint_ = endpoint;
    apply_endpoint();
}

// Takes effect at the next prepare_call; a header that is already prepared keeps its old token.
void Proxy::set_credentials(const std::string& user_name, const std::string& password)
{
    credentials_ = Proxy_credentials(user_name, password);
}

void Proxy::prepare_call()
{
    // Makes sure the context has a header before the fields below are written through its pointer.
    soap_header(context_);
    // The context's temporary memory holds the header until the call's
    // objects are released.
    context_->header->wsa5__To = soap_strdup(context_, endpoint_.c_str());
    // A header left from a call of another proxy must not carry its token.
    context_->header->wsse__Security = nullptr;
    // An empty user name or an empty password counts as no credentials: the pair ("admin", "")
    // sends the call without a token. The token is built anew for each call, since the header was
    // cleared just above.
    if (credentials_ && !credentials_->first.empty() && !credentials_->second.empty())
        soap_wsse_add_UsernameTokenDigest(context_, "Auth", credentials_->first.c_str(),
                                          credentials_->second.c_str());
}

// Must run before the call's memory is released and before another call on the context, because
// the fault text is read from the context's current state.
bool Proxy::check_result(int error, const std::string& call)
{
    // Done on success and failure alike, so the next call starts from endpoint_ whatever pointer
    // the generated proxy was left with.
    apply_endpoint();
    if (error == SOAP_OK)
        return true;
    std::ostringstream fault;
    soap_stream_fault(context_, fault);
    KELDO_LOG(Debug, soap_error_text(error, call, fault.str()));
    return false;
}

using util::Call_memory;

Device_binding_proxy::Device_binding_proxy(struct soap* context, std::string endpoint,
                                           std::optional<Proxy_credentials> credentials)
    : Proxy(context, std::move(endpoint), std::move(credentials))
{
    // Proxy::endpoint() is the stored member; the parameter of the same name hides it here and has
    // already been moved from. The generated proxy gets its address directly, as the base
    // constructor cannot reach this class's apply_endpoint.
    proxy_ = std::make_unique<DeviceBindingProxy>(context, Proxy::endpoint().c_str());
}

// Defined here and not in the header, where DeviceBindingProxy is only declared: unique_ptr needs
// the complete type to delete it. The other proxies follow the same pattern.
Device_binding_proxy::~Device_binding_proxy() = default;

void Device_binding_proxy::apply_endpoint()
{
    proxy_->soap_endpoint = endpoint().c_str();
}

// The conversion at the end may throw Required_element_missing for an incomplete answer, which
// Onvif_device_connection catches; a failed call gives null instead.
std::unique_ptr<data::tt::Capabilities> Device_binding_proxy::get_capabilities()
{
    // Declared first so that it is destroyed last: request and response go before it, and the
    // returned object is built while the answer still exists. Every operation below relies on this
    // order.
    Call_memory memory(context());
    prepare_call();
    _tds__GetCapabilities request;
    request.Category.push_back(tt__CapabilityCategory__All);
    _tds__GetCapabilitiesResponse response;
    if (!check_result(proxy_->GetCapabilities(&request, response),
                      "_device_binding_proxy->GetCapabilities(&tds__GetCapabilities, tds__GetCapabilitiesResponse)"))
        return nullptr;
    if (!response.Capabilities)
        return nullptr;
    return std::make_unique<data::tt::Capabilities>(*response.Capabilities);
}

std::unique_ptr<data::tt::Hostname_information> Device_binding_proxy::get_hostname()
{
    Call_memory memory(context());
    prepare_call();
    _tds__GetHostname request;
    _tds__GetHostnameResponse response;
    if (!check_result(proxy_->GetHostname(&request, response),
                      "_device_binding_proxy->GetHostname(&tds__GetHostname, tds__GetHostnameResponse)"))
        return nullptr;
    const auto* information = response.HostnameInformation;
    if (!information)
        return nullptr;
    // Name is an optional element and arrives as a pointer; when it is absent the result holds
    // nullopt, not an empty string.
    return std::make_unique<data::tt::Hostname_information>(
        information->FromDHCP, information->Name ? std::optional<std::string>(*information->Name) : std::nullopt);
}

Media_binding_proxy::Media_binding_proxy(struct soap* context, std::string endpoint,
                                         std::optional<Proxy_credentials> credentials)
    : Proxy(context, std::move(endpoint), std::move(credentials))
{
    proxy_ = std::make_unique<MediaBindingProxy>(context, Proxy::endpoint().c_str());
}

Media_binding_proxy::~Media_binding_proxy() = default;

std::unique_ptr<data::tt::Profile> Media_binding_proxy::get_profile(const std::string& profile_token)
{
    Call_memory memory(context());
    prepare_call();
    _trt__GetProfile request;
    request.ProfileToken = profile_token;
    _trt__GetProfileResponse response;
    const std::string call = "_media_binding_proxy->GetProfile(&trt__GetProfile, trt__GetProfileResponse)";
    if (!check_result(proxy_->GetProfile(&request, response), call))
        return nullptr;
    if (!response.Profile)
    {
        // check_result logs only failed calls, so an answer that succeeded but lacks its content
        // needs its own line.
        KELDO_LOG(Debug, "Answer without Profile after calling '" + call + "'.");
        return nullptr;
    }
    return std::make_unique<data::tt::Profile>(*response.Profile);
}

std::unique_ptr<std::vector<std::shared_ptr<data::tt::Profile>>> Media_binding_proxy::get_profiles()
{
    Call_memory memory(context());
    prepare_call();
    _trt__GetProfiles request;
    _trt__GetProfilesResponse response;
    if (!check_result(proxy_->GetProfiles(&request, response),
                      "_media_binding_proxy->GetProfiles(&trt__GetProfiles, trt__GetProfilesResponse)"))
        return nullptr;
    // A device without profiles yields an empty vector, which callers can tell from the null of a
    // failed call. Null entries are skipped, so the result may be shorter than the answer's list.
    auto profiles = std::make_unique<std::vector<std::shared_ptr<data::tt::Profile>>>();
    for (const auto* profile : response.Profiles)
        if (profile)
            profiles->push_back(std::make_shared<data::tt::Profile>(*profile));
    return profiles;
}

std::unique_ptr<data::tt::Video_encoder_configuration_options>
Media_binding_proxy::get_video_encoder_configuration_options()
{
    Call_memory memory(context());
    prepare_call();
    _trt__GetVideoEncoderConfigurationOptions request;
    _trt__GetVideoEncoderConfigurationOptionsResponse response;
    const std::string call = "_media_binding_proxy->GetVideoEncoderConfigurationOptions( "
                             "&trt__GetVideoEncoderConfigurationOptions, "
                             "trt__GetVideoEncoderConfigurationOptionsResponse)";
    if (!check_result(proxy_->GetVideoEncoderConfigurationOptions(&request, response), call))
        return nullptr;
    if (!response.Options)
    {
        KELDO_LOG(Debug, "Answer without Options after calling '" + call + "'.");
        return nullptr;
    }
    return std::make_unique<data::tt::Video_encoder_configuration_options>(*response.Options);
}

std::unique_ptr<data::tt::Media_uri> Media_binding_proxy::get_stream_uri(const std::string& profile_token)
{
    Call_memory memory(context());
    prepare_call();
    _trt__GetStreamUri request;
    // Both nested objects are allocated on the context, which frees them with its other managed
    // objects; they must not be deleted here.
    request.StreamSetup = soap_new_tt__StreamSetup(context());
    request.StreamSetup->Stream = tt__StreamType__RTP_Unicast;
    request.StreamSetup->Transport = soap_new_tt__Transport(context());
    request.StreamSetup->Transport->Protocol = tt__TransportProtocol__RTSP;
    request.StreamSetup->Transport->Tunnel = nullptr;
    request.ProfileToken = profile_token;
    _trt__GetStreamUriResponse response;
    const std::string call = "_media_binding_proxy->GetStreamUri(&trt__GetStreamUri, trt__GetStreamUriResponse)";
    if (!check_result(proxy_->GetStreamUri(&request, response), call))
        return nullptr;
    if (!response.MediaUri)
    {
        KELDO_LOG(Debug, "Answer without MediaUri after calling '" + call + "'.");
        return nullptr;
    }
    const auto& uri = *response.MediaUri;
    // Passed field by field, because the timeout has to be turned from gSOAP's duration into the
    // program's own type.
    return std::make_unique<data::tt::Media_uri>(uri.Uri, uri.InvalidAfterConnect, uri.InvalidAfterReboot,
                                                 data::from_soap_duration(uri.Timeout));
}

// True means only that the call returned without an error; nothing in the response is looked at.
bool Media_binding_proxy::set_video_encoder_configuration(const data::tt::Video_encoder_configuration& configuration)
{
    Call_memory memory(context());
    prepare_call();
    _trt__SetVideoEncoderConfiguration request;
    request.Configuration = configuration.to_soap(context());
    request.ForcePersistence = true;
    _trt__SetVideoEncoderConfigurationResponse response;
    return check_result(proxy_->SetVideoEncoderConfiguration(&request, response),
                        "_media_binding_proxy->SetVideoEncoderConfiguration( &trt__SetVideoEncoderConfiguration, "
                        "trt__SetVideoEncoderConfigurationResponse)");
}

void Media_binding_proxy::apply_endpoint()
{
    proxy_->soap_endpoint = endpoint().c_str();
}

Ptz_binding_proxy::Ptz_binding_proxy(struct soap* context, std::string endpoint,
                                     std::optional<Proxy_credentials> credentials)
    : Proxy(context, std::move(endpoint), std::move(credentials))
{
    proxy_ = std::make_unique<PTZBindingProxy>(context, Proxy::endpoint().c_str());
}

Ptz_binding_proxy::~Ptz_binding_proxy() = default;

// The arguments are evaluated first, so the request is converted and sent before check_result
// starts. The conversion takes the context and therefore belongs after the memory guard.
bool Ptz_binding_proxy::continuous_move(const data::tptz::Continuous_move& request)
{
    Call_memory memory(context());
    prepare_call();
    _tptz__ContinuousMoveResponse response;
    return check_result(proxy_->ContinuousMove(request.to_soap(context()), response),
                        "_ptz_binding_proxy->ContinuousMove(tptz__ContinuousMove, tptz__ContinuousMoveResponse)");
}

// Same sequence as continuous_move; the response object only receives the answer and is dropped.
bool Ptz_binding_proxy::stop(const data::tptz::Stop& request)
{
    Call_memory memory(context());
    prepare_call();
    _tptz__StopResponse response;
    return check_result(proxy_->Stop(request.to_soap(context()), response),
                        "_ptz_binding_proxy->Stop(tptz__Stop, tptz__StopResponse)");
}

void Ptz_binding_proxy::apply_endpoint()
{
    proxy_->soap_endpoint = endpoint().c_str();
}

Pull_point_subscription_binding_proxy::Pull_point_subscription_binding_proxy(
    struct soap* context, std::string endpoint, std::optional<Proxy_credentials> credentials)
    : Proxy(context, std::move(endpoint), std::move(credentials))
{
    proxy_ = std::make_unique<PullPointSubscriptionBindingProxy>(context, Proxy::endpoint().c_str());
}

Pull_point_subscription_binding_proxy::~Pull_point_subscription_binding_proxy() = default;

// Reached through set_endpoint alone as long as this class has no operation that would go through
// check_result.
void Pull_point_subscription_binding_proxy::apply_endpoint()
{
    proxy_->soap_endpoint = endpoint().c_str();
}

} // namespace keldo::ext::gsoap::onvif::client
