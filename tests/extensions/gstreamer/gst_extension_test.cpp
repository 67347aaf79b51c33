// The extension object: capabilities, options, the setting "caching" and the
// runnables that the option values request.
#include "gst_extension.h"
#include "gst_runnable_launch.h"

#include "support/component/gst_test_support.h"

#include <gtest/gtest.h>

#include <boost/program_options.hpp>
#include <boost/property_tree/json_parser.hpp>
#include <boost/property_tree/ptree.hpp>

#include <sstream>
#include <string>
#include <vector>

namespace
{
namespace po = boost::program_options;
using keldo::xtn::gstreamer::Gst_extension;
using keldo::xtn::gstreamer::Gst_runnable_factory;

// Parses with the extension's own description, so an argument that the extension does not offer
// throws and fails the test.
po::variables_map parse(Gst_extension& extension, const std::vector<std::string>& arguments)
{
    po::variables_map variables;
    // The parser made from a vector expects no program name, so the first element is already an
    // option.
    po::store(po::command_line_parser(arguments).options(extension.options_description()).run(), variables);
    po::notify(variables);
    return variables;
}

TEST(Gst_extension, offers_its_capabilities_and_options)
{
    Gst_extension extension;
    EXPECT_EQ(extension.name(), "keldo::xtn::gstreamer::Gst_extension");
    for (const char* name : {"application_info", "program_options", "runnable_factory", "discoverer_factory"})
        EXPECT_TRUE(extension.has_capability(name)) << name;
    // Asking twice must give the same object. What set_settings() and process() bring in has to
    // show up in the factory that a caller fetches later.
    EXPECT_EQ(extension.runnable_factory(), extension.runnable_factory());
    EXPECT_EQ(extension.discoverer_factory(), extension.discoverer_factory());

    std::ostringstream help;
    help << extension.options_description();
    // The blank behind "--gst-rtsp " and "--gst-launch " matters: without it the longer options
    // "--gst-rtsp-port" and "--gst-launch-parallel" would satisfy the search too.
    for (const char* text :
         {"GStreamer extension:", "--gst-inspect", "Gstreamer inspection based on 'gst-inspect-1.0'.",
          "--gst-discover", "Delete cache and rediscover and parse gst", "--gst-rtsp ",
          "Start a block gstream-rtsp server session.", "--gst-rtsp-port", "(=8554)",
          "Gstream-rtsp server port.", "--gst-launch ", "--gst-launch-parallel"})
        EXPECT_NE(help.str().find(text), std::string::npos) << text << "\n" << help.str();
}

TEST(Gst_extension, the_setting_caching_switches_the_discoverers_cache)
{
    struct Case
    {
        const char* json;
        bool caching;
    };
    // Caching has to be asked for: a missing entry counts as off, and so does a value that is no
    // boolean, such as "often", without an exception.
    for (const Case& c : std::vector<Case>{{R"({"enabled": true, "caching": true})", true},
                                           {R"({"enabled": true, "caching": false})", false},
                                           {R"({"enabled": true})", false},
                                           {R"({"caching": "often"})", false}})
    {
        SCOPED_TRACE(c.json);
        Gst_extension extension;
        boost::property_tree::ptree settings;
        std::istringstream in(c.json);
        boost::property_tree::read_json(in, settings);
        extension.set_settings(settings);
        // The settings are in place before the discoverer is made, as it is read right after its
        // creation. The vector owns it, so the plain pointer below is valid only as long as the
        // vector lives.
        auto discoverers = extension.discoverer_factory()->create_discoverers();
        ASSERT_EQ(discoverers.size(), 1u);
        const auto* discoverer =
            dynamic_cast<keldo::xtn::gstreamer::Gst_extension_discoverer*>(discoverers.front().get());
        ASSERT_NE(discoverer, nullptr);
        EXPECT_EQ(discoverer->settings().caching, c.caching);
        EXPECT_FALSE(discoverer->settings().delete_cache);
        EXPECT_FALSE(discoverer->settings().verbose);
        EXPECT_EQ(discoverer->name(), "keldo::xtn::gstreamer::Gst_extension_discoverer");
    }
}

TEST(Gst_extension, option_values_request_runnables_in_a_fixed_order)
{
    keldo::test::gst_init_once();
    struct Case
    {
        std::vector<std::string> arguments;
        std::vector<std::int32_t> kinds;
    };
    // A port alone requests nothing, and two --gst-launch lines request a single runnable of kind
    // 1. The last case gives its options as parallel, launch, RTSP and still yields 0, 1, 2, so
    // the order on the command line has no effect.
    const std::vector<Case> cases = {
        {{}, {}},
        {{"--gst-rtsp-port", "9000"}, {}},
        {{"--gst-launch", "fakesrc ! fakesink", "--gst-launch", "videotestsrc ! fakesink"}, {1}},
        {{"--gst-launch-parallel", "fakesrc ! fakesink", "--gst-launch", "fakesrc ! fakesink", "--gst-rtsp",
          "( videotestsrc ! rtpvrawpay name=pay0 )"},
         {0, 1, 2}},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(testing::PrintToString(c.arguments));
        Gst_extension extension;
        EXPECT_EQ(extension.process(parse(extension, c.arguments)), std::nullopt);
        // The plain pointer outlives the temporary shared pointer because the extension holds the
        // factory too.
        auto* factory = dynamic_cast<Gst_runnable_factory*>(extension.runnable_factory().get());
        ASSERT_NE(factory, nullptr);
        EXPECT_EQ(factory->kinds(), c.kinds);
        EXPECT_EQ(factory->count(), c.kinds.size());
    }

    Gst_extension extension;
    // "( x )" describes no usable stream, which does not matter here: the runnable is made and
    // asked for its type but never started.
    extension.process(
        parse(extension, {"--gst-launch", "fakesrc ! fakesink", "--gst-launch", "videotestsrc ! fakesink",
                          "--gst-launch-parallel", "fakesrc ! fakesink", "--gst-rtsp", "( x )",
                          "--gst-rtsp-port", "9000"}));
    auto* factory = dynamic_cast<Gst_runnable_factory*>(extension.runnable_factory().get());
    // The lines keep the order of the command line, and their positions are the ids that
    // gst-launch-id selects: 0 is the fakesrc line, 1 the videotestsrc line.
    EXPECT_EQ(factory->launch_lines(),
              (std::vector<std::string>{"fakesrc ! fakesink", "videotestsrc ! fakesink"}));
    EXPECT_EQ(factory->rtsp_port(), 9000u);
    EXPECT_EQ(factory->create(0)->type(), 0);
    const auto launch =
        std::dynamic_pointer_cast<keldo::xtn::gstreamer::Gst_runnable_launch>(factory->create(1));
    ASSERT_NE(launch, nullptr);
    EXPECT_EQ(launch->rpc_id(), "keldo::xtn::gstreamer::Gst_runnable_launch");
    const auto parallel =
        std::dynamic_pointer_cast<keldo::xtn::gstreamer::Gst_runnable_launch>(factory->create(2));
    ASSERT_NE(parallel, nullptr);
    // The parallel runnable is told apart from the one above by the appended index 0, so RPC
    // requests can reach either of them.
    EXPECT_EQ(parallel->rpc_id(), "keldo::xtn::gstreamer::Gst_runnable_launch0");
    // With three runnables requested, 3 is one past the last and gives a null pointer, not an
    // exception.
    EXPECT_EQ(factory->create(3), nullptr);
}

} // namespace
