// Stands for a pipeline's interpipe component in the layer: asks it, by
// remote procedure calls through the layer's control messages, whether it
// can describe its shared stream as a document, fetches that document and
// publishes it as a child of its own, so that a GStreamer presentation can
// be linked to the shared stream. It pushes no data itself.
#pragma once

#include "keldo/lyr/prs/adapter.h"
#include "keldo/lyr/prs/message_router.h"
#include "keldo/pb/controlmessages/v1/OutputCatalog.pb.h"

#include <boost/config.hpp>

#include <chrono>

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <set>
#include <string>

namespace keldo::lyr::msg::sys
{
class Lifetime_gate;
}

namespace keldo::lyr::prs::runnable
{

using Output_catalog_entry = pb::controlmessages::v1::OutputCatalogEntry;

// A Url, exactly one grabber, of the interpipe component's type, and OUTGOING.
bool is_interpipe_entry(const Output_catalog_entry& entry);

class BOOST_SYMBOL_VISIBLE Gst_interpipe_adapter : public Adapter
{
  public:
    static constexpr char component_type[] = "keldo::cmp::plg::gst::interpipe::Interpipe";
    static constexpr int asking_capabilities = 1;
    static constexpr int asking_sample = 2;
    static constexpr int done = 4;

    // Writes the shared-memory document of an interpipe entry and receives,
    // under the entry's name on the router, what is sent to that name. An
    // empty router throws keldo::Invalid_pointer.
    Gst_interpipe_adapter(const std::shared_ptr<const Output_catalog_entry>& entry,
                          std::shared_ptr<msg::Message_router> router);
    ~Gst_interpipe_adapter() override;

    int type() const override { return run::Runnable::blocking; }
    // Sends the request of the current state every resend interval until
    // stopped.
    void start() override;
    // Ends start at once.
    void stop() override;

    int state() const { return state_; }
    std::set<std::string> capabilities() const;

    // Ten seconds; tests shorten it.
    void set_resend_interval(std::chrono::milliseconds interval) { resend_interval_ = interval; }

  private:
    void on_message(const msg::Message_ptr& message);
    void send_request(const char* method, bool with_sample_arguments);

    Output_catalog_entry entry_;
    // Held weakly, as the managers hold it: the adapter may outlive a build.
    std::weak_ptr<msg::Message_router> router_;
    msg::Message_router::Connection connection_;
    bool running_ = false;
    bool traced_ = false;
    std::atomic<int> state_{0};
    std::atomic<std::int32_t> requests_{0};
    mutable std::mutex mutex_;
    std::condition_variable wake_;
    std::set<std::string> capabilities_;
    std::chrono::milliseconds resend_interval_{10000};
    std::shared_ptr<lyr::msg::sys::Lifetime_gate> gate_;
};

} // namespace keldo::lyr::prs::runnable
