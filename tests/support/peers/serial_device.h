// A device script of tests/support/peers/devices on the far end of a pseudo-terminal
// pair, and the log it writes of what it receives. Tests that use it define
// KELDO_TEST_PYTHON (Debian's interpreter) and KELDO_TEST_DEVICES (the
// scripts' folder).
#pragma once

#include "support/child_descriptors.h"

#include "support/peers/pty_pair.h"
#include "support/wait.h"

#include <gtest/gtest.h>

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <thread>
#include <vector>

extern char** environ;

namespace keldo::test
{

class Serial_device
{
  public:
    Serial_device(const std::filesystem::path& folder, const std::string& name)
        : pair_(std::make_unique<Pty_pair>(made(folder / name))), log_(folder / name / "device.log")
    {
    }

    ~Serial_device()
    {
        // Without its line a script ends by itself; one that does not within
        // two seconds is killed.
        pair_.reset();
        for (const pid_t pid : scripts_)
            end_script(pid, std::chrono::seconds(2));
    }
    Serial_device(const Serial_device&) = delete;
    Serial_device& operator=(const Serial_device&) = delete;

    // Starts "<script> <the pair's far end> <arguments>" in the background;
    // it ends when the pair goes. arguments may name log() as its log and
    // go through the shell, so they may be quoted.
    void start(const std::string& script, const std::string& arguments)
    {
        const std::string command = "exec " + std::string(KELDO_TEST_PYTHON) + " " + KELDO_TEST_DEVICES +
                                    "/" + script + " " + pair_->b() + " " + arguments;
        const char* argv[] = {"sh", "-c", command.c_str(), nullptr};
        posix_spawn_file_actions_t actions;
        ::posix_spawn_file_actions_init(&actions);
        pid_t pid = 0;
        const int spawned = spawn_child(pid, "/bin/sh", actions, const_cast<char* const*>(argv), environ);
        ::posix_spawn_file_actions_destroy(&actions);
        ASSERT_EQ(spawned, 0) << command;
        scripts_.push_back(pid);
    }

    // Kills the scripts started so far; the line stays.
    void kill_scripts()
    {
        for (const pid_t pid : scripts_)
            end_script(pid, std::chrono::milliseconds(0));
        scripts_.clear();
    }

    // The device file that a component opens.
    std::string device() const { return pair_->a(); }
    std::string log_path() const { return log_.string(); }

    std::vector<std::string> log(const std::string& suffix = "") const
    {
        std::ifstream in(log_.string() + suffix);
        std::vector<std::string> lines;
        for (std::string line; std::getline(in, line);)
            lines.push_back(line);
        return lines;
    }
    bool logged(const std::string& line, const std::string& suffix = "",
                std::chrono::milliseconds limit = std::chrono::seconds(10)) const
    {
        return wait_until(
            [&]
            {
                for (const auto& l : log(suffix))
                    if (l.find(line) != std::string::npos)
                        return true;
                return false;
            },
            limit);
    }

    // Every line of the log with the suffix joined by blanks: a byte stream
    // logged in hex as it came, whatever the pieces.
    std::string stream(const std::string& suffix) const
    {
        std::string all;
        for (const auto& l : log(suffix))
            all += (all.empty() ? "" : " ") + l;
        return all;
    }

  private:
    static void end_script(pid_t pid, std::chrono::milliseconds grace)
    {
        const auto deadline = std::chrono::steady_clock::now() + grace;
        while (::waitpid(pid, nullptr, WNOHANG) == 0)
        {
            if (std::chrono::steady_clock::now() >= deadline)
            {
                ::kill(pid, SIGKILL);
                ::waitpid(pid, nullptr, 0);
                return;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
    }

    static std::filesystem::path made(const std::filesystem::path& folder)
    {
        std::filesystem::create_directories(folder);
        return folder;
    }

    std::unique_ptr<Pty_pair> pair_;
    std::filesystem::path log_;
    std::vector<pid_t> scripts_;
};

} // namespace keldo::test
