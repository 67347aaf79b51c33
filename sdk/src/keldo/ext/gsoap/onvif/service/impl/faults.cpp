/*
 * Turns a failed check into a SOAP fault on the context of the request. Faults with a constant
 * reason are rows of constant data that share one respond method, which picks the util call by
 * kind and by the presence of a second subcode. Faults whose reason carries a token are built by
 * functions instead. The look-ups use the rows: a token that is not in the map sets the fault and
 * yields an empty pointer, so the caller only has to return soap->error.
 */
#include "keldo/ext/gsoap/onvif/service/impl/faults.h"

#include "keldo/ext/gsoap/onvif/data/tt/device.h"
#include "keldo/ext/gsoap/onvif/data/tt/profile.h"

namespace keldo::ext::gsoap::onvif::service::impl
{

int Onvif_fault::respond(struct soap* soap) const
{
    // The receiver call is made with four arguments in either case, so a null second subcode is
    // replaced by an empty one instead of being passed on.
    if (kind == receiver)
        return util::respond_with_receiver_fault(soap, subcode, second_subcode ? second_subcode : "", reason);
    if (second_subcode)
        return util::respond_with_sender_fault(soap, subcode, second_subcode, reason);
    // Reached by sender rows whose second subcode is null, such as wsa5_to_missing.
    return util::respond_with_sender_fault(soap, subcode, reason);
}

namespace faults
{
// The values follow the member order of Onvif_fault: kind, subcode, second subcode, reason. A
// const object at namespace scope is local to its source file by default; the extern declarations
// in the included header are what make these rows visible to the other services.
const Onvif_fault empty_scope{Onvif_fault::receiver, "ter:Action", "ter:EmptyScope", "Scope list is empty."};
const Onvif_fault no_profile{Onvif_fault::sender, "ter:InvalidArgVal", "ter:NoProfile",
                             "The requested profile token ProfileToken does not exist."};
const Onvif_fault no_config{
    Onvif_fault::sender, "ter:InvalidArgVal", "ter:NoConfig",
    "The requested configuration indicated by the ConfigurationToken does not exist."};
const Onvif_fault config_modify{Onvif_fault::sender, "ter:InvalidArgVal", "ter:ConfigModify",
                                "The configuration parameters are not possible to set."};
const Onvif_fault profile_exists{Onvif_fault::sender, "ter:InvalidArgVal", "ter:ProfileExists",
                                 "A profile with the token ProfileToken already exists."};
const Onvif_fault deletion_of_fixed_profile{Onvif_fault::sender, "ter:Action", "ter:DeletionOfFixedProfile",
                                            "The fixed Profile cannot be deleted."};
const Onvif_fault invalid_stream_setup{
    Onvif_fault::sender, "ter:InvalidArgVal", "ter:InvalidStreamSetup",
    "Specification of StreamType or Transport part in StreamSetup is not supported."};
const Onvif_fault no_ptz_node{Onvif_fault::sender, "ter:InvalidArgVal", "ter:NoEntity",
                              "No such PTZNode on the device."};
const Onvif_fault no_ptz_profile{Onvif_fault::sender, "ter:InvalidArgVal", "ter:NoPTZProfile",
                                 "The requested profile token does not reference a PTZ configuration."};
const Onvif_fault relay_token{Onvif_fault::sender, "ter:InvalidArgVal", "ter:RelayToken",
                              "Unknown relay token reference."};
// Has the same subcodes as no_config, so a client can tell the two apart only by the reason.
const Onvif_fault no_digital_input_config{Onvif_fault::sender, "ter:InvalidArgVal", "ter:NoConfig",
                                          "The requested configuration indicated by Token does not exist."};
const Onvif_fault wsa5_to_missing{Onvif_fault::sender, "ter:Tag", nullptr, "wsa5:To missing."};
const Onvif_fault invalid_pull_point_subscription{Onvif_fault::sender, "ter:InvalidArgVal", nullptr,
                                                  "Invalid pull point subscription endpoint."};
// The 64 is plain text here and enforces nothing; it has to agree with the limit applied where
// this fault is raised.
const Onvif_fault max_pull_points{Onvif_fault::receiver, "ter:CapabilityViolated", "ter:MaxPullPoints",
                                  "The maximum number of 64 pull point subscriptions is reached."};

// The reason depends on the request, so it cannot be a constant row. For token "in1" it ends in
// "indicated by Token 'in1' does not exist."
int no_digital_input_config_for(struct soap* soap, const std::string& token)
{
    return util::respond_with_sender_fault(soap, "ter:InvalidArgVal", "ter:NoConfig",
                                           "The requested configuration indicated by Token '" + token +
                                               "' does not exist.");
}

int digital_input_settings_invalid(struct soap* soap, const std::string& token)
{
    return util::respond_with_sender_fault(soap, "ter:InvalidArgVal", "ter:SettingsInvalid",
                                           "The requested settings indicated by Token '" + token +
                                               "' are incorrect.");
}
} // namespace faults

// Uses find rather than operator[], which would insert an empty profile for an unknown token; the
// map is const as well.
std::shared_ptr<data::tt::Profile> find_profile_or_fault(const Profile_map& profiles,
                                                         const std::string& token, struct soap* soap)
{
    const auto found = profiles.find(token);
    if (found != profiles.end())
        return found->second;
    faults::no_profile.respond(soap);
    return nullptr;
}

std::shared_ptr<data::tt::Relay_output>
find_relay_output_or_fault(const Relay_output_map& relay_outputs, const std::string& token, struct soap* soap)
{
    const auto found = relay_outputs.find(token);
    if (found != relay_outputs.end())
        return found->second;
    faults::relay_token.respond(soap);
    return nullptr;
}

} // namespace keldo::ext::gsoap::onvif::service::impl
