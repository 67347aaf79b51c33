// The loopback RTSP cameras of rtsp_cameras.py (Debian's python3 with its
// GStreamer RTSP server): "front", "rear" and "ptz", small live H.264
// pictures, on a free port. The script's path is KELDO_TEST_RTSP_CAMERAS.
#pragma once

#include "support/free_port.h"
#include "support/service_process.h"
#include "support/temporary_folder.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

namespace keldo::test
{

class Rtsp_cameras
{
  public:
    Rtsp_cameras() : port_(free_loopback_port())
    {
        process_ = std::make_unique<Service_process>(
            "/usr/bin/python3", std::vector<std::string>{KELDO_TEST_RTSP_CAMERAS, std::to_string(port_)},
            folder_.path());
        EXPECT_TRUE(process_->wait_for_output("ready")) << process_->output();
    }
    // The script is killed with its process record.
    ~Rtsp_cameras() = default;
    Rtsp_cameras(const Rtsp_cameras&) = delete;
    Rtsp_cameras& operator=(const Rtsp_cameras&) = delete;

    std::string uri(const std::string& camera) const
    {
        return "rtsp://127.0.0.1:" + std::to_string(port_) + "/" + camera;
    }

  private:
    Temporary_folder folder_;
    unsigned short port_;
    std::unique_ptr<Service_process> process_;
};

} // namespace keldo::test
