/*
 * Answers ONVIF device management calls from a configuration handed over at construction, plus the
 * system clock for the date and time. Most read operations turn one part of that configuration
 * into gSOAP response objects, and several answer with an error when the part is not set.
 * SetHostname and SetRelayOutputSettings change records held through shared pointers, so instances
 * made by copy() see the change too. SetRelayOutputState changes no record here: it checks the
 * token and sends a message to the bus under this instance's node id. The operations without an
 * implementation report just that, and SetSystemDateAndTime succeeds without effect.
 */
#include "keldo/ext/gsoap/onvif/service/impl/device_binding_service.h"

#include "keldo/exception.h"
#include "keldo/ext/gsoap/onvif/data/required_element_missing.h"
#include "keldo/ext/gsoap/onvif/data/soap_values.h"
#include "keldo/ext/gsoap/onvif/service/impl/faults.h"
#include "keldo/ext/gsoap/util/faults.h"

#include <boost/algorithm/string/replace.hpp>
#include <boost/date_time/gregorian/gregorian_types.hpp>

#include <ctime>
#include <stdexcept>

namespace keldo::ext::gsoap::onvif::service::impl
{

namespace data = keldo::ext::gsoap::onvif::data;
using util::soap_no_method;
using util::soap_ok;

namespace
{
// Ends in a slash, so the scope parts below are appended without a leading one.
const char* const scope_prefix = "onvif://www.onvif.org/";

// Used in the constructor's initialiser list, where an empty bus has to throw before bus_ is
// dereferenced to draw the node id.
std::shared_ptr<conf::Message_bus> checked(std::shared_ptr<conf::Message_bus> bus)
{
    if (!bus)
        throw keldo::Invalid_pointer();
    return bus;
}

// Takes the text by value and edits that copy. Only the blank is replaced, so "Front Door" becomes
// "Front%20Door" and other characters pass unchanged.
std::string escape_blanks(std::string text)
{
    boost::algorithm::replace_all(text, " ", "%20");
    return text;
}
} // namespace

// Gives 8 scopes without PTZ and 9 with it, the PTZ type then standing third. An empty name or
// location still yields its scope, ending in the slash, such as "name/".
std::vector<std::string> make_onvif_scopes(bool has_ptz, const std::string& manufacturer,
                                           const std::string& name, const std::string& location)
{
    const std::string p = scope_prefix;
    std::vector<std::string> scopes{p + "type/network_video_transmitter", p + "type/video_encoder"};
    if (has_ptz)
        scopes.push_back(p + "type/ptz");
    scopes.push_back(p + "manufacturer/" + escape_blanks(manufacturer));
    scopes.push_back(p + "Profile/Streaming");
    scopes.push_back(p + "Profile/S");
    scopes.push_back(p + "hardware/IPCamera");
    scopes.push_back(p + "name/" + escape_blanks(name));
    scopes.push_back(p + "location/" + escape_blanks(location));
    return scopes;
}

// Each instance draws a node id of its own from the bus. The members are initialised in the order
// the header declares them, so bus_ is checked and set before node_id_ reads it.
Device_binding_service::Device_binding_service(struct soap* soap, Device_service_configuration configuration,
                                               std::shared_ptr<conf::Message_bus> bus)
    : DeviceBindingService(soap), configuration_(std::move(configuration)), bus_(checked(std::move(bus))),
      node_id_(bus_->node_id_provider().next())
{
    // The relay operations dereference this pointer without a test, so it must never stay null. An
    // object made here is known only to this instance and its copies; to share relays with the
    // device IO service, both must be given the same object.
    if (!configuration_.relay_outputs_and_options)
        configuration_.relay_outputs_and_options = std::make_shared<conf::Relay_outputs_and_options>();
}

// The caller owns the returned object. It works on the same soap context and copies the
// configuration, so its vectors and maps are separate while the records behind the shared pointers
// stay common. The constructor runs again and gives the copy a new node id.
DeviceBindingService* Device_binding_service::copy()
{
    return new Device_binding_service(soap, configuration_, bus_);
}

// An empty list is answered with the no-method code, not with an empty successful response.
int Device_binding_service::GetServices(_tds__GetServices*, _tds__GetServicesResponse& response)
{
    if (configuration_.services.empty())
        return soap_no_method;
    for (const auto& service : configuration_.services)
        response.Service.push_back(service.to_soap(soap));
    return soap_ok;
}

// Missing capabilities give the no-method code, as in GetServices, while the device information
// and hostname operations report "not implemented" instead.
int Device_binding_service::GetServiceCapabilities(_tds__GetServiceCapabilities*,
                                                   _tds__GetServiceCapabilitiesResponse& response)
{
    if (!configuration_.device_service_capabilities)
        return soap_no_method;
    response.Capabilities = configuration_.device_service_capabilities->to_soap(soap);
    return soap_ok;
}

int Device_binding_service::GetDeviceInformation(_tds__GetDeviceInformation*,
                                                 _tds__GetDeviceInformationResponse& response)
{
    if (!configuration_.device_information)
        return util::report_not_implemented("GetDeviceInformation");
    configuration_.device_information->fill(response);
    return soap_ok;
}

// The request is ignored and the clock is left alone, so GetSystemDateAndTime goes on reporting
// the system's own time.
int Device_binding_service::SetSystemDateAndTime(_tds__SetSystemDateAndTime*, _tds__SetSystemDateAndTimeResponse&)
{
    return soap_ok;
}

int Device_binding_service::GetSystemDateAndTime(_tds__GetSystemDateAndTime*,
                                                 _tds__GetSystemDateAndTimeResponse& response)
{
    // One reading of the clock feeds both date and time, so the two cannot fall on different sides
    // of midnight.
    const std::time_t now = std::time(nullptr);
    std::tm utc{};
    // gmtime_r fills the local buffer instead of the static one gmtime shares between threads. It
    // returns null when the year does not fit, and then the call throws.
    if (!gmtime_r(&now, &utc))
        throw std::runtime_error("could not convert calendar time to UTC time");
    // Range-checked by the date library (years 1400 to 10000).
    const boost::gregorian::date date(static_cast<unsigned short>(utc.tm_year + 1900),
                                      static_cast<unsigned short>(utc.tm_mon + 1),
                                      static_cast<unsigned short>(utc.tm_mday));
    // The soap_new_ objects belong to the soap context, which frees them at its cleanup, so
    // nothing here may delete them. Only the UTC part is filled; local time and time zone stay
    // unset.
    auto* value = soap_new_tt__SystemDateTime(soap);
    value->DateTimeType = tt__SetDateTimeType__NTP;
    value->DaylightSavings = false;
    value->UTCDateTime = soap_new_tt__DateTime(soap);
    value->UTCDateTime->Date = soap_new_tt__Date(soap);
    // The date object holds calendar values, not the offsets of std::tm: tm_year 124 and tm_mon 0
    // have become year 2024 and month 1.
    value->UTCDateTime->Date->Year = date.year();
    value->UTCDateTime->Date->Month = date.month();
    value->UTCDateTime->Date->Day = date.day();
    value->UTCDateTime->Time = soap_new_tt__Time(soap);
    value->UTCDateTime->Time->Hour = utc.tm_hour;
    value->UTCDateTime->Time->Minute = utc.tm_min;
    value->UTCDateTime->Time->Second = utc.tm_sec;
    response.SystemDateAndTime = value;
    return soap_ok;
}

// A device without scopes is answered with a fault, so a successful response holds at least one.
int Device_binding_service::GetScopes(_tds__GetScopes*, _tds__GetScopesResponse& response)
{
    if (configuration_.scopes.empty())
        return faults::empty_scope.respond(soap);
    for (const auto& scope : configuration_.scopes)
        response.Scopes.push_back(scope.to_soap(soap));
    return soap_ok;
}

int Device_binding_service::GetCapabilities(_tds__GetCapabilities* request, _tds__GetCapabilitiesResponse& response)
{
    if (!configuration_.capabilities)
        return util::report_not_implemented("GetCapabilities");
    // Stays empty when the request is null or names no category; to_soap then gets the empty list
    // and decides what that selects.
    std::vector<data::tt::Capability_category> categories;
    if (request)
        for (const auto category : request->Category)
            categories.push_back(data::map_enum<data::tt::Capability_category>(category));
    response.Capabilities = configuration_.capabilities->to_soap(soap, categories);
    return soap_ok;
}

int Device_binding_service::GetHostname(_tds__GetHostname*, _tds__GetHostnameResponse& response)
{
    if (!configuration_.hostname_information)
        return util::report_not_implemented("GetHostname");
    response.HostnameInformation = configuration_.hostname_information->to_soap(soap);
    return soap_ok;
}

// The record is reached through a shared pointer, so copies of this service report the new name in
// GetHostname. A null request passes no name at all, which differs from passing an empty one.
int Device_binding_service::SetHostname(_tds__SetHostname* request, _tds__SetHostnameResponse&)
{
    if (!configuration_.hostname_information)
        return util::report_not_implemented("SetHostname");
    // Only the record changes; the machine's host name stays.
    configuration_.hostname_information->assign(false, request ? std::optional<std::string>(request->Name)
                                                               : std::nullopt);
    return soap_ok;
}

int Device_binding_service::GetNetworkInterfaces(_tds__GetNetworkInterfaces*,
                                                 _tds__GetNetworkInterfacesResponse& response)
{
    // The map is walked in the order of its tokens. Null entries are skipped, and without any
    // interface the response is empty but successful.
    for (const auto& [token, interface] : configuration_.network_interfaces)
        if (interface)
            response.NetworkInterfaces.push_back(interface->to_soap(soap));
    return soap_ok;
}

int Device_binding_service::GetRelayOutputs(_tds__GetRelayOutputs*, _tds__GetRelayOutputsResponse& response)
{
    for (const auto& [token, relay] : configuration_.relay_outputs_and_options->relay_outputs)
        if (relay)
            response.RelayOutputs.push_back(relay->to_soap(soap));
    return soap_ok;
}

int Device_binding_service::SetRelayOutputSettings(_tds__SetRelayOutputSettings* request,
                                                   _tds__SetRelayOutputSettingsResponse&)
{
    // The new settings are built before the relay is looked up, so a request lacking them never
    // reaches the assignment. required() must not return for a null request, because the lookup
    // dereferences request.
    const data::tt::Relay_output_settings properties(data::tt::required(
        request ? request->Properties : nullptr, "tds:SetRelayOutputSettings", "tds:Properties",
        "tt:RelayOutputSettings"));
    const auto relay = find_relay_output_or_fault(configuration_.relay_outputs_and_options->relay_outputs,
                                                  request->RelayOutputToken, soap);
    // find_relay_output_or_fault has been given the soap context, and its error code is passed on
    // as the result.
    if (!relay)
        return soap->error;
    // Replaces the settings as a whole. The relay object is shared, so the copies and a device IO
    // service holding the same relay set report them as well.
    relay->properties = properties;
    return soap_ok;
}

int Device_binding_service::SetRelayOutputState(_tds__SetRelayOutputState* request,
                                                _tds__SetRelayOutputStateResponse&)
{
    if (!request)
        return soap_ok;
    // Built before the lookup because the token is read from it, and given away only afterwards by
    // the move into the message.
    auto state = std::make_shared<const data::tds::Set_relay_output_state>(*request);
    if (!find_relay_output_or_fault(configuration_.relay_outputs_and_options->relay_outputs,
                                    state->relay_output_token, soap))
        return soap->error;
    // Sent only for a known token. The stored relay is not touched, so success means that the
    // message was handed to the bus, not that a relay has switched.
    bus_->send(conf::Message::make(std::move(state)), node_id_);
    return soap_ok;
}

// Defines one method whose error text spells out its own signature. For GetUsers it reads "virtual
// int GetUsers( _tds__GetUsers *tds__GetUsers, _tds__GetUsersResponse &tds__GetUsersResponse)
// final override".
#define KELDO_DEVICE_NOT_IMPLEMENTED(op)                                                                          \
    int Device_binding_service::op(_tds__##op*, _tds__##op##Response&)                                           \
    {                                                                                                            \
        return util::report_not_implemented("virtual int " #op "( _tds__" #op " *tds__" #op ", _tds__" #op      \
                                            "Response &tds__" #op "Response) final override");                 \
    }

KELDO_DEVICE_NOT_IMPLEMENTED(SetSystemFactoryDefault)
KELDO_DEVICE_NOT_IMPLEMENTED(SystemReboot)
KELDO_DEVICE_NOT_IMPLEMENTED(SetScopes)
KELDO_DEVICE_NOT_IMPLEMENTED(AddScopes)
KELDO_DEVICE_NOT_IMPLEMENTED(RemoveScopes)
KELDO_DEVICE_NOT_IMPLEMENTED(GetDiscoveryMode)
KELDO_DEVICE_NOT_IMPLEMENTED(SetDiscoveryMode)
KELDO_DEVICE_NOT_IMPLEMENTED(GetUsers)
KELDO_DEVICE_NOT_IMPLEMENTED(CreateUsers)
KELDO_DEVICE_NOT_IMPLEMENTED(DeleteUsers)
KELDO_DEVICE_NOT_IMPLEMENTED(SetUser)
KELDO_DEVICE_NOT_IMPLEMENTED(GetWsdlUrl)
KELDO_DEVICE_NOT_IMPLEMENTED(SetNetworkInterfaces)
KELDO_DEVICE_NOT_IMPLEMENTED(GetNetworkProtocols)
KELDO_DEVICE_NOT_IMPLEMENTED(SetNetworkProtocols)
KELDO_DEVICE_NOT_IMPLEMENTED(GetNetworkDefaultGateway)
KELDO_DEVICE_NOT_IMPLEMENTED(SetNetworkDefaultGateway)
#undef KELDO_DEVICE_NOT_IMPLEMENTED

int Device_binding_service::GetDNS(_tds__GetDNS*, _tds__GetDNSResponse&)
{
    // Written out by hand because this text has no blank after the opening parenthesis, unlike the
    // one the macro builds; the same holds for SetDNS.
    return util::report_not_implemented(
        "virtual int GetDNS(_tds__GetDNS *tds__GetDNS, _tds__GetDNSResponse &tds__GetDNSResponse) final override");
}

int Device_binding_service::SetDNS(_tds__SetDNS*, _tds__SetDNSResponse&)
{
    return util::report_not_implemented(
        "virtual int SetDNS(_tds__SetDNS *tds__SetDNS, _tds__SetDNSResponse &tds__SetDNSResponse) final override");
}

} // namespace keldo::ext::gsoap::onvif::service::impl
