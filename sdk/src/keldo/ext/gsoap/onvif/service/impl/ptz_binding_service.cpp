/*
 * Answers the ONVIF PTZ operations from the shared profile entities and the configured nodes, and
 * passes moves and stops on as bus messages. Requests name their target by a token. Where a lookup
 * helper comes back empty, the method returns soap->error, so the fault has to be in the soap
 * context by then. The profiles and the bus are held by shared pointer, so copies of the service
 * work on the same ones, while each instance takes its own node id from the bus.
 */
#include "keldo/ext/gsoap/onvif/service/impl/ptz_binding_service.h"

#include "keldo/exception.h"
#include "keldo/ext/gsoap/onvif/data/required_element_missing.h"
#include "keldo/ext/gsoap/onvif/data/tptz/requests.h"
#include "keldo/ext/gsoap/onvif/service/impl/faults.h"
#include "keldo/ext/gsoap/util/faults.h"

#include <ctime>

namespace keldo::ext::gsoap::onvif::service::impl
{

namespace tt = keldo::ext::gsoap::onvif::data::tt;
namespace tptz = keldo::ext::gsoap::onvif::data::tptz;
using util::soap_ok;

namespace
{
// Runs inside the initializer list, because the initializer of node_id_ already dereferences bus_;
// a check in the constructor body would come too late.
std::shared_ptr<conf::Message_bus> checked(std::shared_ptr<conf::Message_bus> bus)
{
    if (!bus)
        throw keldo::Invalid_pointer();
    return bus;
}
} // namespace

Ptz_binding_service::Ptz_binding_service(struct soap* soap, Ptz_service_configuration configuration,
                                         std::shared_ptr<conf::Message_bus> bus)
    : PTZBindingService(soap), configuration_(std::move(configuration)), bus_(checked(std::move(bus))),
      node_id_(bus_->node_id_provider().next())
{
    // The other methods dereference configuration_.profiles without a test, so a missing one
    // becomes an empty set here and token lookups simply find no entry.
    if (!configuration_.profiles)
        configuration_.profiles = std::make_shared<conf::Profiles_and_configuration_entities>();
}

// The caller owns the returned object. The clone gets the profiles as they stand after the
// constructor's default, so both share one object even if none was passed in; its node id is a new
// one.
PTZBindingService* Ptz_binding_service::copy()
{
    return new Ptz_binding_service(soap, configuration_, bus_);
}

std::shared_ptr<tt::Ptz_configuration> Ptz_binding_service::find_ptz_configuration_of_profile(const std::string& token)
{
    const auto profile = find_profile_or_fault(configuration_.profiles->profiles, token, soap);
    if (!profile)
        return nullptr;
    // Does not return here: the fault is recorded and the empty pointer falls through to the
    // return below. Callers therefore test one result for both cases, unknown profile and profile
    // without PTZ configuration.
    if (!profile->ptz_configuration())
        faults::no_ptz_profile.respond(soap);
    return profile->ptz_configuration();
}

int Ptz_binding_service::GetConfigurations(_tptz__GetConfigurations*, _tptz__GetConfigurationsResponse& response)
{
    // Entries with an empty pointer are skipped, so the answer can hold fewer configurations than
    // the map.
    for (const auto& [token, configuration] : configuration_.profiles->ptz_configurations)
        if (configuration)
            response.PTZConfiguration.push_back(configuration->to_soap(soap));
    return soap_ok;
}

int Ptz_binding_service::GetStatus(_tptz__GetStatus* request, _tptz__GetStatusResponse& response)
{
    // Only the existence of the profile is checked. A null request is looked up with an empty
    // token instead of being dereferenced.
    if (!find_profile_or_fault(configuration_.profiles->profiles, request ? request->ProfileToken : "", soap))
        return soap->error;
    // The status is allocated in the soap context, which also frees it. Only the time, in seconds
    // since 1970, is filled in here.
    response.PTZStatus = soap_new_tt__PTZStatus(soap);
    response.PTZStatus->UtcTime = std::time(nullptr);
    return soap_ok;
}

int Ptz_binding_service::GetConfiguration(_tptz__GetConfiguration* request, _tptz__GetConfigurationResponse& response)
{
    const auto& map = configuration_.profiles->ptz_configurations;
    const auto found = request ? map.find(request->PTZConfigurationToken) : map.end();
    // A null request, an unknown token and an entry with an empty pointer all reach the helper as
    // nullptr and so share one fault path.
    const auto configuration = find_configuration_or_fault(found == map.end() ? nullptr : found->second, soap);
    if (!configuration)
        return soap->error;
    response.PTZConfiguration = configuration->to_soap(soap);
    return soap_ok;
}

int Ptz_binding_service::GetNodes(_tptz__GetNodes*, _tptz__GetNodesResponse& response)
{
    for (const auto& [token, node] : configuration_.nodes)
        if (node)
            response.PTZNode.push_back(node->to_soap(soap));
    return soap_ok;
}

int Ptz_binding_service::GetNode(_tptz__GetNode* request, _tptz__GetNodeResponse& response)
{
    const auto found = request ? configuration_.nodes.find(request->NodeToken) : configuration_.nodes.end();
    // The comparison with end() must come first, since found may not be dereferenced otherwise. An
    // empty node, which GetNodes leaves out, counts as unknown here.
    if (found == configuration_.nodes.end() || !found->second)
        return faults::no_ptz_node.respond(soap);
    response.PTZNode = found->second->to_soap(soap);
    return soap_ok;
}

int Ptz_binding_service::SetConfiguration(_tptz__SetConfiguration* request, _tptz__SetConfigurationResponse&)
{
    // A null request and a request without a configuration both arrive as nullptr; the names say
    // which element of which operation was required.
    tt::Ptz_configuration requested(tt::required(request ? request->PTZConfiguration : nullptr,
                                                 "tptz:SetConfiguration", "tptz:PTZConfiguration",
                                                 "tt:PTZConfiguration"));
    const auto& map = configuration_.profiles->ptz_configurations;
    const auto found = map.find(requested.token);
    const auto stored = find_configuration_or_fault(found == map.end() ? nullptr : found->second, soap);
    if (!stored)
        return soap->error;
    // Checked before the first assignment, so a refused request leaves the stored configuration as
    // it was.
    if (!tt::check_ptz_configuration(requested).accepted)
        return faults::config_modify.respond(soap);
    // The stored object is changed in place rather than replaced, so all holders of the shared
    // pointer see the new values. The fields below are plain assignments: one that is empty in the
    // requested configuration becomes empty in the stored one too.
    stored->assign_from_request(requested);
    stored->node_token = requested.node_token;
    stored->default_absolute_pant_tilt_position_space = requested.default_absolute_pant_tilt_position_space;
    stored->default_absolute_zoom_position_space = requested.default_absolute_zoom_position_space;
    stored->default_relative_pan_tilt_translation_space = requested.default_relative_pan_tilt_translation_space;
    stored->default_relative_zoom_translation_space = requested.default_relative_zoom_translation_space;
    stored->default_continuous_pan_tilt_velocity_space = requested.default_continuous_pan_tilt_velocity_space;
    stored->default_continuous_zoom_velocity_space = requested.default_continuous_zoom_velocity_space;
    stored->default_ptz_speed = requested.default_ptz_speed;
    stored->default_ptz_timeout = requested.default_ptz_timeout;
    stored->pan_tilt_limits = requested.pan_tilt_limits;
    stored->zoom_limits = requested.zoom_limits;
    stored->move_ramp = requested.move_ramp;
    stored->preset_ramp = requested.preset_ramp;
    stored->preset_tour_ramp = requested.preset_tour_ramp;
    return soap_ok;
}

int Ptz_binding_service::GetConfigurationOptions(_tptz__GetConfigurationOptions* request,
                                                 _tptz__GetConfigurationOptionsResponse& response)
{
    const auto& map = configuration_.profiles->ptz_configurations;
    const auto found = request ? map.find(request->ConfigurationToken) : map.end();
    // The token only has to name an existing configuration; the options returned are the same for
    // all of them. Checking it first means an unknown token gets its own fault even when no
    // options are set.
    if (!find_configuration_or_fault(found == map.end() ? nullptr : found->second, soap))
        return soap->error;
    if (!configuration_.profiles->ptz_configuration_options)
        return util::report_not_implemented("GetConfigurationOptions");
    response.PTZConfigurationOptions = configuration_.profiles->ptz_configuration_options->to_soap(soap);
    return soap_ok;
}

int Ptz_binding_service::ContinuousMove(_tptz__ContinuousMove* request, _tptz__ContinuousMoveResponse&)
{
    if (!request)
        throw tptz::Required_element_missing("tptz:ContinuousMove", "tptz:Velocity", "tt:PTZSpeed");
    // A copy that stays mutable until it is sent, so that the time-out can be filled in without
    // touching the request.
    auto move = std::make_shared<tptz::Continuous_move>(*request);
    const auto configuration = find_ptz_configuration_of_profile(move->profile_token);
    if (!configuration)
        return soap->error;
    // The client's time-out wins. With a default of 5 s, a move without one is sent with 5 s and a
    // move asking for 2 s keeps 2 s; with neither, it is sent without a time-out.
    if (!move->timeout && configuration->default_ptz_timeout)
        move->timeout = configuration->default_ptz_timeout;
    // Sent as a pointer to const, so whoever receives the message cannot alter it through that
    // pointer. The empty response says nothing about the movement itself.
    bus_->send(conf::Message::make(std::shared_ptr<const tptz::Continuous_move>(std::move(move))), node_id_);
    return soap_ok;
}

int Ptz_binding_service::Stop(_tptz__Stop* request, _tptz__StopResponse&)
{
    if (!request)
        return faults::no_profile.respond(soap);
    auto stop = std::make_shared<const tptz::Stop>(*request);
    // The configuration itself is not used; the lookup keeps a stop for an unknown profile, or one
    // without PTZ, off the bus.
    if (!find_ptz_configuration_of_profile(stop->profile_token))
        return soap->error;
    bus_->send(conf::Message::make(std::move(stop)), node_id_);
    return soap_ok;
}

} // namespace keldo::ext::gsoap::onvif::service::impl
