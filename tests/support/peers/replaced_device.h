// A serial device on a pseudo-terminal pair that goes away and is replaced by
// another under the same name, as when one device is unplugged and another
// plugged in: for what a serial port keeps across opening its device again.
#pragma once

#include "support/captured_log.h"
#include "support/peers/pty_pair.h"
#include "support/wait.h"

#include <chrono>
#include <filesystem>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace keldo::test
{

class Replaced_device
{
  public:
    explicit Replaced_device(std::filesystem::path folder)
        : folder_(std::move(folder)), pair_(std::make_unique<Pty_pair>(folder_)),
          end_(std::make_unique<Pty_end>(pair_->b()))
    {
    }

    // The name a port opens.
    std::string device() const { return pair_->a(); }

    void write(const std::string& text) const
    {
        end_->write(std::vector<std::uint8_t>(text.begin(), text.end()));
    }

    // Once the port has read what was written, the device goes; a new one
    // takes its name. True once the port has logged (into the log) that it
    // lost the device and that it has opened the new one.
    bool replace(const Captured_log& log)
    {
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        end_.reset();
        pair_.reset();
        if (!wait_until([&] { return log.mentions("failed while reading"); }))
            return false;
        pair_ = std::make_unique<Pty_pair>(folder_);
        end_ = std::make_unique<Pty_end>(pair_->b());
        return wait_until([&] { return log.mentions("is open again."); });
    }

  private:
    std::filesystem::path folder_;
    std::unique_ptr<Pty_pair> pair_;
    std::unique_ptr<Pty_end> end_;
};

} // namespace keldo::test
