// The resource manager's configurators in the real service when clients set
// pipelines of landed components: the Source Marker's shared "stream_index",
// the GST over SRT Streamer's URL group with automatic ports (listed in the
// settings with "create" and "write") and the SRT Streamer's (not listed).
#include "keldo/pb/controlmessages/v1/ControlMessages.pb.h"

#include "support/component/pipeline_text.h"
#include "support/service/control_requests.h"
#include "support/service/controlled_service_test.h"
#include "support/service/service_process.h"
#include "support/wait.h"

#include <gtest/gtest.h>

#include <boost/property_tree/json_parser.hpp>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

namespace keldo::test
{
namespace
{

namespace fs = std::filesystem;
namespace v1 = pb::controlmessages::v1;

const std::string marker_type = "keldo::cmp::msg::Source_marker";
const std::string gst_srt_type = "keldo::cmp::plg::rtsp::streamer::Gst_over_srt_streamer";
const std::string srt_type = "keldo::cmp::plg::rtsp::streamer::Srt_streamer";
const std::string stream_index_name = "keldo::xtn::rsm::Stream_index_configurator";
const std::string url_name = "keldo::xtn::rsm::Url_configurator";

std::string automatic_property(const std::string& key, const std::string& value)
{
    return "Properties { Key: \"" + key + "\" Values { StringValue: \"" + value +
           "\" } ValuesAttributes { Key: \"automatic\" } }";
}

struct Returned_property
{
    std::string value = "(absent)";
    std::string configurator;
};

// The live value of a component's property and its "configurator" value
// attribute, as the component answers RPC "get".
Returned_property returned(const v1::RPCResponse& answer)
{
    Returned_property result;
    for (const auto& property : answer.propertyvalues())
    {
        if (property.values_size() > 0)
            result.value = property.values(0).stringvalue();
        for (const auto& attribute : property.valuesattributes())
            if (attribute.key() == "configurator" && attribute.values_size() > 0)
                result.configurator = attribute.values(0);
    }
    return result;
}

class Rsm_pipeline : public ::testing::Test
{
  protected:
    Rsm_pipeline()
    {
        const fs::path copy = folder_.path() / "extensions" / "rsm";
        fs::create_directories(copy);
        fs::copy_file(fs::path(KELDO_TEST_EXTENSION_DIR) / "keldo_xtn_rsm.so", copy / "keldo_xtn_rsm.so");
        std::ofstream(copy / "extension_settings.json")
            << R"({"enabled": true, "configurators": [{"id": ")" << url_name
            << R"(", "property_containers": [{"type_id": ")" << gst_srt_type
            << R"(", "flags": ["create", "write"], "use_network_interface": true}]}]})";
        const fs::path plugins = folder_.path() / "plugins";
        fs::create_directories(plugins);
        for (const auto& [from, name] : std::vector<std::pair<fs::path, std::string>>{
                 {KELDO_TEST_PLUGIN_DIR, "streamer_srt"},
                 {KELDO_TEST_PLUGIN_DIR, "streamer_gst_over_srt"},
                 {KELDO_TEST_FIXTURE_PLUGIN_DIR, "test_stream_index"}})
            fs::copy_file(from / ("keldo_cmp_plg_" + name + ".so"),
                          plugins / ("keldo_cmp_plg_" + name + ".so"));
        process_ = service_.start({"--extensions-path", (folder_.path() / "extensions").string(),
                                   "--v2-cmp-search-path", plugins.string()},
                                  "Debug");
        client_ = std::make_unique<Checked_control_requests>(service_.control(), 20000);
    }

    // Sets the pipeline and waits until its engine is initialized, which is
    // when its components take RPC changes through their configurators.
    void set(const std::string& components)
    {
        const auto initialized = [&]
        {
            const std::string text = output();
            std::size_t count = 0;
            for (auto at = text.find(initialized_line); at != std::string::npos;
                 at = text.find(initialized_line, at + 1))
                ++count;
            return count;
        };
        const std::size_t before = initialized();
        client_->set_pipeline(parse_pipeline(v2_pipeline(components)));
        EXPECT_TRUE(wait_until([&] { return initialized() > before; }, std::chrono::seconds(20))) << output();
    }

    const std::string initialized_line = "Scheduler engine node: The scheduler engine is initialized.";

    Returned_property live(const std::string& name, const std::string& key)
    {
        return returned(client_->rpc(name, "get", {key}));
    }

    // Whether the service's output comes to hold the text.
    bool logged(const std::string& text) const { return process_->wait_for_output(text); }

    std::string output() const { return process_->output(); }

    Temporary_folder folder_;
    Controlled_service service_{folder_.path()};
    std::unique_ptr<Service_process> process_;
    std::unique_ptr<Checked_control_requests> client_;
};

