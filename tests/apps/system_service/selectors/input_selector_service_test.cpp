// Two Clocks into an Input Selector in the real service: RPC "get" reads the
// selected input, "set" selects another by its key, and a key that names no
// connected input is answered with an error and changes nothing.
#include "keldo/pb/controlmessages/v1/RPC.pb.h"

#include "support/component/pipeline_text.h"
#include "support/service/control_requests.h"
#include "support/service/controlled_service.h"
#include "support/temporary_folder.h"

#include <gtest/gtest.h>

namespace keldo::test
{
namespace
{

namespace v1 = pb::controlmessages::v1;

TEST(Input_selector_service, rpc_reads_and_sets_the_selected_input)
{
    // The folder is declared before the service that works in it, so it is destroyed after it.
    Temporary_folder folder;
    Controlled_service service(folder.path());
    const auto process = service.start({"--v2-cmp-search-path", KELDO_TEST_PLUGIN_DIR});
    Checked_control_requests client(service.control(), 10000);
    // Only input_2 and input_4 are linked, so the keys have a gap: a selector answering a position
    // (0 or 1) in place of the key would fail the checks below.
    client.set_pipeline(parse_pipeline(
        v2_pipeline(component(1, "clock_a", "keldo::cmp::msg::Clock_component", property("frequency", "20")) +
                    component(2, "clock_b", "keldo::cmp::msg::Clock_component", property("frequency", "20")) +
                    component(3, "sel", "keldo::cmp::msg::Input_selector_component") +
                    connection(1, "output", 3, "input_2") + connection(2, "output", 3, "input_4"))));
    client.request(v1::START_PIPELINE);

    // Answers the selected key, or the text of the whole answer when no single-valued input_index
    // is in it, so that a failing comparison shows what the service sent.
    const auto selected = [&]
    {
        const auto answer = client.rpc("sel", "get", {"input_index"});
        for (const auto& property : answer.propertyvalues())
            if (property.key() == "input_index" && property.values_size() == 1)
                return property.values(0).stringvalue();
        return answer.ShortDebugString();
    };
    // Nothing has been set yet: this is the selection the component starts with, the first of the
    // two linked inputs.
    EXPECT_EQ(selected(), "input_2") << process->output();
    const auto set = client.rpc("sel", "set", {"input_index", "input_4"});
    EXPECT_EQ(set.errors_size(), 0) << set.ShortDebugString();
    EXPECT_EQ(selected(), "input_4");

    // The next "set" has to fail, so it goes through the plain requests, not the checked ones used
    // where success is expected.
    Control_requests unchecked(service.control(), 10000);
    const auto refused = unchecked.rpc("sel", "set", {"input_index", "input_9"});
    // The answer has to name the refused key; the rest of its wording is free.
    EXPECT_NE(refused.ShortDebugString().find("input_9"), std::string::npos) << refused.ShortDebugString();
    EXPECT_EQ(selected(), "input_4");

    const auto capabilities = client.rpc("sel", "get_capabilities", {}).ShortDebugString();
    EXPECT_NE(capabilities.find("Select Input"), std::string::npos) << capabilities;
    client.request(v1::STOP_PIPELINE);
}

} // namespace
} // namespace keldo::test
