// A publisher of serialised containers on a loopback address, as the
// network writer publishes them: one container per ZeroMQ message, one every
// 40 ms, round and round until it goes. Header only; its users link cppzmq's
// libzmq.
#pragma once

#include <zmq.hpp>

#include <atomic>
#include <chrono>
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

} // namespace keldo::test
