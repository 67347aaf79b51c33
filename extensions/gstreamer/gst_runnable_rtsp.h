// The test RTSP server: serves one launch line, written as the RTSP
// server's media factory takes it, at rtsp://<host>:<port>/test, one media
// shared by all clients, while the service's pipeline runs.
//
//   keldo_system_service --gst-rtsp "( videotestsrc ! x264enc ! rtph264pay name=pay0 pt=96 )"
#pragma once

#include "keldo/xtn/cap/run/extension_runnable.h"

#include <glib.h>

#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

namespace keldo::xtn::gstreamer
{

class Gst_runnable_rtsp final : public keldo::xtn::cap::run::Extension_runnable
{
  public:
    Gst_runnable_rtsp(std::string launch_line, std::uint32_t port);
    ~Gst_runnable_rtsp() override;

    // Blocking: start serves until stop.
    int type() const override { return blocking; }
    void start() override;
    // Quits the server's loop when it runs; otherwise nothing.
    void stop() override;

  private:
    std::string launch_line_;
    std::uint32_t port_;
    std::vector<guint> attached_sources_;
    std::mutex mutex_;
    GMainLoop* loop_ = nullptr;
};

} // namespace keldo::xtn::gstreamer
