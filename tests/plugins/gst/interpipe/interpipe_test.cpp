// Keldo interpipe: its node in the shared model, the fixed sample document
// it answers at any time, its other RPC answers and its construction.
#include "gst_plugins.h"

#include "keldo/exception.h"

namespace keldo::test
{
namespace
{

// Adjacent raw literals join into one text. Its spacing and commas are part of the expected
// answer, because the tests compare it character by character, so the text must not be
// reformatted.
const std::string document =
    R"({  "timestamp" : 123456,  "streamindex" : 1,  "media" :   {    "video":    {    "codec" : "MJPEG",    )"
    R"("framerate": 30    }  }})";

TEST(Interpipe, describes_itself_and_refuses_initial_values)
{
    const auto interpipe = create_gst_plugin(interpipe_plugin, "pipe");
    const auto& info = interpipe->get_component_info();
    EXPECT_EQ(info.type_name(), "keldo::cmp::plg::gst::interpipe::Interpipe");
    EXPECT_EQ(info.display_name().str(), "Keldo interpipe");
    EXPECT_EQ(info.description().str(), "Keldo Gst interpipe.");
    EXPECT_TRUE(info.output_pipes().empty());
    std::vector<std::string> keywords;
    for (const auto& keyword : info.keywords())
        keywords.push_back(keyword.id());
    // The vectors are compared in order, so the sequence of the keywords counts as well as their
    // ids.
    EXPECT_EQ(keywords, (std::vector<std::string>{"gstreamer", "rpc", "shared_memory"}));

    // The base properties alone are passed, to show that the refusal does not depend on a
    // particular key.
    const auto values = base_values("pipe");
    try
    {
        // ADD_FAILURE does not throw, so a construction that succeeds is recorded as a failure and
        // the try block ends normally. An exception of another type is not caught here and fails
        // the test as well.
        create_gst_plugin(interpipe_plugin, "pipe", &values);
        ADD_FAILURE() << "initial values accepted";
    }
    catch (const cmp::Component_construction_from_properties_not_supported& e)
    {
        EXPECT_STREQ(e.what(), "keldo::cmp::plg: Component 'Keldo interpipe' with ID "
                               "'b82d6f5a-2b2e-41f5-9810-d734fd7bc62d' does not support construction from "
                               "properties.");
    }
}

// Flattens the answer into "key=value" texts in the order of the response. A property without
// values adds nothing, so an empty result means that no value came back, not that no property did.
std::vector<std::string> sample_texts(const proto::RPCResponse& response)
{
    std::vector<std::string> texts;
    for (const auto& property : response.propertyvalues())
        for (const auto& value : property.values())
            texts.push_back(property.key() + "=" + value.stringvalue());
    return texts;
}

TEST(Interpipe, answers_the_sample_document_for_exactly_sample_and_document)
{
    // Checks the literal itself first, so that a slip in its spacing stops the test here and not
    // as a mismatch in several cases.
    ASSERT_EQ(document.size(), 126u);
    const auto interpipe = create_gst_plugin(interpipe_plugin, "pipe");
    const std::string prefix = "Keldo interpipe 'pipe': Error in RPC method 'get': ";
    struct Case
    {
        std::vector<std::string> args;
        std::vector<std::string> values;
        std::vector<std::string> errors;
    };
    // The match is exact in case, and a third argument changes nothing. A pair that does not match
    // gives neither value nor error, even "caps_string", which the property lists as valid. Each
    // missing argument gives an error of its own, lowest index first: one argument lacks index 1,
    // none lacks 0 and 1.
    const std::vector<Case> cases = {
        {{"Sample", "document"}, {"Sample=" + document}, {}},
        {{"Sample", "document", "more"}, {"Sample=" + document}, {}},
        {{"Sample", "caps_string"}, {}, {}},
        {{"sample", "document"}, {}, {}},
        {{"Sample", "Document"}, {}, {}},
        {{"Sample"}, {}, {prefix + "No arg with index 1."}},
        {{}, {}, {prefix + "No arg with index 0.", prefix + "No arg with index 1."}},
    };
    for (const Case& c : cases)
    {
        // One component serves all cases and has no context, so an answer may depend neither on
        // earlier requests nor on a running pipeline.
        const auto response = rpc(*interpipe, "get", c.args);
        EXPECT_EQ(sample_texts(response), c.values) << testing::PrintToString(c.args);
        EXPECT_EQ(std::vector<std::string>(response.errors().begin(), response.errors().end()), c.errors)
            << testing::PrintToString(c.args);
    }
    const auto set = rpc(*interpipe, "set", {"Gst_pipeline_config", "1"});
    ASSERT_EQ(set.errors_size(), 1);
    EXPECT_EQ(set.errors(0), "Keldo interpipe 'pipe': Error in RPC method 'set': Unhandled RPC method.");
}

TEST(Interpipe, lists_its_stream_index_and_the_sample_property_and_two_methods)
{
    const auto interpipe = create_gst_plugin(interpipe_plugin, "pipe");
    const auto response = rpc(*interpipe, "get_capabilities", {});
    // Stops the test before the indexed reads below if a property is missing.
    ASSERT_EQ(response.properties_size(), 2);
    EXPECT_EQ(response.properties(0).id(), "stream_index");
    EXPECT_EQ(response.properties(0).defaultvalue(), "1");
    const auto& sample = response.properties(1);
    EXPECT_EQ(sample.id(), "sample");
    // "get" goes by this name and not by the id: the request for "sample" in the cases above comes
    // back empty.
    EXPECT_EQ(sample.name(), "Sample");
    EXPECT_EQ(sample.description(), "Request a media sample.");
    EXPECT_EQ(std::vector<std::string>(sample.validvalues().begin(), sample.validvalues().end()),
              (std::vector<std::string>{"caps_string", "document"}));
    // The map makes the check independent of the order in which the methods are listed, while the
    // properties above are read by position.
    std::map<std::string, std::string> methods;
    for (const auto& method : response.methoddescriptions())
        methods[method.name()] = method.displayname();
    EXPECT_EQ(methods, (std::map<std::string, std::string>{{"get_capabilities", "Get RPC Capabilities"},
                                                           {"get", "Set RPC Property Value"}}));
}

TEST(Interpipe, joins_each_configuration_as_an_element_node_and_answers_alike_at_any_time)
{
    Gst_pipeline_harness harness;
    auto spy = std::make_shared<Gst_spy>();
    auto interpipe = create_gst_plugin(interpipe_plugin, "pipe");
    harness.below(spy);
    harness.below(interpipe);
    // Sends a new request at each call, so the same question can be put before the start, while
    // running and after the stop.
    const auto answer = [&] { return sample_texts(rpc(*interpipe, "get", {"Sample", "document"})); };
    EXPECT_EQ(answer(), std::vector<std::string>{"Sample=" + document});
    ASSERT_TRUE(harness.run());
    ASSERT_TRUE(spy->reaches(GST_STATE_PLAYING));
    const auto* node = spy->link.config()->definition.find_node("pipe");
    ASSERT_NE(node, nullptr);
    EXPECT_EQ(node->kind, gst_core::Node_kind::element);
    EXPECT_EQ(node->upstream, "ctx");
    EXPECT_EQ(node->gst_path, "");
    // The node is of the element kind, yet no GStreamer element is registered under its id. Code
    // that walks the nodes cannot take an element for granted.
    EXPECT_EQ(spy->link.config()->definition.find_element("pipe"), nullptr);
    EXPECT_EQ(answer(), std::vector<std::string>{"Sample=" + document});
    ASSERT_TRUE(harness.stop());
    EXPECT_EQ(answer(), std::vector<std::string>{"Sample=" + document});
    // A start after the stop: the node joins the new configuration.
    ASSERT_TRUE(harness.start());
    ASSERT_TRUE(spy->reaches(GST_STATE_PLAYING));
    EXPECT_NE(spy->link.config()->definition.find_node("pipe"), nullptr);
    EXPECT_TRUE(harness.stop());
}

} // namespace
} // namespace keldo::test
