/*
 * Answers ONVIF device IO calls for relay outputs and digital inputs, and publishes changes of the
 * inputs as events. Relay settings are written to shared records, while a relay state request goes
 * to the bus as the same message type the device service sends. Input settings are checked as a
 * whole before any is stored. The application reports an input's state through
 * publish_digital_input_state, which builds a notification and posts it to the subscription
 * manager. The video source operations are not implemented.
 */
#include "keldo/ext/gsoap/onvif/service/impl/device_io_binding_service.h"

#include "keldo/exception.h"
#include "keldo/ext/gsoap/onvif/data/required_element_missing.h"
#include "keldo/ext/gsoap/onvif/data/tt/event.h"
#include "keldo/ext/gsoap/onvif/data/wsnt/notification.h"
#include "keldo/ext/gsoap/onvif/service/impl/faults.h"
#include "keldo/ext/gsoap/util/faults.h"
#include "keldo/log/client_text.h"
#include "keldo/log/logger.h"

#include <ctime>
#include <vector>

namespace keldo::ext::gsoap::onvif::service::impl
{

namespace tt = keldo::ext::gsoap::onvif::data::tt;
namespace tds = keldo::ext::gsoap::onvif::data::tds;
namespace wsnt = keldo::ext::gsoap::onvif::data::wsnt;
using util::soap_ok;

namespace
{
// Names the syntax in which the topic below is written; both go together into the topic element of
// a notification.
const char* const concrete_set_dialect = "http://www.onvif.org/ver10/tev/topicExpression/ConcreteSet";
const char* const digital_input_topic = "tns1:Device/Trigger/DigitalInput";

// A template because the constructor checks two pointer types with it, the subscription manager
// and the bus.
template <typename T> std::shared_ptr<T> checked(std::shared_ptr<T> pointer)
{
    if (!pointer)
        throw keldo::Invalid_pointer();
    return pointer;
}

// Builds only the text of the report, not the method as the macro of the device service does. It
// fits operations whose types are named _tmd__ plus the operation and "Response".
#define KELDO_DEVICE_IO_NOT_IMPLEMENTED_TEXT(op)                                                                  \
    "virtual int " #op "( _tmd__" #op " *tmd__" #op ", _tmd__" #op "Response &tmd__" #op                        \
    "Response) final override"
} // namespace

// An empty manager or bus throws keldo::Invalid_pointer. The initialiser of node_id_ calls bus_,
// so bus_ has to be declared ahead of it in the class.
Device_io_binding_service::Device_io_binding_service(struct soap* soap, Device_io_service_configuration configuration,
                                                     std::shared_ptr<Pull_point_subscription_manager> manager,
                                                     std::shared_ptr<conf::Message_bus> bus)
    : DeviceIOBindingService(soap), configuration_(std::move(configuration)), manager_(checked(std::move(manager))),
      bus_(checked(std::move(bus))), node_id_(bus_->node_id_provider().next())
{
    // The relay operations use this pointer without a test, so null becomes an empty set, in which
    // no token is found.
    if (!configuration_.relay_outputs_and_options)
        configuration_.relay_outputs_and_options = std::make_shared<conf::Relay_outputs_and_options>();
}

// The caller owns the copy. It posts to the same manager and bus and shares the relay and input
// records, but draws a node id of its own.
DeviceIOBindingService* Device_io_binding_service::copy()
{
    return new Device_io_binding_service(soap, configuration_, manager_, bus_);
}

int Device_io_binding_service::GetServiceCapabilities(_tmd__GetServiceCapabilities*,
                                                      _tmd__GetServiceCapabilitiesResponse& response)
{
    response.Capabilities = configuration_.capabilities.to_soap(soap);
    return soap_ok;
}

// The token is optional. With one, the answer holds at most that relay's options, and an unknown
// token gives an empty successful response, not a fault. Without one, the options of every relay
// are listed.
int Device_io_binding_service::GetRelayOutputOptions(_tmd__GetRelayOutputOptions* request,
                                                     _tmd__GetRelayOutputOptionsResponse& response)
{
    const auto& options = configuration_.relay_outputs_and_options->relay_output_options;
    if (request && request->RelayOutputToken)
    {
        const auto found = options.find(*request->RelayOutputToken);
        if (found != options.end() && found->second)
            response.RelayOutputOptions.push_back(found->second->to_soap(soap));
        return soap_ok;
    }
    for (const auto& [token, option] : options)
        if (option)
            response.RelayOutputOptions.push_back(option->to_soap(soap));
    return soap_ok;
}

int Device_io_binding_service::GetRelayOutputs(_tmd__GetRelayOutputs*, _tmd__GetRelayOutputsResponse& response)
{
    for (const auto& [token, relay] : configuration_.relay_outputs_and_options->relay_outputs)
        if (relay)
            response.RelayOutputs.push_back(relay->to_soap(soap));
    return soap_ok;
}

// The relay element serves two ends: its token selects the stored relay and its Properties replace
// the stored ones. Both elements are required before the lookup, so nothing is changed when either
// is missing.
int Device_io_binding_service::SetRelayOutputSettings(_tmd__SetRelayOutputSettings* request,
                                                      _tmd__SetRelayOutputSettingsResponse&)
{
    const auto& requested = tt::required(request ? request->RelayOutput : nullptr, "tmd:SetRelayOutputSettings",
                                         "tmd:RelayOutput", "tt:RelayOutput");
    // Properties sits one level deeper than in the device service's request, hence the second
    // check with RelayOutput as the parent.
    const tt::Relay_output_settings properties(tt::required(requested.Properties, "tt:RelayOutput",
                                                            "tt:Properties", "tt:RelayOutputSettings"));
    const auto relay =
        find_relay_output_or_fault(configuration_.relay_outputs_and_options->relay_outputs, requested.token, soap);
    if (!relay)
        return soap->error;
    relay->properties = properties;
    return soap_ok;
}

int Device_io_binding_service::SetRelayOutputState(_tmd__SetRelayOutputState* request,
                                                   _tmd__SetRelayOutputStateResponse&)
{
    if (!request)
        return soap_ok;
    // The device service's data type is built from this service's request, so receivers on the bus
    // see one kind of message whichever service was called.
    auto state = std::make_shared<const tds::Set_relay_output_state>(*request);
    if (!find_relay_output_or_fault(configuration_.relay_outputs_and_options->relay_outputs,
                                    state->relay_output_token, soap))
        return soap->error;
    // The move empties the local pointer, so the token check has to come first. The stored relay
    // is not changed here.
    bus_->send(conf::Message::make(std::move(state)), node_id_);
    return soap_ok;
}

int Device_io_binding_service::GetDigitalInputs(_tmd__GetDigitalInputs*, _tmd__GetDigitalInputsResponse& response)
{
    for (const auto& [token, input] : configuration_.digital_inputs)
        if (input)
            response.DigitalInputs.push_back(input->to_soap(soap));
    return soap_ok;
}

// Unlike GetRelayOutputOptions, an unknown token is a fault here. Without a token the default
// options are returned, whether or not any input has options of its own.
int Device_io_binding_service::GetDigitalInputConfigurationOptions(
    _tmd__GetDigitalInputConfigurationOptions* request, _tmd__GetDigitalInputConfigurationOptionsResponse& response)
{
    if (request && request->Token)
    {
        const auto found = configuration_.digital_input_configuration_options.find(*request->Token);
        if (found == configuration_.digital_input_configuration_options.end())
            return faults::no_digital_input_config.respond(soap);
        response.DigitalInputOptions = found->second.to_soap(soap);
        return soap_ok;
    }
    response.DigitalInputOptions = configuration_.default_digital_input_configuration_options.to_soap(soap);
    return soap_ok;
}

// Works in two passes: the first collects pairs of stored record and requested values and may
// return a fault, the second only assigns. If the first input is valid and the second unknown, the
// fault names the second and the first keeps its idle state.
int Device_io_binding_service::SetDigitalInputConfigurations(_tmd__SetDigitalInputConfigurations* request,
                                                             _tmd__SetDigitalInputConfigurationsResponse&)
{
    if (!request)
        return soap_ok;
    // All or nothing: every input is checked before any changes.
    std::vector<std::pair<std::shared_ptr<tt::Digital_input>, tt::Digital_input>> changes;
    for (const auto* element : request->DigitalInputs)
    {
        if (!element)
            continue;
        // A copy in the service's own data type, so the second pass does not depend on the
        // request's elements.
        tt::Digital_input requested(*element);
        const auto found = configuration_.digital_inputs.find(requested.token);
        if (found == configuration_.digital_inputs.end() || !found->second)
            return faults::no_digital_input_config_for(soap, requested.token);
        // The idle state is the one value this operation stores, so an input without it is refused
        // rather than skipped.
        if (!requested.idle_state)
            return faults::digital_input_settings_invalid(soap, requested.token);
        // The token must be read before this move. The same input may occur twice; the pairs keep
        // the request's order, so with "closed" and then "open" the result is "open".
        changes.emplace_back(found->second, std::move(requested));
    }
    // Only the idle state is taken over; the stored token stays, which keeps it in step with its
    // map key.
    for (auto& [stored, requested] : changes)
        stored->idle_state = requested.idle_state;
    return soap_ok;
}

// Its types are tmd__Get and tmd__GetResponse, which do not follow the operation's name, so the
// macro cannot build this text.
int Device_io_binding_service::GetVideoSources(tmd__Get*, tmd__GetResponse&)
{
    return util::report_device_io_not_implemented(
        "virtual int GetVideoSources( tmd__Get *tmd__GetVideoSources, tmd__GetResponse "
        "&tmd__GetVideoSourcesResponse) final override");
}

int Device_io_binding_service::GetVideoSourceConfiguration(_tmd__GetVideoSourceConfiguration*,
                                                           _tmd__GetVideoSourceConfigurationResponse&)
{
    return util::report_device_io_not_implemented(KELDO_DEVICE_IO_NOT_IMPLEMENTED_TEXT(GetVideoSourceConfiguration));
}

int Device_io_binding_service::SetVideoSourceConfiguration(_tmd__SetVideoSourceConfiguration*,
                                                           _tmd__SetVideoSourceConfigurationResponse&)
{
    return util::report_device_io_not_implemented(KELDO_DEVICE_IO_NOT_IMPLEMENTED_TEXT(SetVideoSourceConfiguration));
}

int Device_io_binding_service::GetVideoSourceConfigurationOptions(_tmd__GetVideoSourceConfigurationOptions*,
                                                                  _tmd__GetVideoSourceConfigurationOptionsResponse&)
{
    return util::report_device_io_not_implemented(
        KELDO_DEVICE_IO_NOT_IMPLEMENTED_TEXT(GetVideoSourceConfigurationOptions));
}

// Called by the application, not by a client. It returns false without posting when the token is
// unknown; true means that the notification was handed to the manager, not that a subscriber has
// received it. The state is not stored here, and each call posts, even when the state is the same
// as before.
bool Device_io_binding_service::publish_digital_input_state(const std::string& token, bool state)
{
    if (!configuration_.digital_inputs.count(token))
    {
        KELDO_LOG(Error, "ONVIF server, DeviceIOBindingService: No digital input with token '" +
                             keldo::log::client_text(token) + "'.");
        return false;
    }
    // Whole seconds since 1970, taken when the event is posted.
    const auto now = static_cast<std::int64_t>(std::time(nullptr));
    // The first item list names the input and the second carries its state, with the part between
    // them left out. For token "DI_1" and state true the items are InputToken "DI_1" and
    // LogicalState "true", marked as a changed property.
    manager_->post(std::make_shared<const Notification>(
        nullptr,
        std::make_shared<const wsnt::Topic_expression_type>(concrete_set_dialect, std::string(digital_input_topic)),
        nullptr,
        std::make_shared<const tt::Message>(
            std::make_shared<const tt::Item_list>(std::vector<tt::Simple_item>{{"InputToken", token}}), nullptr,
            std::make_shared<const tt::Item_list>(
                std::vector<tt::Simple_item>{{"LogicalState", state ? "true" : "false"}}),
            now, tt::Property_operation::changed)));
    return true;
}

} // namespace keldo::ext::gsoap::onvif::service::impl
