// The MJPEG Streamer component loaded from its plugin, in-process: it serves
// after every start, serves nothing once stopped, and a new initialize moves
// the server to the new port.
#include "support/free_port.h"
#include "support/plugin_components.h"

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>

namespace keldo::test
{
namespace
{

// curl's answer (status line and headers included), or "" when nothing came.
std::string fetch(int port, const std::string& path)
{
    const std::string command = "curl -s -i --http1.0 --max-time 2 http://127.0.0.1:" + std::to_string(port) + path;
    std::unique_ptr<FILE, int (*)(FILE*)> pipe(popen(command.c_str(), "r"), pclose);
    std::string got;
    std::array<char, 4096> buffer{};
    std::size_t n = 0;
    while (pipe && (n = std::fread(buffer.data(), 1, buffer.size(), pipe.get())) > 0)
        got.append(buffer.data(), n);
    return got;
}

bool answers(int port) { return fetch(port, "/video").rfind("HTTP/1.0 ", 0) == 0; }

class Mjpeg_streamer : public ::testing::Test
{
  protected:
    Mjpeg_streamer() : component_(create_plugin("streamer_mjpeg", "under_test"))
    {
        set_value(*component_, "host_override", std::string("127.0.0.1"));
        set_value(*component_, "path", std::string("/video"));
        set_value(*component_, "framerate", 25.0);
    }
    ~Mjpeg_streamer() override { component_->stop_component(); }

    bool initialize_on(int port)
    {
        set_value(*component_, "port", static_cast<std::uint32_t>(port));
        return component_->initialize_component(cmp::Component_context());
    }

    std::shared_ptr<cmp::Component> component_;
};

TEST_F(Mjpeg_streamer, serves_again_after_stop_and_start)
{
    const int port = free_loopback_port();
    ASSERT_TRUE(initialize_on(port));
    ASSERT_TRUE(component_->start_component());
    EXPECT_TRUE(answers(port));
    ASSERT_TRUE(component_->stop_component());
    EXPECT_FALSE(answers(port));
    ASSERT_TRUE(component_->start_component());
    EXPECT_TRUE(answers(port));
    ASSERT_TRUE(component_->stop_component());
    // The engine may initialize again before the next start.
    ASSERT_TRUE(initialize_on(port));
    ASSERT_TRUE(component_->start_component());
    EXPECT_TRUE(answers(port));
}

// The private context serves from initialize on: a second initialize with
// another port closes the first server, whose port binds again.
TEST_F(Mjpeg_streamer, initialize_with_another_port_moves_the_server)
{
    const int first = free_loopback_port();
    ASSERT_TRUE(initialize_on(first));
    EXPECT_TRUE(answers(first));
    int second = free_loopback_port();
    while (second == first)
        second = free_loopback_port();
    ASSERT_TRUE(initialize_on(second));
    EXPECT_TRUE(answers(second));
    EXPECT_FALSE(answers(first));
    ASSERT_TRUE(initialize_on(first));
    EXPECT_TRUE(answers(first));
    EXPECT_FALSE(answers(second));
    ASSERT_TRUE(component_->start_component());
    EXPECT_TRUE(answers(first));
}

} // namespace
} // namespace keldo::test
