// An Engine (or whoever listens on localhost:2375) that answers with JSON
// nested far deeper than any Engine writes, well inside the body bound: the
// real service reads the container listing and the create answer of a Docker
// Block, and the images listing of a discovery, refuses each, and keeps
// answering. Also a listing of many images, read in one walk.
#include "fake_engine.h"

#include "keldo/res/discoverer.h"
#include "keldo/res/discoverer_factory.h"
#include "keldo/xtn/cap/disco/extension_with_discoverer_factory.h"

#include "support/component/extension_factory.h"
#include "support/component/pipeline_text.h"
#include "support/service/controlled_service_test.h"

#include <gtest/gtest.h>

#include <time.h>

#include <algorithm>
#include <csignal>
#include <filesystem>

namespace keldo::test
{
namespace
{

namespace fs = std::filesystem;

const fs::path extension_folder = KELDO_TEST_DOCKER_EXTENSION_DIR;

std::string deeply_nested(std::size_t depth)
{
    return std::string(depth, '[') + std::string(depth, ']');
}

class Docker_hostile_service : public Controlled_service_test
{
  protected:
    Docker_hostile_service()
        : Controlled_service_test(
              {KELDO_TEST_PYTHON, KELDO_TEST_CONTROL_CLIENT, KELDO_TEST_PROTOC, KELDO_TEST_PROTO_ROOT})
    {
    }

    std::unique_ptr<Service_process> start_with_docker(const std::string& log_level = "Debug")
    {
        const fs::path extensions = folder_.path() / "extensions" / "docker";
        fs::create_directories(extensions);
        for (const char* file : {"keldo_xtn_docker.so", "extension_settings.json"})
            fs::copy_file(extension_folder / file, extensions / file);
        return start({"--extensions-path", (folder_.path() / "extensions").string()}, log_level);
    }

    // Sets a pipeline of one Docker Block on the Engine at localhost:2375.
    void set_block(int id, const std::string& more_properties = {})
    {
        const fs::path file = folder_.path() / ("block" + std::to_string(id) + ".kdp");
        write_pipeline_file(
            file,
            v2_pipeline(component(1, "block" + std::to_string(id), "keldo::cmp::plg::docker::Docker",
                                  property("docker_image_id", "img:1") +
                                      property("host_override", "127.0.0.1") + property("port", "2375") +
                                      more_properties)));
        client({"set_pipeline:" + std::to_string(id) + ":" + file.string()});
    }

    bool pings(int id) const
    {
        return contains(client({"ping:" + std::to_string(id)})[0], R"("has_response": true)");
    }
};

TEST(Docker_hostile_engine, deep_answers_are_refused_and_the_service_keeps_answering)
{
    run_in_own_namespace("Docker_hostile_service.refuses_deep_answers");
}

TEST_F(Docker_hostile_service, refuses_deep_answers)
{
    INSIDE_ONLY();
    Fake_engine engine(2375);
    ASSERT_EQ(engine.port(), 2375) << engine.output();
    const std::string deep = deeply_nested(100000);
    auto service = start_with_docker();

    struct Case
    {
        const char* reader;
        nlohmann::json answers;
        std::string line; // what the service logs; empty: a discovery that finds nothing
        bool made = false; // the Engine made a container, which must go again
    };
    const Case cases[] = {
        {"container listing", {{"list", {{"body", deep}}}}, "find_container_id: Error parsing json: "},
        {"create answer",
         {{"create", {{"status", 201}, {"body", deep}}}},
         "Could not create container: Error parsing json: nesting deeper than 64 levels",
         true},
        {"create answer's Warnings",
         {{"create", {{"status", 201}, {"body", R"({"Id": "c1", "Warnings": )" + deep + "}"}}}},
         "Could not create container: Error parsing json: nesting deeper than 64 levels",
         true},
        {"images listing", {{"images", {{"body", deep}}}}, ""},
    };
    int id = 10;
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.reader);
        engine.answer(c.answers);
        const auto removals = [&]
        {
            const auto requests = engine.requests();
            return std::count_if(requests.begin(), requests.end(),
                                 [](const Fake_engine::Request& r) { return r.method == "DELETE"; });
        };
        const auto removed_before = removals();
        if (!c.line.empty())
        {
            set_block(id++);
            EXPECT_TRUE(service->wait_for_output(c.line)) << service->output();
            if (c.made)
            {
                EXPECT_TRUE(wait_until([&] { return removals() > removed_before; })) << engine.output();
            }
        }
        else
        {
            const auto lines = client({"request:54:" + std::to_string(id++), "events:52:3"});
            ASSERT_EQ(lines.size(), 2u);
            EXPECT_TRUE(contains(lines[0], R"("has_response": true)")) << lines[0];
            EXPECT_FALSE(contains(lines[1], "keldo::xtn::docker::Docker_discoverer")) << lines[1];
        }
        EXPECT_TRUE(pings(id++)) << service->output();
    }
    service->send(SIGTERM);
    EXPECT_EQ(service->wait_for_exit(), 0) << service->output();
}

