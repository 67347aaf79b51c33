// The Docker Block against the fake Engine: the creation body, the container
// name, the replacement of a container of the same name and the Engine's
// failures; built through the factory from stored values, as the host builds
// it from a pipeline or a discovered device.
#include "docker_component.h"
#include "fake_engine.h"

#include "keldo/cmp/component_context.h"
#include "keldo/cmp/property_value_text.h"

#include "support/captured_log.h"
#include "support/peers/free_port.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>

namespace keldo::test
{
namespace
{

using namespace keldo::xtn::docker;

// The defaults describe a block that can be created, so a test changes only the field it is about.
// The port is the exception: 0 has to be replaced by the port of the fake Engine before a request
// can arrive.
struct Block_values
{
    std::string instance_id = "block";
    std::string image = "img:1";
    std::string settings = "{}";
    std::vector<cmp::Key_value> mounts{{"m", "/h", "/c"}};
    std::vector<cmp::Key_value> envs{{"e", "A", "1"}};
    std::vector<cmp::Key_value> ports{{"p", "8080", "80"}};
    int port = 0;
};

// Builds the map in the form in which stored values reach the factory: each property is a list of
// texts, with one text for a single value and one per entry for the lists.
cmp::Property_id_to_value_map stored(const Block_values& v)
{
    cmp::Property_id_to_value_map map;
    map["instance_id"].values = {v.instance_id};
    map["component_start_failure_handling"].values = {"Abort_starting_pipeline"};
    map["user_data"].values = {""};
    map["docker_image_id"].values = {v.image};
    map["docker_settings_json"].values = {v.settings};
    const auto list = [](const std::vector<cmp::Key_value>& entries)
    {
        std::vector<std::string> texts;
        for (const auto& entry : entries)
            texts.push_back(cmp::property_value_to_string(entry));
        return texts;
    };
    // The ids differ in the case of their first letter and are matched exactly as written; the
    // factory test below expects the same spelling.
    map["docker_settings_mounts_property"].values = list(v.mounts);
    map["Docker_settings_envs_property"].values = list(v.envs);
    map["Docker_settings_ports_property"].values = list(v.ports);
    // Points the block at the loopback address, where the fake Engine listens.
    map["host_override"].values = {"127.0.0.1"};
    map["port"].values = {std::to_string(v.port)};
    map["path"].values = {""};
    return map;
}

// Factory and map both end with this function, so the returned block must not depend on either of
// them afterwards.
std::shared_ptr<cmp::Component> make_block(const Block_values& values)
{
    Docker_component_factory factory;
    const auto map = stored(values);
    return factory.create_component("keldo::cmp::plg::docker::Docker", &map);
}

class Docker_block : public ::testing::Test
{
  protected:
    // The engine picks its port at run time, so the values can be completed only once the fixture
    // exists.
    Block_values values() const
    {
        Block_values v;
        v.port = engine.port();
        return v;
    }

