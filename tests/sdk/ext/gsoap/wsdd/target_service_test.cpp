#include "keldo/exception.h"
#include "keldo/ext/gsoap/wsdd/logging_wsdd_event_handler.h"
#include "keldo/ext/gsoap/wsdd/target_service.h"

#include "support/captured_log.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

namespace keldo::test
{
namespace
{

namespace wsdd = keldo::ext::gsoap::wsdd;

// The log's messages as one text, each followed by a line break (a message
// of several lines is one line in the log, its line breaks written as "\n").
std::string joined_messages(const Captured_log& log)
{
    std::string text;
    for (const auto& m : log.messages())
        text += m + "\n";
    return text;
}

struct Target_case
{
    std::vector<std::string> scopes;
    std::vector<std::string> x_addrs;
    std::optional<std::string> scopes_text;
    std::optional<std::string> x_addrs_text;
};

TEST(Target_service, make_target_service_joins_the_lists_with_one_blank_and_leaves_empty_ones_absent)
{
    const std::vector<Target_case> cases{
        {{}, {}, std::nullopt, std::nullopt},
        {{"onvif://www.onvif.org/type/video_encoder"},
         {"http://127.0.0.1:8080/onvif/device_service"},
         "onvif://www.onvif.org/type/video_encoder",
         "http://127.0.0.1:8080/onvif/device_service"},
        {{"a", "b", "c"}, {"http://h1/", "http://h2/"}, "a b c", "http://h1/ http://h2/"},
        // Items are taken as they are; an empty item still takes its blank.
        {{"a", ""}, {""}, "a ", ""},
    };
    for (const auto& c : cases)
    {
        const auto service = wsdd::make_target_service("urn:uuid:1", c.scopes, c.x_addrs);
        EXPECT_EQ(service.endpoint_reference_address, "urn:uuid:1");
        EXPECT_EQ(service.types, std::optional<std::string>("tdn:NetworkVideoTransmitter"));
        EXPECT_EQ(service.scopes, c.scopes_text);
        EXPECT_EQ(service.x_addrs, c.x_addrs_text);
        EXPECT_EQ(service.metadata_version, 1u);
    }
}

TEST(Target_service, configuration_keys_by_exact_address_and_refuses_an_address_twice)
{
    const wsdd::Wsdd_server_configuration configuration(
        {wsdd::make_target_service("urn:uuid:b", {}, {}), wsdd::make_target_service("urn:uuid:a", {}, {})});
    ASSERT_EQ(configuration.target_services().size(), 2u);
    EXPECT_EQ(configuration.target_services().begin()->first, "urn:uuid:a");
    EXPECT_NE(configuration.find("urn:uuid:a"), nullptr);
    EXPECT_EQ(configuration.find("URN:UUID:A"), nullptr);
    EXPECT_EQ(configuration.find("urn:uuid:"), nullptr);

    EXPECT_THROW(wsdd::Wsdd_server_configuration({wsdd::make_target_service("urn:uuid:a", {}, {}),
                                                  wsdd::make_target_service("urn:uuid:a", {"x"}, {})}),
                 keldo::cntr::Map_insertion_failure);
}

TEST(Logging_wsdd_event_handler, writes_absent_fields_as_dashes_and_nothing_when_off)
{
    Captured_log log;
    wsdd::Logging_wsdd_event_handler on("WSDD Server \"w\"", {true, keldo::log::Severity::Info});
    on.hello(nullptr, 0, nullptr, 7, "urn:uuid:m", nullptr, "urn:uuid:e", nullptr, nullptr, nullptr, nullptr,
             3);
    on.bye(nullptr, 0, nullptr, 8, "urn:uuid:m", nullptr, "urn:uuid:e", nullptr, nullptr, nullptr, nullptr,
           nullptr);
    EXPECT_EQ(on.probe(nullptr, nullptr, nullptr, "dn:Printer", nullptr, nullptr, nullptr),
              wsdd::reply_managed);
    const std::string text = joined_messages(log);
    EXPECT_NE(
        text.find("WSDD Server \"w\": Received WSDD Hello:\\nInstanceId: 0\\nSequenceId: -\\nMessageNumber: "
                  "7\\nMessageID: urn:uuid:m\\nRelatesTo: -\\nEndpointReference: urn:uuid:e\\nTypes: "
                  "-\\nScopes: -\\nMatchBy: -\\nXAddrs: -\\nMetadataVersion: 3\n"),
        std::string::npos)
        << text;
    EXPECT_NE(text.find("Received WSDD Bye:\\nInstanceId: 0\\nSequenceId: -\\nMessageNumber: 8\\n"),
              std::string::npos);
    EXPECT_NE(text.find("\\nXAddrs: -\\nMetadataVersion: -\n"), std::string::npos) << text;
    EXPECT_NE(text.find("WSDD Server \"w\": Received WSDD Probe:\\nMessageID: -\\nReplyTo: -\\nTypes: "
                        "dn:Printer\\nScopes: -\\nMatchBy: -\n"),
              std::string::npos)
        << text;

    const auto before = log.messages().size();
    wsdd::Logging_wsdd_event_handler off("p", {});
    off.hello(nullptr, 0, nullptr, 1, "m", nullptr, "e", nullptr, nullptr, nullptr, nullptr, 1);
    EXPECT_EQ(off.resolve(nullptr, "m", nullptr, "e", nullptr), wsdd::reply_managed);
    EXPECT_EQ(log.messages().size(), before);
}

TEST(Logging_wsdd_event_handler, format_texts_cuts_at_the_buffer)
{
    const std::string long_text(1500, 'x');
    const auto text = wsdd::format_texts("%s: %s", "p", long_text.c_str());
    EXPECT_EQ(text.size(), 999u);
    EXPECT_EQ(text.substr(0, 4), "p: x");
}

} // namespace
} // namespace keldo::test
