// The answers' queue of the WS-Discovery target on a real UDP context and
// real receiving sockets on loopback: answers leave after their delay, and a
// sender that floods the queue, from one port or many, cannot take another
// sender's room.
#include "keldo/ext/gsoap/wsdd/delayed_answers.h"

#include "stdsoap2.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

namespace
{

using keldo::ext::gsoap::wsdd::Delayed_answers;
using namespace std::chrono_literals;

// A UDP socket on a loopback address that counts what it receives.
class Receiver
{
  public:
    explicit Receiver(const char* address = "127.0.0.1") : fd_(::socket(AF_INET, SOCK_DGRAM, 0))
    {
        address_.sin_family = AF_INET;
        ::inet_pton(AF_INET, address, &address_.sin_addr);
        socklen_t length = sizeof address_;
        ::bind(fd_, reinterpret_cast<const sockaddr*>(&address_), sizeof address_);
        ::getsockname(fd_, reinterpret_cast<sockaddr*>(&address_), &length);
    }
    ~Receiver() { ::close(fd_); }
    Receiver(const Receiver&) = delete;
    Receiver& operator=(const Receiver&) = delete;

    const sockaddr_in& address() const { return address_; }

    // The datagrams that come within the time.
    int count(std::chrono::milliseconds time) const
    {
        const auto until = std::chrono::steady_clock::now() + time;
        int received = 0;
        char buffer[256];
        for (auto now = std::chrono::steady_clock::now(); now < until; now = std::chrono::steady_clock::now())
        {
            pollfd waiting{fd_, POLLIN, 0};
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(until - now);
            if (::poll(&waiting, 1, static_cast<int>(left.count()) + 1) > 0 &&
                ::recv(fd_, buffer, sizeof buffer, 0) > 0)
                ++received;
        }
        return received;
    }

  private:
    int fd_;
    sockaddr_in address_{};
};

// An answer to the receiver as the request's sender, rendered through the
// context's send function as gSOAP renders one.
int queue_answer(Delayed_answers& answers, struct soap* soap, const Receiver& to)
{
    std::memcpy(&soap->peer, &to.address(), sizeof to.address());
    soap->peerlen = sizeof to.address();
    return answers.queue(soap, [soap] { return soap->fsend(soap, "answer", 6); });
}

} // namespace

TEST(Wsdd_delayed_answers, leave_after_their_delay_and_a_flood_cannot_take_another_senders_room)
{
    struct soap* soap = soap_new1(SOAP_IO_UDP);
    ASSERT_NE(soap, nullptr);
    ASSERT_TRUE(soap_valid_socket(soap_bind(soap, "127.0.0.1", 0, 1)));
    // The flooding host's ports, in turn; the other sender is another host.
    for (const std::size_t ports : {1, 50})
    {
        SCOPED_TRACE(std::to_string(ports) + " ports");
        std::vector<std::unique_ptr<Receiver>> flooder;
        for (std::size_t i = 0; i < ports; ++i)
            flooder.push_back(std::make_unique<Receiver>());
        Receiver other("127.0.0.2");
        Delayed_answers answers;
        answers.start(soap);
        const auto queued = std::chrono::steady_clock::now();
        for (std::size_t i = 0; i < 500; ++i)
            EXPECT_EQ(queue_answer(answers, soap, *flooder[i % ports]), SOAP_OK);
        for (int i = 0; i < 5; ++i)
            EXPECT_EQ(queue_answer(answers, soap, other), SOAP_OK);
        // Nothing leaves before its delay; all within the longest one.
        EXPECT_EQ(other.count(0ms), 0);
        EXPECT_EQ(other.count(700ms), 5);
        EXPECT_LT(std::chrono::steady_clock::now() - queued, 1s);
        // The flood's answers beyond the room are dropped and counted; the
        // other sender's took the room of five of them (one more of the
        // flood's goes for each that left before the others came, on a slow
        // machine).
        int flooded = 0;
        for (const auto& port : flooder)
            flooded += port->count(ports == 1 ? 100ms : 5ms);
        EXPECT_GE(flooded, static_cast<int>(Delayed_answers::max_answers) - 5);
        EXPECT_EQ(answers.dropped() + static_cast<unsigned>(flooded), 500u);
        answers.stop();
    }
    soap_destroy(soap);
    soap_end(soap);
    soap_free(soap);
}