// A client's "docker_settings_json" nested far deeper than the JSON bound
// (the block writes its create body from it): START is answered with the
// block's failure and the service answers after it.
TEST(Docker_hostile_engine, a_deep_settings_property_fails_the_block_and_the_service_keeps_answering)
{
    run_in_own_namespace("Docker_hostile_service.refuses_a_deep_settings_property");
}

TEST_F(Docker_hostile_service, refuses_a_deep_settings_property)
{
    INSIDE_ONLY();
    Fake_engine engine(2375);
    ASSERT_EQ(engine.port(), 2375) << engine.output();
    auto service = start_with_docker();
    for (const std::size_t depth : {std::size_t(65), std::size_t(100000)})
    {
        SCOPED_TRACE(depth);
        // As the pipeline's text format quotes it.
        const std::string deep = R"({\"Labels\":)" + std::string(depth, '[') + std::string(depth, ']') + "}";
        set_block(static_cast<int>(depth), property("docker_settings_json", deep));
        const auto started = client({"request:50:" + std::to_string(depth + 1)});
        ASSERT_EQ(started.size(), 1u);
        EXPECT_TRUE(contains(started[0], R"("has_response": true)")) << started[0];
        EXPECT_TRUE(service->wait_for_output("Error parsing json: nesting deeper than 64 levels"))
            << service->output();
        EXPECT_TRUE(pings(static_cast<int>(depth + 2))) << service->output();
    }
    for (const auto& request : engine.requests())
        EXPECT_EQ(request.target.find("/containers/create"), std::string::npos) << request.target;
    service->send(SIGTERM);
    EXPECT_EQ(service->wait_for_exit(), 0) << service->output();
}

// An Engine that stalls on the container's stop does not hold the stop of
// the service: SIGTERM ends it within its stop bound, not the client's read
// time-out.
TEST_F(Docker_hostile_service, sigterm_while_the_engine_stalls_on_a_stop_ends_the_service_in_time)
{
    Fake_engine engine;
    engine.answer({{"stop", {{"silent", true}}}});
    auto service = start_with_docker();
    const fs::path file = folder_.path() / "block.kdp";
    write_pipeline_file(file, v2_pipeline(component(1, "block", "keldo::cmp::plg::docker::Docker",
                                                    property("docker_image_id", "img:1") +
                                                        property("host_override", "127.0.0.1") +
                                                        property("port", std::to_string(engine.port())))));
    client({"set_pipeline:1:" + file.string()});
    ASSERT_TRUE(reaches("RUNNINGSTATE_INITIALIZED")) << service->output();
    client({"request:50:2"});
    ASSERT_TRUE(reaches("RUNNINGSTATE_RUNNING")) << service->output();
    const auto began = std::chrono::steady_clock::now();
    service->send(SIGTERM);
    EXPECT_EQ(service->wait_for_exit(std::chrono::seconds(70)), 0) << service->output();
    EXPECT_LT(std::chrono::steady_clock::now() - began, std::chrono::seconds(10)) << service->output();
    EXPECT_NE(engine.output().find("/containers/c0ffee/stop"), std::string::npos) << engine.output();
}

// The CPU time of this thread, in seconds: the discovery runs on it.
double thread_seconds()
{
    timespec now{};
    ::clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) / 1e9;
}

// The devices one discovery pass reports and the CPU time it took.
std::pair<std::size_t, double> timed_discovery()
{
    auto& extension = loaded_extension(extension_folder);
    const auto discoverers = dynamic_cast<xtn::cap::disco::Extension_with_discoverer_factory&>(extension)
                                 .discoverer_factory()
                                 ->create_discoverers();
    std::size_t found = 0;
    const double began = thread_seconds();
    discoverers.at(0)->discover([&](const res::Discoverer::Device_message&) { ++found; });
    return {found, thread_seconds() - began};
}

nlohmann::json image_listing(std::size_t images)
{
    auto listing = nlohmann::json::array();
    for (std::size_t i = 0; i < images; ++i)
        listing.push_back({{"Id", "i" + std::to_string(i)}, {"RepoTags", {"img:" + std::to_string(i)}}});
    return listing;
}

TEST(Docker_hostile_engine, a_listing_of_many_images_is_read_in_one_walk)
{
    run_in_own_namespace("Docker_many_images_inside.one_walk");
}

TEST(Docker_many_images_inside, one_walk)
{
    INSIDE_ONLY();
    Fake_engine engine(2375);
    ASSERT_EQ(engine.port(), 2375) << engine.output();
    engine.answer({{"images", {{"body", image_listing(3)}}}});
    const auto [few, few_seconds] = timed_discovery();
    EXPECT_EQ(few, 3u);
    engine.answer({{"images", {{"body", image_listing(50000)}}}});
    const auto [many, many_seconds] = timed_discovery();
    EXPECT_EQ(many, 50000u);
    // Reading entry i from the first entry again each time costs over ten
    // seconds of CPU at this size; one walk leaves the devices' own making
    // (about 4 s here). Under AddressSanitizer every allocation costs several
    // times as much, so the figure says little there.
#if !defined(__SANITIZE_ADDRESS__)
    EXPECT_LT(many_seconds - few_seconds, 8.0) << many_seconds << " s of CPU for 50,000 images";
#else
    static_cast<void>(few_seconds);
    static_cast<void>(many_seconds);
#endif
}

} // namespace
} // namespace keldo::test
