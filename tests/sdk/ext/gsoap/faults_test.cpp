// Every ONVIF fault of the services as a client receives it: SOAP 1.2 code,
// subcode, nested subcode and reason, read back by xmllint.
#include "keldo/ext/gsoap/onvif/data/tt/device.h"
#include "keldo/ext/gsoap/onvif/data/tt/profile.h"
#include "keldo/ext/gsoap/onvif/service/impl/faults.h"

#include "soap_xml.h"
#include "support/captured_log.h"

#include "soapH.h"

#include <gtest/gtest.h>

#include <functional>

namespace
{

using namespace keldo::ext::gsoap::onvif::service::impl;
using keldo::test::el;
using keldo::test::soap_env_ns;

// The fault envelope that the server sends after the fault was set.
std::string sent_fault(struct soap* soap)
{
    std::ostringstream out;
    soap->os = &out;
    soap_send_fault(soap);
    soap->os = nullptr;
    return keldo::test::xml_part(out.str());
}

struct Fault_row
{
    const char* name;
    std::function<int(struct soap*)> raise;
    const char* code;
    const char* subcode;
    const char* second_subcode;
    std::string reason;
};

TEST(Onvif_faults, every_row_is_sent_with_its_code_subcodes_and_reason)
{
    const Fault_row rows[] = {
        {"empty scope", [](soap* s) { return faults::empty_scope.respond(s); }, "SOAP-ENV:Receiver",
         "ter:Action", "ter:EmptyScope", "Scope list is empty."},
        {"no profile", [](soap* s) { return faults::no_profile.respond(s); }, "SOAP-ENV:Sender",
         "ter:InvalidArgVal", "ter:NoProfile", "The requested profile token ProfileToken does not exist."},
        {"no config", [](soap* s) { return faults::no_config.respond(s); }, "SOAP-ENV:Sender",
         "ter:InvalidArgVal", "ter:NoConfig",
         "The requested configuration indicated by the ConfigurationToken does not exist."},
        {"config modify", [](soap* s) { return faults::config_modify.respond(s); }, "SOAP-ENV:Sender",
         "ter:InvalidArgVal", "ter:ConfigModify", "The configuration parameters are not possible to set."},
        {"profile exists", [](soap* s) { return faults::profile_exists.respond(s); }, "SOAP-ENV:Sender",
         "ter:InvalidArgVal", "ter:ProfileExists", "A profile with the token ProfileToken already exists."},
        {"fixed profile", [](soap* s) { return faults::deletion_of_fixed_profile.respond(s); },
         "SOAP-ENV:Sender", "ter:Action", "ter:DeletionOfFixedProfile",
         "The fixed Profile cannot be deleted."},
        {"stream setup", [](soap* s) { return faults::invalid_stream_setup.respond(s); }, "SOAP-ENV:Sender",
         "ter:InvalidArgVal", "ter:InvalidStreamSetup",
         "Specification of StreamType or Transport part in StreamSetup is not supported."},
        {"no node", [](soap* s) { return faults::no_ptz_node.respond(s); }, "SOAP-ENV:Sender",
         "ter:InvalidArgVal", "ter:NoEntity", "No such PTZNode on the device."},
        {"no PTZ profile", [](soap* s) { return faults::no_ptz_profile.respond(s); }, "SOAP-ENV:Sender",
         "ter:InvalidArgVal", "ter:NoPTZProfile",
         "The requested profile token does not reference a PTZ configuration."},
        {"relay token", [](soap* s) { return faults::relay_token.respond(s); }, "SOAP-ENV:Sender",
         "ter:InvalidArgVal", "ter:RelayToken", "Unknown relay token reference."},
        {"no input options", [](soap* s) { return faults::no_digital_input_config.respond(s); },
         "SOAP-ENV:Sender", "ter:InvalidArgVal", "ter:NoConfig",
         "The requested configuration indicated by Token does not exist."},
        {"no input configuration", [](soap* s) { return faults::no_digital_input_config_for(s, "DI_1"); },
         "SOAP-ENV:Sender", "ter:InvalidArgVal", "ter:NoConfig",
         "The requested configuration indicated by Token 'DI_1' does not exist."},
        {"input settings", [](soap* s) { return faults::digital_input_settings_invalid(s, "DI_1"); },
         "SOAP-ENV:Sender", "ter:InvalidArgVal", "ter:SettingsInvalid",
         "The requested settings indicated by Token 'DI_1' are incorrect."},
        {"To missing", [](soap* s) { return faults::wsa5_to_missing.respond(s); }, "SOAP-ENV:Sender",
         "ter:Tag", nullptr, "wsa5:To missing."},
        {"unknown subscription", [](soap* s) { return faults::invalid_pull_point_subscription.respond(s); },
         "SOAP-ENV:Sender", "ter:InvalidArgVal", nullptr, "Invalid pull point subscription endpoint."},
        {"pull point limit", [](soap* s) { return faults::max_pull_points.respond(s); }, "SOAP-ENV:Receiver",
         "ter:CapabilityViolated", "ter:MaxPullPoints",
         "The maximum number of 64 pull point subscriptions is reached."},
    };
    const std::string fault =
        "/" + el("Envelope", soap_env_ns) + "/" + el("Body", soap_env_ns) + "/" + el("Fault", soap_env_ns);
    const std::string code = fault + "/" + el("Code", soap_env_ns);
    const std::string subcode = code + "/" + el("Subcode", soap_env_ns);
    const std::string nested = subcode + "/" + el("Subcode", soap_env_ns);
    for (const Fault_row& row : rows)
    {
        SCOPED_TRACE(row.name);
        keldo::test::Test_soap soap;
        keldo::test::Captured_log log;
        EXPECT_EQ(row.raise(soap), 12);
        EXPECT_EQ(log.messages().size(), 1u);
        EXPECT_TRUE(log.mentions(row.reason));

        const keldo::test::Xpath_document xml(sent_fault(soap));
        EXPECT_EQ(xml.value(code + "/" + el("Value", soap_env_ns)), row.code);
        EXPECT_EQ(xml.value(subcode + "/" + el("Value", soap_env_ns)), row.subcode);
        EXPECT_EQ(xml.value(nested + "/" + el("Value", soap_env_ns)),
                  row.second_subcode ? row.second_subcode : "");
        EXPECT_EQ(xml.value("count(" + nested + ")"), row.second_subcode ? "1" : "0");
        EXPECT_EQ(xml.value(fault + "/" + el("Reason", soap_env_ns) + "/" + el("Text", soap_env_ns)),
                  row.reason);
        EXPECT_EQ(xml.value("/*/namespace::ter"), "http://www.onvif.org/ver10/error");
    }
}

TEST(Onvif_faults, a_soap_1_1_request_gets_the_first_subcode_as_its_fault_code)
{
    keldo::test::Test_soap soap;
    soap.get()->version = 1;
    EXPECT_EQ(faults::no_profile.respond(soap), 12);
    const keldo::test::Xpath_document xml(sent_fault(soap));
    EXPECT_EQ(xml.value("//*[local-name()='faultcode']"), "ter:InvalidArgVal");
    EXPECT_EQ(xml.value("//*[local-name()='faultstring']"),
              "The requested profile token ProfileToken does not exist.");
}

TEST(Onvif_faults, the_debug_lines_name_kind_subcodes_and_reason)
{
    keldo::test::Test_soap soap;
    keldo::test::Captured_log log;
    faults::empty_scope.respond(soap);
    faults::wsa5_to_missing.respond(soap);
    EXPECT_TRUE(log.contains(
        "SOAP Server: Responding with receiver fault ter:Action, ter:EmptyScope: Scope list is empty."));
    EXPECT_TRUE(log.contains("SOAP Server: Responding with sender fault ter:Tag: wsa5:To missing."));
}

TEST(Onvif_faults, lookups_answer_the_entry_or_set_their_fault)
{
    namespace tt = keldo::ext::gsoap::onvif::data::tt;
    keldo::test::Test_soap soap;
    Profile_map profiles;
    profiles["P1"] = std::make_shared<tt::Profile>("Main", nullptr, nullptr, nullptr, nullptr, nullptr, "P1",
                                                   std::nullopt);
    Relay_output_map relays;
    relays["R1"] = std::make_shared<tt::Relay_output>(
        "R1", tt::Relay_output_settings(tt::Relay_mode::bistable, 0, tt::Relay_idle_state::open));

    EXPECT_EQ(find_profile_or_fault(profiles, "P1", soap), profiles["P1"]);
    EXPECT_EQ(find_relay_output_or_fault(relays, "R1", soap), relays["R1"]);
    EXPECT_EQ(soap.get()->error, SOAP_OK);

    EXPECT_EQ(find_profile_or_fault(profiles, "P2", soap), nullptr);
    EXPECT_EQ(soap.get()->error, 12);
    EXPECT_STREQ(*soap_faultsubcode(soap), "ter:InvalidArgVal");
    EXPECT_EQ(find_relay_output_or_fault(relays, "R2", soap), nullptr);
    EXPECT_STREQ(*soap_faultstring(soap), "Unknown relay token reference.");
    EXPECT_EQ(find_configuration_or_fault(std::shared_ptr<tt::Audio_source_configuration>(), soap), nullptr);
    EXPECT_STREQ(*soap_faultstring(soap),
                 "The requested configuration indicated by the ConfigurationToken does not exist.");
}

} // namespace
