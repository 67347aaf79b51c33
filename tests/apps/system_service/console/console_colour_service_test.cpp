// A Clock into a Console Writer in the real service, whose standard output
// is a tmux pseudo-terminal: the summaries come in bright white first and in
// dark red when shown again, each followed by the normal colour. And the
// same service whose standard output is a pipe that its reader closes.
#include "support/component/pipeline_text.h"
#include "support/service/control_requests.h"
#include "support/service/controlled_service.h"
#include "support/temporary_folder.h"
#include "support/wait.h"

#include <gtest/gtest.h>

#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <thread>

namespace keldo::test
{
namespace
{

namespace v1 = pb::controlmessages::v1;

std::string read_all(const std::filesystem::path& file)
{
    std::ifstream in(file, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

TEST(Console_writer_service, colours_its_summaries_on_a_terminal)
{
    if (std::system("tmux -V > /dev/null 2>&1") != 0)
        GTEST_SKIP() << "tmux is not installed";
    Temporary_folder folder;
    const auto socket = folder.path() / "tmux.sock";
    const auto captured = folder.path() / "pane.out";
    const auto ready = folder.path() / "ready";
    const int port = free_loopback_port_pair();
    const std::string control = "tcp://127.0.0.1:" + std::to_string(port);
    // The service waits until the pane's output is piped into the file.
    const std::string service =
        "while [ ! -e " + ready.string() +
        " ]; do sleep 0.05; done; APPDATA=" + (folder.path() / "appdata").string() + " exec " +
        built_program("keldo_system_service").string() + " --log-to-stdout Info --v2-ser-net-url " + control +
        " --v2-discovery off --v2-pipeline " + (folder.path() / "absent.kdp").string() +
        " --v2-cmp-search-path " + KELDO_TEST_PLUGIN_DIR;
    const std::string tmux = "tmux -S " + socket.string();
    ASSERT_EQ(std::system((tmux + " new-session -d -x 160 -y 40 '" + service + "'").c_str()), 0);
    // The tmux server and the service in it end with the test, failed or not.
    struct Server_guard
    {
        std::string command;
        ~Server_guard() { [[maybe_unused]] const int ignored = std::system(command.c_str()); }
    } guard{tmux + " kill-server > /dev/null 2>&1"};
    ASSERT_EQ(std::system((tmux + " pipe-pane -o 'cat >> " + captured.string() + "'").c_str()), 0);
    std::ofstream(ready.string()) << "go";
    EXPECT_TRUE(wait_until([&] { return read_all(captured).find("Running.") != std::string::npos; }))
        << read_all(captured);

    Checked_control_requests client(control, 10000);
    client.set_pipeline(parse_pipeline(
        v2_pipeline(component(1, "clock", "keldo::cmp::msg::Clock_component", property("frequency", "0.5")) +
                    component(2, "cw", "keldo::cmp::plg::debug::Console_writer",
                              property("update_interval_duration", "0.2")) +
                    connection(1, "output", 2, "input"))));
    client.request(v1::START_PIPELINE);
    EXPECT_TRUE(wait_until(
        [&]
        {
            const auto text = read_all(captured);
            // The terminal turns each line break into "\r\n".
            return text.find("\x1b[1;37m\r\n=====") != std::string::npos &&
                   text.find("\x1b[31m\r\n=====") != std::string::npos;
        }))
        << read_all(captured);
    EXPECT_NE(read_all(captured).find("\x1b[0m"), std::string::npos);
    client.request(v1::STOP_PIPELINE);
}

// Writes to a pipe whose reader went fail instead of ending the process:
// the Console Writer's dumps and the log lines go nowhere, and the service
// keeps serving.
TEST(Console_writer_service, keeps_running_when_the_reader_of_its_output_goes)
{
    Temporary_folder folder;
    const int port = free_loopback_port_pair();
    const std::string control = "tcp://127.0.0.1:" + std::to_string(port);
    int out[2];
    ASSERT_EQ(::pipe(out), 0);
    const std::string program = built_program("keldo_system_service").string();
    const std::string appdata = (folder.path() / "appdata").string();
    const std::string absent = (folder.path() / "absent.kdp").string();
    const pid_t pid = ::fork();
    if (pid == 0)
    {
        ::dup2(out[1], STDOUT_FILENO);
        ::dup2(out[1], STDERR_FILENO);
        ::close(out[0]);
        ::close(out[1]);
        ::setenv("APPDATA", appdata.c_str(), 1);
        ::execl(program.c_str(), program.c_str(), "--log-to-stdout", "Info", "--v2-ser-net-url",
                control.c_str(), "--v2-discovery", "off", "--v2-pipeline", absent.c_str(),
                "--v2-cmp-search-path", KELDO_TEST_PLUGIN_DIR, static_cast<char*>(nullptr));
        ::_exit(127);
    }
    ASSERT_GT(pid, 0);
    ::close(out[1]);
    struct Service_guard
    {
        pid_t pid;
        ~Service_guard()
        {
            ::kill(pid, SIGKILL);
            ::waitpid(pid, nullptr, 0);
        }
    } guard{pid};
    std::string read;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (read.find("System_v2_layer: Running.") == std::string::npos &&
           std::chrono::steady_clock::now() < deadline)
    {
        pollfd p{out[0], POLLIN, 0};
        if (::poll(&p, 1, 100) <= 0)
            continue;
        char buffer[4096];
        const auto n = ::read(out[0], buffer, sizeof buffer);
        if (n <= 0)
            break;
        read.append(buffer, static_cast<std::size_t>(n));
    }
    ASSERT_NE(read.find("System_v2_layer: Running."), std::string::npos) << read;
    ::close(out[0]);

    Checked_control_requests client(control, 10000);
    client.set_pipeline(parse_pipeline(
        v2_pipeline(component(1, "clock", "keldo::cmp::msg::Clock_component", property("frequency", "10")) +
                    component(2, "cw", "keldo::cmp::plg::debug::Console_writer",
                              property("update_interval_duration", "0.1") + property("id_mode", "Dump")) +
                    connection(1, "output", 2, "input"))));
    client.request(v1::START_PIPELINE);
    std::this_thread::sleep_for(std::chrono::milliseconds(1500));
    int status = 0;
    EXPECT_EQ(::waitpid(pid, &status, WNOHANG), 0) << "ended by signal " << WTERMSIG(status);
    EXPECT_EQ(client.request(v1::PING).response().errors_size(), 0);
    client.request(v1::STOP_PIPELINE);
}

} // namespace
} // namespace keldo::test
