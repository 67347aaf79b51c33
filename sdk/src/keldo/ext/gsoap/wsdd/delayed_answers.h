// The answers of a WS-Discovery target to Probe and Resolve, sent after the
// random delay of 0 to 499 ms that WS-Discovery asks of a target, by a thread
// of their own: the delay never holds the reading of datagrams. The queue is
// bounded and shared fairly between senders, counted by address (whatever
// ports one host sends from): when it is full, an answer to the address that
// holds the most gives way to one for an address that holds fewer, so an
// address that holds none always finds room and one host's flood cannot
// take another's.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <functional>
#include <map>
#include <mutex>
#include <random>
#include <string>
#include <thread>

#include <sys/socket.h>

struct soap;

#pragma GCC visibility push(default)

namespace keldo::ext::gsoap::wsdd
{

class Delayed_answers
{
  public:
    static constexpr std::size_t max_answers = 64;
    static constexpr int max_delay_ms = 499;

    Delayed_answers() = default;
    ~Delayed_answers();
    Delayed_answers(const Delayed_answers&) = delete;
    Delayed_answers& operator=(const Delayed_answers&) = delete;

    // Starts the sending thread and makes the queue the context's, where
    // answer_after_delay finds it.
    void start(struct soap* soap);
    // Ends the thread; the answers still waiting are dropped.
    void stop();

    // Renders what write sends on the context into one datagram for the
    // sender of the request being served and queues it; write's result.
    int queue(struct soap* soap, const std::function<int()>& write);

    // The answers dropped for want of room since the start.
    std::size_t dropped() const;

  private:
    using Clock = std::chrono::steady_clock;
    struct Answer
    {
        std::string sender; // the peer's address bytes without its port: its key
        sockaddr_storage address{};
        socklen_t address_length = 0;
        std::string datagram;
        int socket = -1;
    };

    void send_when_due();
    // Room for one more answer to the sender, under the mutex.
    bool make_room(const std::string& sender);

    mutable std::mutex mutex_;
    std::condition_variable changed_;
    std::multimap<Clock::time_point, Answer> answers_;
    std::map<std::string, std::size_t> per_sender_;
    std::size_t dropped_ = 0;
    bool stopping_ = false;
    std::mt19937 random_{std::random_device{}()};
    std::thread thread_;
};

// The one way an event handler answers a request: write (a call of
// soap_wsdd_ProbeMatches or soap_wsdd_ResolveMatches) is rendered at once and
// sent after the delay by the context's Delayed_answers; a context without
// one (a fuzzer's, answering into memory) sends at once.
int answer_after_delay(struct soap* soap, const std::function<int()>& write);

} // namespace keldo::ext::gsoap::wsdd

#pragma GCC visibility pop
