// A system that a test stands up on loopback: a ZeroMQ REP socket of its
// own that answers each control request with what the answer function makes
// of it, and keeps the ids of the requests it got.
#pragma once

#include "keldo/pb/controlmessages/v1/ControlMessages.pb.h"

#include "support/peers/free_port.h"

#include <zmq.hpp>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace keldo::test
{

class Rep_peer
{
  public:
    // No answer: the peer stays silent from that request on.
    using Answer = std::function<std::optional<pb::controlmessages::v1::MessageBase>(
        const pb::controlmessages::v1::MessageBase&)>;

    explicit Rep_peer(Answer answer)
        : port_(free_loopback_port()), socket_(context_, ZMQ_REP), answer_(std::move(answer))
    {
        socket_.set(zmq::sockopt::linger, 0);
        socket_.bind(endpoint());
        thread_ = std::thread([this] { serve(); });
    }
    ~Rep_peer()
    {
        stopping_ = true;
        thread_.join();
    }
    Rep_peer(const Rep_peer&) = delete;
    Rep_peer& operator=(const Rep_peer&) = delete;

    int port() const { return port_; }
    std::string endpoint() const { return "tcp://127.0.0.1:" + std::to_string(port_); }
    std::vector<std::int32_t> request_ids() const
    {
        const std::lock_guard<std::mutex> lock(mutex_);
        return ids_;
    }

  private:
    void serve()
    {
        while (!stopping_)
        {
            zmq::pollitem_t item{socket_.handle(), 0, ZMQ_POLLIN, 0};
            if (zmq::poll(&item, 1, std::chrono::milliseconds(50)) <= 0)
                continue;
            zmq::message_t part;
            (void)socket_.recv(part);
            pb::controlmessages::v1::MessageBase request;
            request.ParseFromArray(part.data(), static_cast<int>(part.size()));
            {
                const std::lock_guard<std::mutex> lock(mutex_);
                ids_.push_back(request.request().id());
            }
            const auto reply = answer_(request);
            if (!reply)
                return;
            const std::string bytes = reply->SerializeAsString();
            socket_.send(zmq::buffer(bytes));
        }
    }

    int port_;
    zmq::context_t context_;
    zmq::socket_t socket_;
    Answer answer_;
    std::atomic<bool> stopping_{false};
    mutable std::mutex mutex_;
    std::vector<std::int32_t> ids_;
    std::thread thread_;
};

} // namespace keldo::test
