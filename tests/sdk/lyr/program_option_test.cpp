#include "keldo/lyr/msg/system_v2/system_v2_options.h"
#include "keldo/lyr/program_option.h"
#include "keldo/util/program_options.h"

#include "support/captured_log.h"

#include <boost/program_options/parsers.hpp>

#include <gtest/gtest.h>

#include <sstream>

namespace bpo = boost::program_options;
namespace v2 = keldo::lyr::msg::system_v2;
using keldo::lyr::Program_option;

namespace
{
bpo::variables_map parse(const std::vector<std::string>& arguments)
{
    std::vector<const char*> argv{"keldo_system_service"};
    for (const auto& argument : arguments)
        argv.push_back(argument.c_str());
    bpo::options_description all;
    all.add(v2::system_v2_option_group()).add(v2::system_v2_client_option_group());
    bpo::variables_map variables;
    bpo::store(bpo::parse_command_line(static_cast<int>(argv.size()), argv.data(), all), variables);
    bpo::notify(variables);
    return variables;
}

bpo::variables_map parse_file(const std::string& text)
{
    std::istringstream in(text);
    bpo::variables_map variables;
    bpo::store(bpo::parse_config_file(in, v2::system_v2_option_group()), variables);
    return variables;
}

std::string refusal_of(const std::vector<std::string>& arguments)
{
    try
    {
        parse(arguments);
    }
    catch (const std::exception& e)
    {
        return e.what();
    }
    return "accepted";
}
} // namespace

TEST(Program_options, the_layer_groups_are_in_the_process_wide_description_under_their_prefix)
{
    const auto& description = keldo::util::process_wide_option_description();
    for (const char* name : {"v2-ser-net-url", "v2-ser-net-curve", "v2-show-upstream", "v2-discovery",
                             "v2-log-events", "v2-pipeline", "v2-start-pipeline-delay", "v2-cmp-search-path",
                             "v2-com-service", "v2-request-statistics", "v2-request-statistics-interval"})
        EXPECT_NE(description.find_nothrow(name, false), nullptr) << name;
    EXPECT_EQ(description.find_nothrow("pipeline", false), nullptr);
    EXPECT_TRUE(v2::register_options());
}

TEST(Program_options, absent_options_keep_their_defaults_and_count_as_not_given)
{
    const auto variables = parse({});
    auto log_events = v2::log_events_option();
    log_events.read(variables);
    EXPECT_FALSE(log_events.given());
    EXPECT_EQ(log_events.value(), keldo::log::Severity::Info);

    auto allow = v2::allow_persistent_pipeline_option();
    allow.read(variables);
    EXPECT_EQ(allow.value(), keldo::po::Enable_option::on);

    auto interval = v2::compute_statistics_interval_option();
    interval.read(variables);
    EXPECT_EQ(interval.value().value(), boost::posix_time::seconds(5));

    auto com = v2::com_service_option();
    com.read(variables);
    EXPECT_FALSE(com.given());
    EXPECT_FALSE(com.has_default());

    auto start = v2::start_pipeline_option();
    start.read(variables);
    EXPECT_FALSE(start.value());
    EXPECT_EQ(v2::network_service_url_option(variables), std::make_pair(false, std::string()));
    EXPECT_EQ(v2::curve_option_value(variables), "off");
}

TEST(Program_options, given_values_are_read_with_their_kind)
{
    const auto variables =
        parse({"--v2-log-events", "Error", "--v2-webbuilder", "on", "--v2-start-pipeline-delay", "00:00:10",
               "--v2-cmp-search-path", "a", "b", "--v2-pipeline", "/tmp/with space/p.kdp",
               "--v2-show-upstream", "--v2-ser-net-url", "tcp://127.0.0.1:5000", "--v2-ser-net-curve", "on"});
    auto log_events = v2::log_events_option();
    log_events.read(variables);
    EXPECT_TRUE(log_events.given());
    EXPECT_EQ(log_events.value(), keldo::log::Severity::Error);

    auto webbuilder = v2::webbuilder_option();
    webbuilder.read(variables);
    EXPECT_EQ(webbuilder.value(), keldo::po::Enable_option::on);

    auto delay = v2::start_pipeline_delay_option();
    delay.read(variables);
    EXPECT_EQ(delay.value().value(), boost::posix_time::seconds(10));

    auto paths = v2::cmp_search_path_option();
    paths.read(variables);
    EXPECT_EQ(paths.value(), (std::vector<std::string>{"a", "b"}));

    auto pipeline = v2::pipeline_option();
    pipeline.read(variables);
    EXPECT_EQ(pipeline.value(), std::filesystem::path("/tmp/with space/p.kdp"));

    auto show = v2::show_upstream_option();
    show.read(variables);
    EXPECT_TRUE(show.value());
    EXPECT_TRUE(show.given());

    EXPECT_EQ(v2::network_service_url_option(variables),
              std::make_pair(true, std::string("tcp://127.0.0.1:5000")));
    EXPECT_TRUE(v2::curve_option_is_on(variables));
}

