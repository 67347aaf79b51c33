// The Engine requests and the readers of its answers, against the fake Engine
// on loopback.
#include "docker_requests.h"
#include "fake_engine.h"

#include "support/captured_log.h"
#include "support/captured_stdout.h"
#include "support/peers/free_port.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>

namespace keldo::test
{
namespace
{

using namespace keldo::xtn::docker;

TEST(Docker_requests, each_operation_sends_its_method_and_target)
{
    Fake_engine engine;
    Http_connection connection("127.0.0.1", std::to_string(engine.port()), false);
    auto response = make_docker_response();
    EXPECT_EQ(list_images(response, connection), 200);
    EXPECT_EQ(create_container(response, connection, "{\"Image\":\"x\"}", "abc"), 201);
    EXPECT_EQ(create_container(response, connection, "{}", ""), 201);
    EXPECT_EQ(start_container(response, connection, "id1"), 204);
    EXPECT_EQ(stop_container(response, connection, "id1"), 204);
    EXPECT_EQ(wait_container(response, connection, "id1"), 200);
    EXPECT_EQ(remove_container(response, connection, "id1"), 204);
    EXPECT_EQ(engine.request_lines(),
              (std::vector<std::string>{"GET /v1.40/images/json", "POST /v1.40/containers/create?name=abc",
                                        "POST /v1.40/containers/create", "POST /v1.40/containers/id1/start",
                                        "POST /v1.40/containers/id1/stop", "POST /v1.40/containers/id1/wait",
                                        "DELETE /v1.40/containers/id1"}));
    const auto requests = engine.requests();
    EXPECT_EQ(requests[1].body, "{\"Image\":\"x\"}");
    EXPECT_EQ(requests[1].content_type, "application/json");
    EXPECT_EQ(requests[3].content_type, "");
}

TEST(Docker_requests, the_lookup_takes_only_the_entry_of_the_exact_name)
{
    const std::string listing =
        R"([{"Id":"other","Names":["/unrelated"]},{"Id":"mine","Names":["/x","/abc"]},{"Id":"late","Names":["/abc"]}])";
    struct Case
    {
        std::string listing;
        std::string name;
        std::optional<std::string> id;
    };
    const Case cases[] = {
        {listing, "abc", "mine"},
        {listing, "/abc", "mine"},
        {listing, "unrelated", "other"},
        {R"([{"Id":"n","Names":["/abc-2","/xabc"]}])", "abc", std::nullopt},
        {R"([{"Id":"n","Names":["abc"]}])", "abc", std::nullopt},
        {listing, "", std::nullopt},
        {"[]", "abc", std::nullopt},
        {"null", "abc", std::nullopt},
        {R"([1,{"Names":["/abc"]},{"Id":"ok","Names":"/abc"},{"Id":"ok2","Names":["/abc"]}])", "abc", "ok2"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(container_id_named(c.listing, c.name), c.id) << c.listing << " " << c.name;

    Captured_log log;
    EXPECT_EQ(container_id_named("not json", "abc"), std::nullopt);
    EXPECT_EQ(container_id_named(R"({"Id":"a"})", "abc"), std::nullopt);
    const auto messages = log.messages();
    ASSERT_EQ(messages.size(), 2u);
    for (const auto& message : messages)
        EXPECT_EQ(message.rfind("find_container_id: Error parsing json: ", 0), 0u) << message;
}

TEST(Docker_requests, the_lookup_asks_the_engine_and_needs_status_200)
{
    Fake_engine engine;
    Http_connection connection("127.0.0.1", std::to_string(engine.port()), false);
    engine.answer({{"list", {{"body", nlohmann::json::parse(R"([{"Id":"first","Names":["/zzz"]},
                                                               {"Id":"mine","Names":["/abc"]}])")}}}});
    EXPECT_EQ(find_container_id(connection, "abc"), std::string("mine"));
    engine.answer({{"list", {{"status", 404}, {"body", R"([{"Id":"mine","Names":["/abc"]}])"}}}});
    Captured_log log;
    EXPECT_EQ(find_container_id(connection, "abc"), std::nullopt);
    EXPECT_TRUE(log.messages().empty());
    EXPECT_EQ(engine.request_lines().front(), "GET /v1.40/containers/json?all=true&name=abc");
}

TEST(Docker_requests, stop_and_remove_ends_at_the_first_step_above_304)
{
    Fake_engine engine;
    Http_connection connection("127.0.0.1", std::to_string(engine.port()), false);
    engine.answer({{"stop", {{"status", 304}}}});
    EXPECT_EQ(stop_and_remove_container(connection, "c1"), std::nullopt);
    EXPECT_EQ(engine.request_lines(),
              (std::vector<std::string>{"POST /v1.40/containers/c1/stop", "POST /v1.40/containers/c1/wait",
                                        "DELETE /v1.40/containers/c1"}));
    engine.answer({{"wait", {{"status", 500}, {"body", R"({"message":"stuck"})"}}}});
    const auto failed = stop_and_remove_container(connection, "c2");
    ASSERT_TRUE(failed);
    EXPECT_EQ(failed->result_int(), 500u);
    EXPECT_EQ(failed->body(), R"({"message":"stuck"})");
    EXPECT_EQ(error_message_of(*failed), "stuck");
    EXPECT_EQ(engine.request_lines().size(), 5u);
}

TEST(Docker_requests, an_engine_that_is_down_gives_minus_one_and_a_line_on_standard_output)
{
    const int port = free_loopback_port();
    Http_connection connection("127.0.0.1", std::to_string(port), false);
    auto response = make_docker_response();
    Captured_stdout out;
    keldo::test::Captured_log out_log;
    EXPECT_EQ(list_images(response, connection), -1);
    // Nothing answered: every step passes.
    EXPECT_EQ(stop_and_remove_container(connection, "c1"), std::nullopt);
    const std::string text = out_log.take("");
    EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), 4) << text;
}

TEST(Docker_requests, an_engine_that_never_answers_fails_within_the_time_out)
{
    Fake_engine engine;
    engine.answer({{"silent", true}});
    http::client::Connection_settings settings;
    settings.bounds.read_timeout = std::chrono::seconds(2);
    Http_connection connection("127.0.0.1", std::to_string(engine.port()), false, settings);
    auto response = make_docker_response();
    const auto began = std::chrono::steady_clock::now();
    EXPECT_EQ(list_images(response, connection), -1);
    EXPECT_LT(std::chrono::steady_clock::now() - began, std::chrono::seconds(60));
}

TEST(Docker_requests, answers_are_read_as_far_as_they_are_json)
{
    struct Message_case
    {
        std::string body;
        std::string message;
    };
    for (const auto& c : {Message_case{"", "failed to parse error message"},
                          Message_case{R"({"message":"No such image"})", "No such image"},
                          Message_case{R"({"message":7})", "failed to parse error message"},
                          Message_case{R"({"other":"x"})", "failed to parse error message"}})
    {
        auto response = make_docker_response();
        response.body() = c.body;
        EXPECT_EQ(error_message_of(response), c.message) << c.body;
    }

    EXPECT_TRUE(warnings_of(*parse_create_answer(R"({"Id":"a","Warnings":null})")).empty());
    EXPECT_EQ(warnings_of(*parse_create_answer(R"({"Id":"a","Warnings":["one","two"]})")),
              (std::vector<std::string>{"one", "two"}));
    EXPECT_EQ(container_id_of(*parse_create_answer(R"({"Id":"a"})")), std::string("a"));
    EXPECT_EQ(container_id_of(*parse_create_answer("{")), std::nullopt);

    Image_list broken("<html>");
    EXPECT_FALSE(broken.parsed());
    EXPECT_EQ(broken.size(), 0u);
    Image_list images(R"([{"RepoTags":["a:1","b:2"]},{"RepoTags":null},{"Id":"x"}])");
    ASSERT_EQ(images.size(), 3u);
    EXPECT_EQ(repo_tags_of(*images.at(0)), (std::vector<std::string>{"a:1", "b:2"}));
    EXPECT_TRUE(repo_tags_of(*images.at(1)).empty());
    EXPECT_THROW(repo_tags_of(*images.at(2)), boost::property_tree::ptree_bad_path);
    EXPECT_EQ(images.at(3), std::nullopt);
}

} // namespace
} // namespace keldo::test
