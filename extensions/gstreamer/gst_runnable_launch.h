// A launch runnable: runs one GStreamer launch line of its list next to the
// service's pipeline, and switches to another line of the list when RPC
// "set" changes its property "gst-launch-id".
//
//   keldo_system_service --gst-launch "videotestsrc ! autovideosink"
#pragma once

#include "keldo/cmp/msg/rpc_manager.h"
#include "keldo/ext/gst/impl/pipeline_base.h"
#include "keldo/xtn/cap/run/cap/extension_runnable_capabilities.h"
#include "keldo/xtn/cap/run/extension_runnable.h"

#include <cstdint>
#include <string>
#include <vector>

namespace keldo::xtn::gstreamer
{

class Gst_runnable_launch final
    : public keldo::ext::gst::Pipeline_base<keldo::xtn::cap::run::Extension_runnable>,
      public keldo::xtn::cap::run::cap::Extension_runnable_with_rpc
{
  public:
    static const std::string base_name; // "keldo::xtn::gstreamer::Gst_runnable_launch"
    static const std::string index_key; // "gst-launch-id"

    // lines: never empty. identifier: empty, or the counter of a parallel runnable.
    Gst_runnable_launch(std::vector<std::string> lines, std::string identifier);
    ~Gst_runnable_launch() override;

    // Stays idle while the current line has no pipeline.
    void start() override;

    std::string rpc_id() const override { return base_name + identifier_; }
    void process_rpc(keldo::pb::controlmessages::v1::MessageBase& message) override;

    std::uint32_t current_index() const { return index_; }

    // The line without one leading and one trailing quotation mark (single
    // or double, not necessarily the same), parsed into a pipeline; a single
    // element is put into a pipeline of its own. Null when the parser makes
    // nothing (logged with GStreamer's message).
    static keldo::ext::gst::Retain_ptr<GstElement> build_pipeline(std::string line);
    static std::string strip_quotes(std::string line);

  private:
    void refresh();
    void set_index(const keldo::cmp::msg::Rpc_request& request, const keldo::cmp::msg::Rpc_call& call);

    std::vector<std::string> lines_;
    std::uint32_t index_ = 0;
    std::string identifier_;
    keldo::cmp::msg::Rpc_manager rpc_manager_;
};

} // namespace keldo::xtn::gstreamer
