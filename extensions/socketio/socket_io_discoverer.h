// The channel discoverer: asks the Socket.IO server for its channels
// ("request" out, "reply" in) and reports the server as one device whose
// property "sio_channel_name" offers them.
#pragma once

#include "keldo/ext/sio/sio_packet.h"
#include "keldo/message_text.h"
#include "keldo/res/discoverer.h"
#include "keldo/res/discoverer_factory.h"

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace keldo::xtn::socketio
{

// "Socket.IO Discoverer: " and the text.
Message_text discoverer_log_text(const std::string& text);

// The type name of the channel component, which the device names.
const std::string& channel_component_type_name();

class Socket_io_discoverer final : public res::Discoverer
{
  public:
    using Channel_list = std::vector<std::string>;

    // What a query and its "reply" listener share.
    struct Query_state
    {
        std::mutex mutex;
        std::condition_variable condition;
        std::optional<Channel_list> result;
    };

    explicit Socket_io_discoverer(std::string address) : address_(std::move(address)) {}

    std::string name() const override;
    void discover(const Collector& collector) override;
    void rediscover(const Device_message&, const Collector&) override {}

    // The channel list, or nothing when no matching reply came within the time-out.
    static std::optional<Channel_list> query_channel_list(const std::string& address,
                                                          std::chrono::milliseconds timeout);
    static void on_reply(const ext::sio::Event& event, Query_state& state);

  private:
    std::string address_;
};

class Socket_io_discoverer_factory final : public res::Discoverer_factory
{
  public:
    void set_address(std::string address);
    std::vector<std::shared_ptr<res::Discoverer>> create_discoverers() override;

  private:
    std::mutex mutex_;
    std::string address_;
};

} // namespace keldo::xtn::socketio
