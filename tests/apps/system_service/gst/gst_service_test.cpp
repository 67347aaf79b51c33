// A shared GStreamer pipeline in the real keldo_system_service: a Gst
// context with a test source, a sink, identity and interpipe below it, set
// and started by the independent Python client, its elements asked and
// changed over RPC, forged hand-overs refused while it runs, and a failing
// element path reported.
#include "keldo/pb/controlmessages/pipeline_file.h"

#include "support/component/gst_pipeline_text.h"
#include "support/component/pipeline_text.h"
#include "support/environment_variable.h"
#include "support/peers/free_udp_port.h"
#include "support/service/built_client.h"
#include "support/service/client_requests.h"
#include "support/service/controlled_service_test.h"
#include "support/service/service_process.h"
#include "support/wait.h"

#include <gtest/gtest.h>

#include <csignal>
#include <sstream>
#include <thread>

namespace keldo::test
{
namespace
{

namespace fs = std::filesystem;

using namespace message_type;
using namespace running_states;
const std::string refusal =
    "Refused a GStreamer context hand-over that did not come from a live context of this process.";

const std::string context_type = "keldo::cmp::plg::gst::Gst_context";
const std::string element_type = "keldo::cmp::plg::gst::element::Gst_element";
const std::string identity_type = "keldo::cmp::plg::gst::identity::Identity";
const std::string interpipe_type = "keldo::cmp::plg::gst::interpipe::Interpipe";

// An element component as the discoverer describes it: a device, whose
// values its factory sees at once.
std::string element(int id, const std::string& name, const std::string& path, const std::string& more = "")
{
    return component(id, name, element_type,
                     property("component_start_failure_handling", "Abort_starting_pipeline") +
                         property("user_data", "") + property("gst_path", path) + more + " DeviceId: \"" +
                         name + "\" DiscovererId: \"gst\"");
}

// ctx -> src (videotestsrc) -> sink (the given path); ident and pipe below ctx.
std::string pipeline_text(const std::string& sink_path)
{
    return v2_pipeline(component(1, "ctx", context_type) +
                       element(2, "src", "videotestsrc/videotestsrc", property("is-live", "True")) +
                       element(3, "sink", sink_path) + component(4, "ident", identity_type) +
                       component(5, "pipe", interpipe_type) + connection(1, "src", 2, "sink") +
                       connection(2, "src", 3, "sink") + connection(1, "src", 4, "sink") +
                       connection(1, "src", 5, "sink"));
}

class Gst_service : public With_built_client<Controlled_service_test>
{
  protected:
    std::unique_ptr<Service_process> start_service()
    {
        // The pipeline's own state changes, as GStreamer reports them.
        const Environment_variable debug("GST_DEBUG", std::string("GST_STATES:4"));
        const Environment_variable plain("GST_DEBUG_NO_COLOR", std::string("1"));
        return start({"--v2-cmp-search-path", built_program("keldo_plugins").string(),
                      "--v2-asynchronous-stopping", "off"});
    }

    std::string write_pipeline(const std::string& sink_path) { return write_text(pipeline_text(sink_path)); }

    std::string write_text(const std::string& text, const std::string& name = "gst.kdp")
    {
        const fs::path file = folder_.path() / name;
        EXPECT_TRUE(pb::controlmessages::write_pipeline_file(parse_pipeline(text), file));
        return file.string();
    }

    // Number of times the pipeline element reported PLAYING.
    static std::size_t playing(const Service_process& service)
    {
        std::istringstream output(service.output());
        std::size_t count = 0;
        for (std::string line; std::getline(output, line);)
            count += contains(line, "<pipeline") && contains(line, "completed state change to PLAYING");
        return count;
    }

