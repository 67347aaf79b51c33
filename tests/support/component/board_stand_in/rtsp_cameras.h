// The loopback RTSP cameras of rtsp_cameras.py (Debian's python3 with its
// GStreamer RTSP server): "front", "rear" and "ptz", small live H.264
// pictures; "h265" and "jpeg" in those encodings; "mp4v" (MPEG-4 Part 2,
// from a file, each client from its start); "vp8"; "hd" at 1080p30;
// "described25" at 30 frames a second with "a=framerate:25" in its
// description;
// on a free port, and "secure" behind Basic authentication on a second one.
// The script's path is KELDO_TEST_RTSP_CAMERAS.
#pragma once

#include "support/peers/free_port.h"
#include "support/service/service_process.h"
#include "support/temporary_folder.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

namespace keldo::test
{

class Rtsp_cameras
{
  public:
    Rtsp_cameras() : Rtsp_cameras(free_loopback_port(), free_loopback_port()) {}
    // On these ports, for a server that comes back where it was.
    Rtsp_cameras(unsigned short port, unsigned short secure_port) : port_(port), secure_port_(secure_port)
    {
        process_ = std::make_unique<Service_process>("/usr/bin/python3",
                                                     std::vector<std::string>{KELDO_TEST_RTSP_CAMERAS,
                                                                              std::to_string(port_),
                                                                              std::to_string(secure_port_)},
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

    // The mount behind Basic authentication; user and password below.
    std::string secure_uri() const { return "rtsp://127.0.0.1:" + std::to_string(secure_port_) + "/secure"; }
    static constexpr const char* user = "viewer";
    static constexpr const char* password = "s3cret";
    unsigned short port() const { return port_; }
    unsigned short secure_port() const { return secure_port_; }

  private:
    Temporary_folder folder_;
    unsigned short port_;
    unsigned short secure_port_;
    std::unique_ptr<Service_process> process_;
};

} // namespace keldo::test