TEST(Program_options, flags_from_a_configuration_file_read_their_text)
{
    keldo::test::Captured_log log;
    struct Case
    {
        const char* text;
        bool value;
        bool warned;
    } cases[] = {{"true", true, false}, {"false", false, false}, {"yes", false, true}};
    for (const auto& c : cases)
    {
        auto option = v2::start_pipeline_option();
        option.read(parse_file(std::string("v2-start-pipeline=") + c.text + "\n"));
        EXPECT_EQ(option.value(), c.value) << c.text;
        EXPECT_EQ(option.given(), c.value) << c.text;
        EXPECT_EQ(log.contains(std::string("Unsupported value '") + c.text +
                               "' for program option 'v2-start-pipeline'."),
                  c.warned)
            << c.text;
    }
}

TEST(Program_options, invalid_values_end_parsing_with_their_texts)
{
    struct Case
    {
        std::vector<std::string> arguments;
        std::string text;
    } cases[] = {
        {{"--v2-start-pipeline-delay", "-00:00:01"}, "keldo::util: The duration must not be negative."},
        {{"--v2-compute-statistics-interval", "00:00:00"},
         "keldo::util: The duration must be strictly positive."},
        {{"--v2-maximum-device-discovery-cache-age", "-00:00:01"},
         "keldo::util: The duration must be strictly positive."},
        {{"--v2-webbuilder", "On"}, "keldo: Unable to convert 'On' to enum value."},
        {{"--v2-log-events", "Loud"}, "keldo: Unable to convert 'Loud' to enum value."},
        {{"--v2-ser-net-url", "tcp://localhost"}, "keldo::util: Port cannot be empty \"tcp://localhost\"."},
        {{"--v2-ser-net-url", "ipc:///tmp/feed"}, "keldo::util: Host cannot be empty \"ipc:///tmp/feed\"."},
        {{"--v2-ser-net-url", "inproc://name"}, "keldo::util: Port cannot be empty \"inproc://name\"."},
        {{"--v2-ser-net-url", "tcp://*:abc"}, "keldo::util: Port cannot be empty \"tcp://*:abc\"."},
        {{"--v2-ser-net-url", "tcp://*:99999"},
         "keldo::util: Port must be a number from 1 to 65535 \"tcp://*:99999\"."},
        {{"--v2-ser-net-url", "tcp://*:0"},
         "keldo::util: Port must be a number from 1 to 65535 \"tcp://*:0\"."},
        {{"--v2-ser-net-url", "tcp://*:12345/x"},
         "keldo::util: Path, query and fragment must be empty \"tcp://*:12345/x\"."},
        {{"--v2-ser-net-url", "//*:12345"}, "keldo::util: Scheme cannot be empty \"//*:12345\"."},
        {{"--v2-ser-net-url", "*:12345"}, "keldo::util: Host cannot be empty \"*:12345\"."},
    };
    for (const auto& c : cases)
        EXPECT_EQ(refusal_of(c.arguments), c.text) << c.arguments.back();

    for (const char* good : {"tcp://*:12345", "tcp://127.0.0.1:5000", "tcp://eth0:5000", "tcp://*:65535"})
        EXPECT_EQ(refusal_of({"--v2-ser-net-url", good}), "accepted") << good;
    EXPECT_NE(refusal_of({"--v2-ser-net-url", "tcp://*:1", "--v2-ser-net-url", "tcp://*:2"}), "accepted");
    EXPECT_NE(refusal_of({"--v2-ser-net-url", "tcp://*:1 tcp://*:2"}), "accepted");
    EXPECT_NE(refusal_of({"--v2-start-pipeline-delay", "soon"}), "accepted");
}

TEST(Program_options, help_texts_list_the_values_and_show_defaults)
{
    const auto group = v2::system_v2_client_option_group();
    const auto& statistics = group.find("v2-request-statistics", false);
    EXPECT_EQ(statistics.description(),
              "Request connection statistics of remote system:\n  on: \tOn: Enable.\n"
              "  off: \tOff: Disable.");
    std::ostringstream help;
    help << v2::system_v2_option_group();
    EXPECT_NE(help.str().find("00:00:05"), std::string::npos);
    EXPECT_NE(help.str().find("tcp://*:12345"), std::string::npos);
    EXPECT_NE(help.str().find("Info"), std::string::npos);

    Program_option<keldo::log::Severity> severity("x", keldo::log::Severity::Info, "Minimum");
    EXPECT_EQ(severity.description().rfind("Minimum:\n  Debug: \tDebug: Sporadic normal events.", 0), 0u);
}