    std::string capabilities() const { return client({"rpc:7:src:get_capabilities"})[0]; }
};

// The definition of the property in a get_capabilities answer, as the
// client prints it (empty when absent).
std::string definition_of(const std::string& answer, const std::string& id)
{
    const std::size_t at = answer.find("\"Id\": \"" + id + "\"");
    if (at == std::string::npos)
        return std::string();
    const std::size_t begin = answer.rfind("{\"Name\"", at);
    const std::size_t end = answer.find('}', at);
    return answer.substr(begin, end - begin);
}

TEST_F(Gst_service, runs_the_pipeline_and_answers_and_changes_its_elements_properties)
{
    const auto service = start_service();
    const std::string file = write_pipeline("coreelements/fakesink");
    const auto set = client({"set_pipeline:1:" + file});
    ASSERT_TRUE(contains(set[0], R"("errors": [])")) << set[0];
    ASSERT_TRUE(reaches(initialized));
    ASSERT_TRUE(contains(client({request(start_pipeline, 2)})[0], R"("errors": [])"));
    ASSERT_TRUE(reaches(running));
    ASSERT_TRUE(wait_until([&] { return playing(*service) >= 1; })) << service->output();

    const std::string answer = capabilities();
    const std::string live = definition_of(answer, "is-live");
    EXPECT_TRUE(contains(live, R"("ValidValues": ["-- auto --", "False", "True"])")) << answer;
    EXPECT_TRUE(contains(live, R"("DefaultValue": "True")")) << live;
    EXPECT_TRUE(contains(definition_of(answer, "horizontal-speed"), R"("DefaultValue": "0")")) << answer;
    EXPECT_EQ(definition_of(answer, "name"), "");

    const auto changed = client({"rpc:8:src:set:horizontal-speed,4"})[0];
    EXPECT_TRUE(contains(changed, R"("rpc": [{"Id": 1}])")) << changed;
    EXPECT_TRUE(contains(definition_of(capabilities(), "horizontal-speed"), R"("DefaultValue": "4")"));

    // Stopped, the released elements answer nothing; a start without a new
    // set hands the context over anew and they answer again.
    ASSERT_TRUE(contains(client({request(stop_pipeline, 3)})[0], R"("errors": [])"));
    ASSERT_TRUE(reaches(stopped));
    EXPECT_EQ(definition_of(capabilities(), "horizontal-speed"), "");
    ASSERT_TRUE(contains(client({request(start_pipeline, 4)})[0], R"("errors": [])"));
    ASSERT_TRUE(reaches(running));
    ASSERT_TRUE(wait_until([&] { return playing(*service) >= 2; })) << service->output();
    EXPECT_TRUE(contains(definition_of(capabilities(), "horizontal-speed"), R"("DefaultValue": "0")"));
}

TEST_F(Gst_service, refuses_forged_hand_overs_from_the_network_and_keeps_running)
{
    const auto service = start_service();
    ASSERT_TRUE(contains(client({"set_pipeline:1:" + write_pipeline("coreelements/fakesink")})[0],
                         R"("errors": [])"));
    ASSERT_TRUE(reaches(initialized));
    ASSERT_TRUE(contains(client({request(start_pipeline, 2)})[0], R"("errors": [])"));
    ASSERT_TRUE(reaches(running));
    ASSERT_TRUE(wait_until([&] { return playing(*service) >= 1; }));

    const std::string keys = "keldo::contracts::Context<Gst_cmp_context>=";
    std::vector<std::string> forged;
    for (const std::string recipient : {"src", "ident", "pipe", "ctx"})
        for (const std::string address : {"7F3A5C001000", "garbage", "1FFFFFFFFFFFFFFFFFFFF"})
            forged.push_back("sets:9:" + recipient + ":" + keys + address +
                             "|Gst_pipeline_config=" + address);
    const auto answers = client(forged);
    for (std::size_t i = 0; i < answers.size(); ++i)
    {
        const std::string& answer = answers[i];
        SCOPED_TRACE(forged[i]);
        EXPECT_TRUE(contains(answer, R"("has_response": true)")) << answer;
        if (i < 3) // the element: its "set" finds no such property
            EXPECT_TRUE(contains(answer, R"("rpc": [{}, {}])")) << answer;
        else if (i < 6 || i >= 9) // identity and the context: no answer of their own
            EXPECT_TRUE(contains(answer, R"("rpc": [])")) << answer;
        else // interpipe
            EXPECT_TRUE(
                contains(answer, "Keldo interpipe 'pipe': Error in RPC method 'set': Unhandled RPC method."))
                << answer;
    }
    EXPECT_TRUE(service->wait_for_output(refusal));
    // The service and its pipeline are untouched.
    EXPECT_TRUE(contains(client({request(running_state, 10)})[0], running));
    EXPECT_TRUE(contains(definition_of(capabilities(), "is-live"), R"("DefaultValue": "True")"));
    EXPECT_TRUE(contains(client({"ping:11"})[0], R"("errors": [])"));
}

// A pad whose caps cannot be linked, or that the element does not have,
// makes the build of the shared pipeline fail: the start fails with it (the
// context's failure handling aborts the start), and every text of the
// failed build reaches the log.
TEST_F(Gst_service, pads_that_cannot_be_made_or_linked_fail_the_start_with_every_text)
{
    struct Case
    {
        const char* what;
        std::string pad_path;
        std::string pad_name;
        std::string caps;
        std::vector<std::string> texts;
    };
    const std::string link_text = "Init: Pad_manipulator::link_pads: Could not link name: out";
    const Case cases[] = {
        {"format NOPE", "videotestsrc/videotestsrc/src", "src", property("format", "NOPE"), {link_text}},
        {"width abc", "videotestsrc/videotestsrc/src", "src", property("width", "abc"), {link_text}},
        {"framerate 1/0", "videotestsrc/videotestsrc/src", "src", property("framerate", "1/0"), {link_text}},
        {"unknown pad",
         "videotestsrc/videotestsrc/nosuch",
         "nosuch",
         "",
         {"Init: Factory::create: Could not find pad with name: videotestsrc/videotestsrc/nosuch",
          "Init: Pad_manipulator::create_pads: could not create GST_PAD_ALWAYS:out"}},
    };
    const auto service = start_service();
    int id = 1;
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        const std::string text = v2_pipeline(
            component(1, "ctx", context_type) +
            element(2, "src", "videotestsrc/videotestsrc", property("is-live", "True")) +
            gst_pad(3, "out", gst_srcpad_type, c.pad_path, "gst_always_pads", c.pad_name,
                    property("add_queue_id", "0") + property("Capability", "video/x-raw") + c.caps) +
            gst_pad(4, "in", gst_sinkpad_type, "coreelements/fakesink/sink", "gst_always_pads", "sink") +
            element(5, "sink", "coreelements/fakesink") + connection(1, "src", 2, "sink") +
            connection(2, "src", 3, "sink") + connection(3, "src", 4, "sink") +
            connection(4, "src", 5, "sink"));
        ASSERT_TRUE(contains(client({"set_pipeline:" + std::to_string(id++) + ":" + write_text(text)})[0],
                             R"("errors": [])"));
        ASSERT_TRUE(reaches(initialized));
        const std::string started = client({request(start_pipeline, id++)})[0];
        const std::string state = client({request(running_state, id++)})[0];
        EXPECT_TRUE(!contains(started, R"("errors": [])") || !contains(state, running)) << started << state;
        for (const std::string& expected : c.texts)
            EXPECT_TRUE(service->wait_for_output(expected, std::chrono::seconds(5))) << service->output();
        client({request(stop_pipeline, id++)});
    }
}

// The source of a shared pipeline waits in a listener that nobody watches;
// SIGTERM still ends the service within the pipeline's stop bound.
TEST_F(Gst_service, sigterm_ends_a_service_whose_srt_listener_has_no_viewer)
{
    const auto service = start_service();
    const std::string port = std::to_string(free_loopback_udp_port());
    const std::string text =
        v2_pipeline(component(1, "ctx", context_type) +
                    element(2, "src", "videotestsrc/videotestsrc", property("is-live", "True")) +
                    element(3, "encoder", "x264/x264enc", property("speed-preset", "ultrafast")) +
                    element(4, "mux", "mpegtsmux/mpegtsmux") +
                    element(5, "sink", "srt/srtserversink",
                            property("uri", "srt://127.0.0.1:" + port + "?mode=listener")) +
                    connection(1, "src", 2, "sink") + connection(2, "src", 3, "sink") +
                    connection(3, "src", 4, "sink") + connection(4, "src", 5, "sink"));
    ASSERT_TRUE(contains(client({"set_pipeline:1:" + write_text(text)})[0], R"("errors": [])"));
    ASSERT_TRUE(reaches(initialized));
    ASSERT_TRUE(contains(client({request(start_pipeline, 2)})[0], R"("errors": [])"));
    ASSERT_TRUE(reaches(running));
    ASSERT_TRUE(wait_until([&] { return playing(*service) >= 1; }, std::chrono::seconds(20)))
        << service->output();
    // The encoder's frames pile up in front of the listener meanwhile.
    std::this_thread::sleep_for(std::chrono::seconds(1));
    const auto begin = std::chrono::steady_clock::now();
    service->send(SIGTERM);
    EXPECT_EQ(service->wait_for_exit(std::chrono::seconds(15)), 0) << service->output();
    EXPECT_LT(std::chrono::steady_clock::now() - begin, std::chrono::seconds(10));
}

TEST_F(Gst_service, an_element_path_without_feature_fails_the_start_with_the_factory_text)
{
    const auto service = start_service();
    client({"set_pipeline:1:" + write_pipeline("coreelements/nosuch")});
    client({request(start_pipeline, 2)});
    EXPECT_TRUE(service->wait_for_output("Gstreamer context 'ctx': Could not setup gstreamer-pipeline 'ctx': "
                                         "Factory: could not find feature: nosuch"))
        << service->output();
    EXPECT_FALSE(contains(client({request(running_state, 3)})[0], running));
}

} // namespace
} // namespace keldo::test