TEST_F(Rsm_pipeline, the_passes_claim_choose_and_release_for_the_components)
{
    set(component(1, "c1", marker_type, property("stream_index", "2")) +
        component(2, "c2", marker_type, property("stream_index", "2")) +
        component(3, "g1", gst_srt_type, property("host_override", "0.0.0.0") + property("port", "8554")) +
        component(4, "g2", gst_srt_type, property("host_override", "0.0.0.0") + property("port", "8554")) +
        component(5, "g3", gst_srt_type,
                  property("host_override", "127.0.0.1") + automatic_property("port", "5000")) +
        component(6, "s1", srt_type, property("host_override", "0.0.0.0") + property("port", "8554")));
    EXPECT_TRUE(logged("Stream index configurator: Property container 'c1' (" + marker_type +
                       "), property 'stream_index': 'Claim' of resource "
                       "'prefixed_number://stream_index:2' successful."))
        << output();
    EXPECT_TRUE(logged("Stream index configurator: Property container 'c2' (" + marker_type +
                       "), property 'stream_index': Stream index '2' is also claimed by 'c1'."))
        << output();
    EXPECT_TRUE(logged("URL configurator: Property container 'g2' (" + gst_srt_type +
                       "): 'Claim' of resource '//0.0.0.0:8554' failed.\\n  Error: This port "
                       "was already claimed on this interface."))
        << output();
    // The components do not answer RPC, and the pipeline the service returns
    // is the one it was given: the configurators' log lines show the values.
    EXPECT_TRUE(logged("URL configurator: Property container 'g3' (" + gst_srt_type +
                       "): 'Configure' of resource 'url://127.0.0.1:7000' successful."))
        << output();
    EXPECT_TRUE(logged("URL configurator: Property container 's1' (" + srt_type +
                       "): Ignoring the URL properties because the container type is not "
                       "configured in the settings of the extension."))
        << output();

    // The next pipeline releases what the first one claimed.
    set(component(1, "c3", marker_type, automatic_property("stream_index", "5,5")) +
        component(2, "c4", marker_type, property("stream_index", "1,x")));
    EXPECT_TRUE(logged("URL configurator: Property container 'g1' (" + gst_srt_type +
                       "): 'Release' of resource 'url://0.0.0.0:8554' successful."))
        << output();
    EXPECT_TRUE(logged("Stream index configurator: Property container 'c4' (" + marker_type +
                       "), property 'stream_index': Invalid stream index 'x'."))
        << output();
    EXPECT_TRUE(logged("Stream index configurator: Property container 'c4' (" + marker_type +
                       "), property 'stream_index': 'Release' of resource "
                       "'prefixed_number://stream_index:1' successful."))
        << output();
    // The automatic "5,5" gets the lowest numbers nobody uses, 1 and 2.
    for (const char* number : {"1", "2"})
        EXPECT_TRUE(logged(
            "Stream index configurator: Property container 'c3' (" + marker_type +
            "), property 'stream_index': 'Configure' of resource 'prefixed_number://stream_index:" + number +
            "' successful."))
            << output();
}

// An RPC change of a stream index that the configurator set goes back to it.
TEST_F(Rsm_pipeline, an_rpc_change_of_a_configured_stream_index_is_reclaimed)
{
    const std::string fixture_type = "keldo::test::plg::Stream_index_component";
    set(component(1, "x1", fixture_type, property("stream_index", "1")));
    // The component hands the change over only to the configurator named by
    // the value's "configurator" attribute: the claim set it.

    const auto changed = client_->rpc("x1", "set", {"stream_index", "3"});
    EXPECT_EQ(changed.errors_size(), 0) << changed.ShortDebugString();
    const std::string subject = "Stream index configurator: Property container 'x1' (" + fixture_type +
                                "), property 'stream_index': ";
    EXPECT_TRUE(logged(subject + "'Release' of resource 'prefixed_number://stream_index:1' successful."))
        << output();
    EXPECT_TRUE(logged(subject + "'Claim' of resource 'prefixed_number://stream_index:3' successful."))
        << output();
    EXPECT_EQ(live("x1", "stream_index").value, "3");

    // A refused new value is reported to the caller; the old index is released.
    const auto refused = client_->rpc("x1", "set", {"stream_index", "4,x"});
    ASSERT_EQ(refused.errors_size(), 1) << refused.ShortDebugString();
    EXPECT_TRUE(contains(refused.errors(0), "Unable to set or configure properties with ID's: stream_index."))
        << refused.errors(0);
    EXPECT_TRUE(logged(subject + "Invalid stream index 'x'.")) << output();
}

} // namespace
} // namespace keldo::test
