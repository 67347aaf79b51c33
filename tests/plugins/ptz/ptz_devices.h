// A device script of tests/support/devices on the far end of a pseudo-terminal
// pair, and the log it writes of what it receives.
#pragma once

#include "support/pty_pair.h"
#include "support/wait.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

namespace keldo::test
{

class Serial_device
{
  public:
    // Starts "<script> <the pair's far end> <arguments>" in the background;
    // it ends when the pair goes. arguments may name log() as its log.
    Serial_device(const std::filesystem::path& folder, const std::string& name)
        : pair_(std::make_unique<Pty_pair>(made(folder / name))), log_(folder / name / "device.log")
    {
    }

    void start(const std::string& script, const std::string& arguments)
    {
        const std::string command = std::string(KELDO_TEST_PYTHON) + " " + KELDO_TEST_DEVICES + "/" + script +
                                    " " + pair_->b() + " " + arguments + " &";
        ASSERT_EQ(std::system(command.c_str()), 0) << command;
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
    static std::filesystem::path made(const std::filesystem::path& folder)
    {
        std::filesystem::create_directories(folder);
        return folder;
    }

    std::unique_ptr<Pty_pair> pair_;
    std::filesystem::path log_;
};

} // namespace keldo::test
