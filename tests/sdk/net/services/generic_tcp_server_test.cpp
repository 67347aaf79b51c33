/*
 * Drives real TCP servers over loopback with socat, Python and Boost.Asio clients, and checks
 * listening, text splitting, write order, restart, and behaviour when descriptors or a client's
 * reading run short. Tcp_server_run keeps a server on a one-thread context; its signal handlers
 * record texts and clients there under a mutex, and the tests poll those records with wait_until
 * from their own thread. Starting, stopping and changing the send limit go through the server's
 * thread, while send_to_all is called straight from the test's. The tests of constructor errors
 * and listening addresses need no running context.
 */
#include "keldo/net/services/generic_tcp_server.h"

#include "keldo/exception.h"
#include "keldo/ext/bst/asio/io_service_context.h"
#include "keldo/net/services/generic_udp_server.h"

#include "support/captured_log.h"
#include "support/command_output.h"
#include "support/peers/socat_peer.h"
#include "support/wait.h"

#include <gtest/gtest.h>

#include <boost/asio/post.hpp>
#include <boost/asio/read.hpp>
#include <boost/system/system_error.hpp>

#include <sys/resource.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <functional>
#include <future>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace
{

using keldo::ext::bst::asio::Io_service_context;
using keldo::net::services::Generic_tcp_connection;
using keldo::net::services::Generic_tcp_server;
using keldo::test::Socat_peer;
using keldo::test::wait_until;

// A server on its own one-thread context, keeping the texts it receives.
class Tcp_server_run
{
  public:
    // The server listens on a port of the kernel's choice once constructed, so a client that
    // connects before start_accept() has run waits in the backlog. The handlers are connected
    // before accepting is posted, so no client or text goes unrecorded.
    explicit Tcp_server_run(const std::string& host = "127.0.0.1",
                            std::chrono::milliseconds accept_pause = Generic_tcp_server::default_accept_pause)
        : context_(Io_service_context::make_fixed(1)), service_(context_->io_service()),
          server_(std::make_unique<Generic_tcp_server>(*service_, host, 0))
    {
        server_->set_accept_pause(accept_pause);
        server_->line_received.connect(
            [this](const std::string& text, const std::shared_ptr<Generic_tcp_connection>&)
            {
                const std::lock_guard<std::mutex> lock(mutex_);
                texts_.push_back(text);
            });
        server_->connected.connect(
            [this](const std::shared_ptr<Generic_tcp_connection>&)
            {
                const std::lock_guard<std::mutex> lock(mutex_);
                ++clients_;
            });
        // The raw pointer stays valid because the destructor ends the context before it deletes
        // the server.
        boost::asio::post(*service_, [server = server_.get()] { server->start_accept(); });
    }
    // The context goes first, so that its thread runs no handler of a deleted server. service_
    // still holds the io_service while the server closes its sockets.
    ~Tcp_server_run()
    {
        context_.reset();
        server_.reset();
    }

    int port() const { return server_->local_endpoint().port(); }
    Generic_tcp_server& server() { return *server_; }
    // Runs the function on the server's thread and returns once it has run.
    void on_server_thread(const std::function<void(Generic_tcp_server&)>& function)
    {
        // The lambda refers to locals of this call, which the wait keeps alive until it has run.
        // Calling this from the server's own thread would deadlock, as the context has no second
        // thread to run the function.
        std::promise<void> done;
        boost::asio::post(*service_,
                          [&]
                          {
                              function(*server_);
                              done.set_value();
                          });
        done.get_future().wait();
    }
    // Matches a whole text, not a part: "again\n" is not found in "again\nmore\n".
    bool received(const std::string& text) const
    {
        const std::lock_guard<std::mutex> lock(mutex_);
        return std::find(texts_.begin(), texts_.end(), text) != texts_.end();
    }
    // A copy, so that the caller can walk it while the server's thread appends more.
    std::vector<std::string> texts() const
    {
        const std::lock_guard<std::mutex> lock(mutex_);
        return texts_;
    }
    // Counts connections made so far; a client that leaves is not subtracted.
    int clients() const
    {
        const std::lock_guard<std::mutex> lock(mutex_);
        return clients_;
    }

  private:
    std::shared_ptr<Io_service_context> context_;
    std::shared_ptr<boost::asio::io_service> service_;
    std::unique_ptr<Generic_tcp_server> server_;
    // Guards texts_ and clients_, which the server's thread writes and the test's thread reads.
    mutable std::mutex mutex_;
    std::vector<std::string> texts_;
    int clients_ = 0;
};

// Empty when nothing was thrown, which then fails the callers' prefix checks too.
std::string thrown_text(const std::function<void()>& f)
{
    try
    {
        f();
    }
    catch (const std::exception& e)
    {
        return e.what();
    }
    return {};
}

TEST(Generic_tcp_server, refuses_ports_above_65535_unresolvable_hosts_and_ports_in_use)
{
    boost::asio::io_context context;
    // Cut to 16 bits, 70000 would become port 4464 and 65536 would become 0, any free port, so
    // both must be refused before the conversion.
    EXPECT_THROW(Generic_tcp_server(context, "127.0.0.1", 70000), keldo::Bad_cast_to);
    EXPECT_THROW(keldo::net::services::Generic_udp_server(context, "127.0.0.1", 65536), keldo::Bad_cast_to);
    // rfind with position 0 can match only at the start, so this asks whether the error text
    // begins with "resolve".
    EXPECT_EQ(
        thrown_text([&] { Generic_tcp_server(context, "no-such-host.invalid", 0); }).rfind("resolve", 0), 0u);
    // Stays alive to the end of the test, holding the port that the next server asks for.
    Generic_tcp_server taken(context, "127.0.0.1", 0);
    EXPECT_EQ(thrown_text([&] { Generic_tcp_server(context, "127.0.0.1", taken.local_endpoint().port()); })
                  .rfind("bind", 0),
              0u);
}

// Each listener where its host says: the address itself, or every interface.
TEST(Generic_tcp_server, listens_on_the_address_of_its_host)
{
    // Never run: the constructors alone make the sockets appear in the listing.
    boost::asio::io_context context;
    const Generic_tcp_server local(context, "127.0.0.1", 0);
    const Generic_tcp_server any(context, "", 0);
    const Generic_tcp_server also_any(context, "0.0.0.0", 0);
    keldo::net::services::Generic_udp_server datagrams(context, "localhost", 0);
    std::string listeners;
    for (const auto& line : keldo::test::command_output_lines("ss -ltnuH"))
        listeners += line + "\n";
    // The blanks on both sides keep a port from matching as part of a longer one, such as 4000 in
    // 40001.
    const auto shows = [&](const std::string& address, int port)
    { return listeners.find(" " + address + ":" + std::to_string(port) + " ") != std::string::npos; };
    EXPECT_TRUE(shows("127.0.0.1", local.local_endpoint().port())) << listeners;
    EXPECT_TRUE(shows("0.0.0.0", any.local_endpoint().port())) << listeners;
    EXPECT_TRUE(shows("0.0.0.0", also_any.local_endpoint().port())) << listeners;
    EXPECT_TRUE(shows("127.0.0.1", datagrams.local_endpoint().port())) << listeners;
}

TEST(Generic_tcp_server, a_text_is_what_the_buffer_holds_up_to_a_line_end_and_a_closing_peer_loses_nothing)
{
    Tcp_server_run run;
    const std::string to = "TCP:127.0.0.1:" + std::to_string(run.port());
    // Two lines sent together make one text: the server hands over what its buffer holds, not line
    // by line.
    ASSERT_EQ(keldo::test::socat_send("a\\nb\\n", to), 0);
    // Waiting for each text before the next sender starts fixes the indexes used below.
    ASSERT_TRUE(wait_until([&] { return run.texts().size() == 1; }));
    EXPECT_EQ(run.texts()[0], "a\nb\n");

    // The lone "a" has no line end and is held back until "b\n" arrives 0.3 s later.
    ASSERT_EQ(std::system(("(printf a; sleep 0.3; printf 'b\\n') | /usr/bin/socat -u - " + to).c_str()), 0);
    ASSERT_TRUE(wait_until([&] { return run.texts().size() == 2; }));
    EXPECT_EQ(run.texts()[1], "ab\n");

    // 100 KB without a line end: texts of at most 64 KiB that together are all of it.
    ASSERT_EQ(std::system(("head -c 102400 /dev/zero | tr '\\0' x | /usr/bin/socat -u - " + to).c_str()), 0);
    // How the bytes split is not fixed, so the sizes are summed. A full first text of 65536 would
    // leave 36864 bytes, which have no line end and must still be delivered when the peer closes.
    ASSERT_TRUE(wait_until(
        [&]
        {
            std::size_t total = 0;
            for (std::size_t i = 2; i < run.texts().size(); ++i)
                total += run.texts()[i].size();
            return total == 102400;
        }));
    const auto texts = run.texts();
    for (std::size_t i = 2; i < texts.size(); ++i)
    {
        EXPECT_LE(texts[i].size(), 65536u);
        EXPECT_EQ(texts[i].find_first_not_of('x'), std::string::npos);
    }
    // One connection for each of the three socat senders.
    EXPECT_EQ(run.clients(), 3);
}

// B, C and D written while A is on its way leave after it, in their order,
// to every client.
TEST(Generic_tcp_server, texts_leave_each_connection_in_the_order_they_were_written)
{
    Tcp_server_run run;
    const auto first = Socat_peer::tcp_reader(run.port());
    const auto second = Socat_peer::tcp_reader(run.port());
    // Texts go to the clients connected at the time, so both must be in before the first is sent.
    ASSERT_TRUE(wait_until([&] { return run.clients() == 2; }));
    // 4 MiB is more than a socket usually takes at once, so the short texts are queued while this
    // one is still leaving.
    const std::string a(4 * 1024 * 1024, 'A');
    for (const auto& text : {a, std::string("B"), std::string("C"), std::string("D\n")})
        run.server().send_to_all(text);
    for (const auto* peer : {first.get(), second.get()})
    {
        // "D\n" is the last text written, so once it is there the whole stream can be compared.
        ASSERT_TRUE(peer->wait_for("D\n"));
        EXPECT_EQ(peer->received(), a + "BCD\n");
    }
}

// The engine stops and starts the owner's runnable again: the second start
// accepts again, on the same port.
TEST(Generic_tcp_server, accepts_again_after_a_stop_and_a_new_start)
{
    Tcp_server_run run;
    // Each call returns after its function has run, so the stop is complete before the new start.
    run.on_server_thread([](Generic_tcp_server& server) { server.stop(); });
    run.on_server_thread([](Generic_tcp_server& server) { server.start_accept(); });
    ASSERT_EQ(keldo::test::socat_send("again\\n", "TCP:127.0.0.1:" + std::to_string(run.port())), 0);
    EXPECT_TRUE(wait_until([&] { return run.received("again\n"); }));
}

// The iterator's own descriptor is open during the count and is included in it.
std::size_t open_descriptors()
{
    std::size_t count = 0;
    for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator("/proc/self/fd"))
        ++count;
    return count;
}

