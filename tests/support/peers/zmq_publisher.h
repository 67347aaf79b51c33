// A publisher of serialised containers on a loopback address, as the
// network writer publishes them: one container per ZeroMQ message, one every
// 40 ms, round and round until it goes; and the catalog entry through which
// a connected system announces it to a presentation layer. Header only.
#pragma once

#include "keldo/lyr/prs/message.h"
#include "keldo/lyr/prs/message_router.h"
#include "keldo/pb/controlmessages/v1/OutputCatalog.pb.h"

#include <zmq.hpp>

#include <atomic>
#include <chrono>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace keldo::test
{

class Zmq_publisher
{
  public:
    Zmq_publisher(const std::string& address, std::vector<std::string> frames) : frames_(std::move(frames))
    {
        socket_.set(zmq::sockopt::linger, 0);
        socket_.bind(address);
        thread_ = std::thread(
            [this]
            {
                for (std::size_t i = 0; running_ && !frames_.empty(); i = (i + 1) % frames_.size())
                {
                    socket_.send(zmq::buffer(frames_[i]), zmq::send_flags::dontwait);
                    std::this_thread::sleep_for(std::chrono::milliseconds(40));
                }
            });
    }
    ~Zmq_publisher()
    {
        running_ = false;
        thread_.join();
    }
    Zmq_publisher(const Zmq_publisher&) = delete;
    Zmq_publisher& operator=(const Zmq_publisher&) = delete;

  private:
    std::vector<std::string> frames_;
    zmq::context_t context_{1};
    zmq::socket_t socket_{context_, ZMQ_PUB};
    std::atomic<bool> running_{true};
    std::thread thread_;
};

// Hands the layer's router the catalog entry of a network writer named
// `name` that publishes at the address.
inline void announce_publisher(keldo::lyr::prs::msg::Message_router& router, const std::string& address,
                               const std::string& name)
{
    namespace v1 = keldo::pb::controlmessages::v1;
    auto entry = std::make_shared<v1::OutputCatalogEntry>();
    entry->set_url(address);
    entry->set_name(name);
    entry->set_direction(v1::OutputCatalogEntry::OUTGOING);
    auto* option = entry->add_options();
    option->set_key("network_behavior");
    option->set_value("Publish_subscribe_fast");
    router.dispatch(keldo::lyr::prs::msg::make_message(keldo::lyr::prs::msg::types::output_catalog_entry,
                                                       std::shared_ptr<const v1::OutputCatalogEntry>(entry)),
                    0);
}

} // namespace keldo::test
