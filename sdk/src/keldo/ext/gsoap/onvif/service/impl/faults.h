// Every ONVIF fault that the server's services answer with (code, subcodes
// and reason as the ONVIF standard prescribes), and the look-ups that answer
// one when a token names nothing. Each returns 12 (or the empty result after
// setting the fault).
#pragma once

#include "keldo/ext/gsoap/util/faults.h"

#include <map>
#include <memory>
#include <string>

struct soap;

namespace keldo::ext::gsoap::onvif::data::tt
{
class Profile;
struct Relay_output;
} // namespace keldo::ext::gsoap::onvif::data::tt

namespace keldo::ext::gsoap::onvif::service::impl
{

// One row of the fault table.
struct Onvif_fault
{
    enum Kind
    {
        sender,
        receiver,
    };

    Kind kind;
    const char* subcode;
    // Null for the faults with one subcode.
    const char* second_subcode;
    const char* reason;

    // Sets the fault in the context (and logs it at Debug); returns 12.
    int respond(struct soap* soap) const;
};

namespace faults
{
extern const Onvif_fault empty_scope;
extern const Onvif_fault no_profile;
extern const Onvif_fault no_config;
extern const Onvif_fault config_modify;
extern const Onvif_fault profile_exists;
extern const Onvif_fault deletion_of_fixed_profile;
extern const Onvif_fault invalid_stream_setup;
extern const Onvif_fault no_ptz_node;
extern const Onvif_fault no_ptz_profile;
extern const Onvif_fault relay_token;
extern const Onvif_fault no_digital_input_config;
extern const Onvif_fault wsa5_to_missing;
extern const Onvif_fault invalid_pull_point_subscription;
extern const Onvif_fault max_pull_points;

// The two faults whose reason names the token.
int no_digital_input_config_for(struct soap* soap, const std::string& token);
int digital_input_settings_invalid(struct soap* soap, const std::string& token);
} // namespace faults

using Profile_map = std::map<std::string, std::shared_ptr<data::tt::Profile>>;
using Relay_output_map = std::map<std::string, std::shared_ptr<data::tt::Relay_output>>;

// The profile under the token, or empty after the "ter:NoProfile" fault.
std::shared_ptr<data::tt::Profile> find_profile_or_fault(const Profile_map& profiles,
                                                         const std::string& token, struct soap* soap);
// The relay output under the token, or empty after the "ter:RelayToken" fault.
std::shared_ptr<data::tt::Relay_output> find_relay_output_or_fault(const Relay_output_map& relay_outputs,
                                                                   const std::string& token,
                                                                   struct soap* soap);
// The found configuration, or empty after the "ter:NoConfig" fault.
template <typename C>
std::shared_ptr<C> find_configuration_or_fault(std::shared_ptr<C> found, struct soap* soap)
{
    if (!found)
        faults::no_config.respond(soap);
    return found;
}

} // namespace keldo::ext::gsoap::onvif::service::impl