// Out of file descriptors during a burst of clients: the clients accepted
// below the descriptor reserve are closed and counted in a Warning, accepting
// pauses, and once descriptors are free again the server accepts the clients
// that waited and new ones.
TEST(Generic_tcp_server, a_failed_accept_is_reported_and_accepting_goes_on)
{
#if defined(__SANITIZE_ADDRESS__)
    GTEST_SKIP() << "the sanitizers' runtime needs descriptors of its own while this process has none left";
#endif
    keldo::test::Captured_log log;
    // A pause of 20 ms lets accepting resume soon after the descriptors are back.
    Tcp_server_run run("127.0.0.1", std::chrono::milliseconds(20));
    rlimit limit{};
    ASSERT_EQ(::getrlimit(RLIMIT_NOFILE, &limit), 0);
    // Twenty clients, each sending a line and holding its connection for a
    // while; the burst starts once this process is short of descriptors.
    const std::string burst =
        "/usr/bin/python3 -c \"import socket, time\ntime.sleep(0.5)\nclients = []\nfor i in range(20):\n"
        "    c = socket.create_connection(('127.0.0.1', " +
        std::to_string(run.port()) +
        "))\n    c.sendall(b'burst\\\\n')\n    clients.append(c)\ntime.sleep(1.5)\n\" &";
    // The shell puts the script in the background and returns at once; its first 0.5 s of sleep
    // leave time to lower the limit before the clients connect.
    ASSERT_EQ(std::system(burst.c_str()), 0);
    rlimit lowered = limit;
    // With n descriptors open at 0 to n-1 the count gives n+1, so the limit becomes n+3 and three
    // are free, far below the 64 of the warning.
    lowered.rlim_cur = open_descriptors() + 2;
    ASSERT_EQ(::setrlimit(RLIMIT_NOFILE, &lowered), 0);
    // The outcome is kept and asserted after the limit is restored; failing here would leave the
    // rest of the program short of descriptors.
    const bool failed = wait_until(
        [&]
        { return log.mentions("a client was closed before it was served: fewer than 64 descriptors free"); });
    ASSERT_EQ(::setrlimit(RLIMIT_NOFILE, &limit), 0);
    ASSERT_TRUE(failed) << testing::PrintToString(log.messages());

    ASSERT_EQ(keldo::test::socat_send("probe\\n", "TCP:127.0.0.1:" + std::to_string(run.port())), 0);
    EXPECT_TRUE(wait_until([&] { return run.received("probe\n"); }));
    // Those that waited in the backlog meanwhile.
    EXPECT_TRUE(wait_until(
        [&]
        {
            // Some of the twenty were closed unserved, and how many is a matter of timing, so one
            // that got through is enough.
            int bursts = 0;
            for (const auto& text : run.texts())
                bursts += text == "burst\n";
            return bursts > 0;
        }));
}