    Fake_engine engine;
    cmp::Component_context context;
};

TEST_F(Docker_block, creates_the_container_from_its_properties_and_starts_and_stops_it)
{
    const auto block = make_block(values());
    ASSERT_TRUE(block);
    EXPECT_TRUE(block->initialize_component(context));
    EXPECT_TRUE(block->start_component());
    EXPECT_TRUE(block->stop_component());
    const auto requests = engine.requests();
    // Initialization makes two requests, the lookup of the name and the creation; start and stop
    // add one each. No container of that name is listed, so nothing is removed in between.
    ASSERT_EQ(requests.size(), 4u) << engine.output();
    EXPECT_EQ(requests[0].target, "/v1.40/containers/json?all=true&name=block");
    EXPECT_EQ(requests[1].method + " " + requests[1].target, "POST /v1.40/containers/create?name=block");
    // A mount becomes host path, colon, container path. A port entry is opened for both tcp and
    // udp: 8080 to 80 gives two exposed ports, each bound to host port 8080.
    EXPECT_EQ(
        requests[1].body,
        R"({"Env":["A=1"],"ExposedPorts":{"80/tcp":{},"80/udp":{}},"HostConfig":{"Binds":["/h:/c"],)"
        R"("PortBindings":{"80/tcp":[{"HostPort":"8080"}],"80/udp":[{"HostPort":"8080"}]}},"Image":"img:1"})");
    // The id in the path is the one the Engine gave in its answer to the creation, not the
    // container name.
    EXPECT_EQ(requests[2].method + " " + requests[2].target, "POST /v1.40/containers/c0ffee/start");
    EXPECT_EQ(requests[3].method + " " + requests[3].target, "POST /v1.40/containers/c0ffee/stop");
}

TEST_F(Docker_block, settings_keep_their_members_and_image_and_env_are_filled_in)
{
    auto v = values();
    // Three kinds of merging in one input: Image is overwritten by the property, Env keeps its own
    // entry and gets the property's behind it, and Tty passes through untouched.
    v.settings = R"({"Image":"old","Env":["X=0"],"Tty":true})";
    // With no mounts and no ports the body has no HostConfig and no ExposedPorts, not empty ones.
    v.mounts.clear();
    v.ports.clear();
    EXPECT_TRUE(make_block(v)->initialize_component(context));
    EXPECT_EQ(engine.requests().at(1).body, R"({"Env":["X=0","A=1"],"Image":"img:1","Tty":true})");
}

TEST_F(Docker_block, the_container_name_is_the_sanitized_instance_id)
{
    struct Case
    {
        std::string instance_id;
        std::string target;
    };
    // Leading characters other than letters and digits are dropped, except for one slash at the
    // front. Further on, dot, dash and underscore stay, while the space and the hash are removed.
    // When nothing is left, the name parameter is omitted from the request altogether.
    const Case cases[] = {
        {"_abc", "/v1.40/containers/create?name=abc"},
        {"/_abc", "/v1.40/containers/create?name=/abc"},
        {"a b#c", "/v1.40/containers/create?name=abc"},
        {"x.y-z_1", "/v1.40/containers/create?name=x.y-z_1"},
        {"---", "/v1.40/containers/create"},
    };
    for (const auto& c : cases)
    {
        auto v = values();
        v.instance_id = c.instance_id;
        // The engine collects requests over all cases, so each case counts from where the last one
        // ended.
        const std::size_t before = engine.requests().size();
        EXPECT_TRUE(make_block(v)->initialize_component(context)) << c.instance_id;
        const auto requests = engine.requests();
        EXPECT_EQ(requests.back().target, c.target) << c.instance_id;
        // Without a name there is nothing to look up.
        EXPECT_EQ(requests.size() - before, c.target.find('?') == std::string::npos ? 1u : 2u);
    }
    EXPECT_EQ(sanitize_container_name(""), "");
    // Only the first slash is kept; the second counts as a leading character of the name and is
    // dropped.
    EXPECT_EQ(sanitize_container_name("//a"), "/a");
    EXPECT_EQ(sanitize_container_name("/"), "/");
}

TEST_F(Docker_block, only_a_container_of_its_own_name_is_replaced)
{
    struct Case
    {
        std::string instance_id;
        std::string listing;
        std::optional<std::string> replaced;
    };
    // Docker's name filter also matches parts of names, so a listing may hold containers that
    // merely resemble the wanted one. It reports names with a leading slash, so both abc and /abc
    // have to match /abc, and /abc-2 must match neither.
    const Case cases[] = {
        {"abc", R"([{"Id":"unrelated","Names":["/zzz"]},{"Id":"old","Names":["/abc"]}])", "old"},
        {"/abc", R"([{"Id":"unrelated","Names":["/zzz"]},{"Id":"old2","Names":["/abc"]}])", "old2"},
        {"abc", R"([{"Id":"unrelated","Names":["/zzz"]},{"Id":"near","Names":["/abc-2"]}])", std::nullopt},
        {"abc", R"([])", std::nullopt},
    };
    for (const auto& c : cases)
    {
        engine.answer({{"list", {{"body", c.listing}}}});
        auto v = values();
        v.instance_id = c.instance_id;
        Captured_log log;
        const std::size_t before = engine.requests().size();
        EXPECT_TRUE(make_block(v)->initialize_component(context));
        std::vector<std::string> lines;
        for (std::size_t i = before; i < engine.requests().size(); ++i)
            lines.push_back(engine.requests()[i].method + " " + engine.requests()[i].target);
        // The lookup and the creation are taken over from the actual requests, as other tests
        // check them; what is compared is the number of steps between them, their targets and
        // their order. Stop, wait and delete must come in this order, because Docker refuses to
        // remove a running container without force.
        std::vector<std::string> expected{lines.front()};
        if (c.replaced)
            for (const auto& step : {"POST /v1.40/containers/" + *c.replaced + "/stop",
                                     "POST /v1.40/containers/" + *c.replaced + "/wait",
                                     "DELETE /v1.40/containers/" + *c.replaced})
                expected.push_back(step);
        expected.push_back(lines.back());
        EXPECT_EQ(lines, expected) << c.listing;
        EXPECT_EQ(log.contains("Container already exists, deleting"), c.replaced.has_value());
        // No request of any kind may name a container that only appeared in the listing.
        for (const auto& line : lines)
        {
            EXPECT_EQ(line.find("unrelated"), std::string::npos) << line;
            EXPECT_EQ(line.find("near"), std::string::npos) << line;
        }
    }
}

TEST_F(Docker_block, engine_failures_are_reported_and_answer_false)
{
    {
        // The old container is found but cannot be stopped. Initialization ends there, and the
        // message inside the Engine's answer is passed on to the log.
        engine.answer({{"list", {{"body", R"([{"Id":"old","Names":["/block"]}])"}}},
                       {"stop", {{"status", 500}, {"body", R"({"message":"cannot stop"})"}}}});
        Captured_log log;
        EXPECT_FALSE(make_block(values())->initialize_component(context));
        EXPECT_TRUE(log.contains(R"(Could not stop/delete existing container: {"message":"cannot stop"})"))
            << ::testing::PrintToString(log.messages());
        // Creating regardless would collide with the container that still holds the name, so no
        // create request may be sent at all.
        for (const auto& line : engine.request_lines())
            EXPECT_EQ(line.find("create"), std::string::npos);
    }
    {
        // A success status is not enough: without an Id in the answer there is no container to
        // start, so the creation counts as failed. As the body has no message either, the log says
        // that none could be parsed.
        engine.answer({{"create", {{"status", 201}, {"body", R"({"Warnings":[]})"}}}});
        Captured_log log;
        EXPECT_FALSE(make_block(values())->initialize_component(context));
        EXPECT_TRUE(log.contains("Could not create container: failed to parse error message"));
    }
    {
        // Warnings are logged but do not fail the creation. A start answered with 304, Docker's
        // status for a container that is already running, is reported as a failure.
        engine.answer({{"create", {{"body", R"({"Id":"c2","Warnings":["low memory"]})"}}},
                       {"start", {{"status", 304}}},
                       {"stop", {{"status", 404}, {"body", R"({"message":"No such container"})"}}}});
        Captured_log log;
        const auto block = make_block(values());
        EXPECT_TRUE(block->initialize_component(context));
        EXPECT_TRUE(log.contains("Warning while creating container: low memory"));
        EXPECT_FALSE(block->start_component());
        EXPECT_TRUE(log.contains("Could not start container: failed to parse error message"));
    }
    // The first text is no JSON at all; the second is valid, but its Env is a text where entries
    // have to be appended.
    for (const std::string settings : {"not json", R"({"Env":"text"})"})
    {
        // Each call replaces the answers set before, so an empty object brings back the engine's
        // normal behaviour.
        engine.answer(nlohmann::json::object());
        auto v = values();
        v.settings = settings;
        Captured_log log;
        const std::size_t before = engine.requests().size();
        EXPECT_FALSE(make_block(v)->initialize_component(context));
        const auto messages = log.messages();
        EXPECT_TRUE(std::any_of(messages.begin(), messages.end(),
                                [](const std::string& message)
                                { return message.rfind("Error parsing json: ", 0) == 0; }))
            << ::testing::PrintToString(messages);
        // The settings are parsed before the Engine is contacted, so not even the lookup of the
        // name is sent.
        EXPECT_EQ(engine.requests().size(), before);
    }
}

TEST(Docker_block_alone, an_engine_that_is_down_fails_the_create)
{
    Block_values v;
    // A port that was free a moment ago, so nobody accepts the connection.
    v.port = free_loopback_port();
    Captured_log log;
    cmp::Component_context context;
    EXPECT_FALSE(make_block(v)->initialize_component(context));
    // The failed lookup does not end the initialization; the creation is still tried, and it is
    // this failure that gets logged.
    EXPECT_TRUE(log.contains("Could not create container: failed to parse error message"))
        << ::testing::PrintToString(log.messages());
}

TEST(Docker_block_alone, start_and_stop_without_initialisation_answer_false)
{
    Captured_log log;
    Block_values v;
    auto map = stored(v);
    // Built directly and not through the factory, so that start and stop can be called without the
    // life cycle around them. No container id exists yet, and both have to answer false.
    Docker_component block(&map);
    EXPECT_FALSE(block.start());
    EXPECT_FALSE(block.stop());
    EXPECT_TRUE(log.mentions("Could not start container: "));
    EXPECT_TRUE(log.mentions("Could not stop container: "));
}

TEST(Docker_block_alone, an_engine_that_never_answers_fails_within_the_time_out)
{
    Fake_engine engine;
    engine.answer({{"silent", true}});
    // These defaults hold for the whole process, so the old ones are kept and put back at the end.
    // The checks in between do not leave the test on failure, so the restoring line is still
    // reached.
    auto settings = http::client::Http_connection::default_settings();
    const auto kept = settings;
    // Has to be in force before the block opens its connection.
    settings.bounds.read_timeout = std::chrono::seconds(2);
    http::client::Http_connection::set_default_settings(settings);
    Block_values v;
    v.port = engine.port();
    cmp::Component_context context;
    const auto began = std::chrono::steady_clock::now();
    EXPECT_FALSE(make_block(v)->initialize_component(context));
    // Sixty seconds leave room for several waits of two seconds each and still catch a call that
    // hangs.
    EXPECT_LT(std::chrono::steady_clock::now() - began, std::chrono::seconds(60));
    http::client::Http_connection::set_default_settings(kept);
}

TEST(Docker_block_alone, the_factory_makes_only_the_docker_block)
{
    Docker_component_factory factory;
    const auto infos = factory.component_infos();
    ASSERT_EQ(infos.size(), 1u);
    EXPECT_EQ(infos[0].type_name(), "keldo::cmp::plg::docker::Docker");
    EXPECT_EQ(infos[0].display_name().str(), "Docker Block");
    EXPECT_TRUE(infos[0].input_pipes().empty());
    EXPECT_TRUE(infos[0].output_pipes().empty());
    EXPECT_EQ(factory.create_component("keldo::cmp::plg::docker::Other", nullptr), nullptr);
    // Without stored values the factory still makes a block, which then carries its full set of
    // properties.
    const auto block = factory.create_component("keldo::cmp::plg::docker::Docker", nullptr);
    ASSERT_TRUE(block);
    // "host" is there only when the machine has addresses to offer.
    auto ids = block->properties().get_property_ids();
    ids.erase(std::remove(ids.begin(), ids.end(), "host"), ids.end());
    // The order is compared as well as the ids, so a property that is added or moved shows up
    // here.
    EXPECT_EQ(ids,
              (std::vector<std::string>{"instance_id", "component_start_failure_handling", "user_data",
                                        "docker_image_id", "docker_settings_mounts_property",
                                        "Docker_settings_envs_property", "Docker_settings_ports_property",
                                        "docker_settings_json", "host_override", "port", "path"}));
}

} // namespace
} // namespace keldo::test
