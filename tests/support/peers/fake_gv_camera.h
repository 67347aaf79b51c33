// Aravis's own fake GigE Vision camera (arv-fake-gv-camera-0.8) on
// 127.0.0.1 as the camera of a test. It listens on a fixed port, so a test
// runs it, and the code under test, inside a network namespace of its own.
#pragma once

#include "keldo/ext/aravis/aravis_context.h"

#include "support/peers/namespace_self_run.h"
#include "support/peers/network_namespace.h"
#include "support/service/service_process.h"
#include "support/temporary_folder.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace keldo::test
{

class Fake_gv_camera
{
  public:
    // The id under which Aravis lists the camera.
    static constexpr const char* device_id = "Aravis-Fake-GV01";

    // With a GenICam file, the camera describes itself by that document.
    explicit Fake_gv_camera(const std::string& genicam_file = std::string())
    {
        std::vector<std::string> arguments{"-i", "127.0.0.1"};
        if (!genicam_file.empty())
            arguments.insert(arguments.end(), {"-g", genicam_file});
        process_ =
            std::make_unique<Service_process>("/usr/bin/arv-fake-gv-camera-0.8", arguments, folder_.path());
    }

    // Kills the camera, as a cable pulled mid-run.
    void kill() { process_.reset(); }
    std::string output() const { return process_ ? process_->output() : std::string(); }

  private:
    Temporary_folder folder_;
    std::unique_ptr<Service_process> process_;
};

// Waits until Aravis lists the fake camera of this namespace.
inline bool fake_camera_listed()
{
    ext::aravis::Aravis_context context;
    for (int attempt = 0; attempt < 20; ++attempt)
    {
        context.update_device_list();
        const auto ids = context.device_ids();
        if (std::find(ids.begin(), ids.end(), Fake_gv_camera::device_id) != ids.end())
            return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    return false;
}

} // namespace keldo::test