// A client that never reads holds the texts sent to all: beyond the send
// limit it is disconnected, with one Warning for it.
TEST(Generic_tcp_server, a_client_that_does_not_read_is_dropped_beyond_the_send_limit)
{
    keldo::test::Captured_log log;
    Tcp_server_run run;
    run.on_server_thread([](Generic_tcp_server& server) { server.set_send_limit(1024 * 1024); });
    // Never run: connect and read_some are synchronous, and the client reads nothing until the
    // loop below.
    boost::asio::io_context io;
    boost::asio::ip::tcp::socket stalled(io);
    stalled.connect({boost::asio::ip::make_address("127.0.0.1"), static_cast<unsigned short>(run.port())});
    ASSERT_TRUE(wait_until([&] { return run.clients() == 1; }));
    const std::string text(64 * 1024, 'x');
    // 256 texts of 64 KiB are 16 MiB, sixteen times the send limit, so what the kernel's buffers
    // take in cannot keep the queue under it.
    for (int i = 0; i < 256; ++i)
        run.server().send_to_all(text);
    ASSERT_TRUE(wait_until([&] { return log.mentions("1 client(s) dropped that took their data slower"); }))
        << testing::PrintToString(log.messages());
    // What reached the socket before the drop is there to read, then the end.
    boost::system::error_code ec;
    std::vector<char> sink(1024 * 1024);
    std::size_t read = 0;
    // The end of the stream or a reset sets ec and ends the loop.
    while (!ec)
        read += stalled.read_some(boost::asio::buffer(sink), ec);
    // Less than the full 16 MiB arrived, so the queued rest was discarded with the connection.
    EXPECT_LT(read, 256u * text.size());
    int warnings = 0;
    for (const auto& message : log.messages())
        warnings += message.find("dropped that took their data slower") != std::string::npos;
    // One warning, though the limit was passed by a long run of texts.
    EXPECT_EQ(warnings, 1);
}

} // namespace
