// The MJPEG streamer's HTTP server next to the npm mjpeg-server 0.3.1 (on
// Node.js's http server), both serving the same 200 KB JPEG-sized frames at
// 25 frames a second to 1, 10 and 50 clients on loopback. Each server runs
// in a process of its own (this program again, or node), the clients in this
// one; the servers take turns over several rounds. Printed per server and
// client count: delivered parts per second per client (median over rounds),
// the server's CPU time per delivered part (all its threads, from
// /proc/<pid>/task/*/schedstat) beside the wall time of the window, and the
// ratios of the medians, ours over the reference's.
//
//   keldo_bench_mjpeg_streamer [rounds] [window seconds]
#include "http_server.h"

#include <boost/asio/connect.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/write.hpp>

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <memory>
#include <random>
#include <string>
#include <thread>
#include <vector>

namespace hs = Keldo::Recorder::Backend::Pipeline::Components::MJpeg::httpserver;
namespace fs = std::filesystem;
using boost::asio::ip::tcp;
using namespace std::chrono_literals;

namespace
{

// Both servers read these two constants: serve_keldo uses them directly and reference_script
// prints them into the generated JavaScript, so a change here changes both sides alike. make_frame
// writes to index 100 and to the last two bytes, so the size must stay above 100.
constexpr std::size_t frame_bytes = 200 * 1000;
constexpr double frame_rate = 25.0;

// A JPEG-sized frame: start and end markers around bytes of no meaning to
// either server. `salt` changes one byte, as a new frame would.
std::string make_frame(unsigned salt)
{
    std::string frame(frame_bytes, '\0');
    std::mt19937 random(1234);
    // The mask keeps the filling below 0x80, so no 0xff, the first byte of a JPEG marker, occurs
    // between the start and end markers. The fixed seed gives the same bytes on each run.
    for (auto& c : frame)
        c = static_cast<char>(random() & 0x7f);
    frame[0] = '\xff';
    frame[1] = '\xd8';
    frame[frame_bytes - 2] = '\xff';
    frame[frame_bytes - 1] = '\xd9';
    frame[100] = static_cast<char>(salt & 0x7f);
    return frame;
}

// Child mode: our server on 127.0.0.1:<port>, served as the streamer serves
// it (the context's own thread and the two of run()), a new frame stored
// every 40 ms. Ends on SIGTERM.
int serve_keldo(const std::string& port)
{
    // The work guard has to exist before the thread starts: io.run() returns as soon as the
    // context has no work, and nothing is queued on it until the server is created.
    boost::asio::io_context io;
    auto work = boost::asio::make_work_guard(io);
    std::thread own([&] { io.run(); });
    auto server = hs::server::create("127.0.0.1", port, 2, io, frame_rate);
    std::thread feeder(
        [&]
        {
            // The deadline advances by a fixed 1e6 / 25 = 40000 microseconds from the previous
            // deadline, not from the time of waking. Time spent in store_frame therefore shortens
            // the next sleep instead of lowering the rate.
            auto next = std::chrono::steady_clock::now();
            auto frame = make_frame(0);
            for (unsigned i = 0;; ++i)
            {
                // The one frame is altered in place, so the loop pays for a single byte and not
                // for building 200 KB again; the feeder's own cost is part of the CPU time
                // measured for this process.
                frame[100] = static_cast<char>(i & 0x7f);
                server->store_frame("/video", frame.data(), frame.size());
                next += std::chrono::microseconds(static_cast<long long>(1e6 / frame_rate));
                std::this_thread::sleep_until(next);
            }
        });
    server->run();
    feeder.join();
    own.join();
    return 0;
}

// The reference: mjpeg-server's request handler on Node's http server, each
// client's handler given the newest frame every 40 ms.
std::string reference_script(const fs::path& file)
{
    // The stream is a temporary that closes at the end of this statement, so the script is
    // completely on disk before its path is returned and node can open it. In the script,
    // process.argv[2] is the port, after node and the script path. Each tick makes one copy of the
    // frame and hands that same copy to the handlers of all open responses; a closed response
    // removes its handler from the set.
    std::ofstream(file) << R"(const http = require('http');
const mjpegServer = require('mjpeg-server');
const size = )" << frame_bytes
                        << R"(;
const frame = Buffer.alloc(size);
let seed = 1234;
for (let i = 0; i < size; ++i) { seed = (seed * 1103515245 + 12345) >>> 0; frame[i] = (seed >>> 16) & 0x7f; }
frame[0] = 0xff; frame[1] = 0xd8; frame[size - 2] = 0xff; frame[size - 1] = 0xd9;
const handlers = new Set();
http.createServer((req, res) => {
  const handler = mjpegServer.createReqHandler(req, res);
  handlers.add(handler);
  res.on('close', () => handlers.delete(handler));
}).listen(Number(process.argv[2]), '127.0.0.1');
let n = 0;
setInterval(() => {
  frame[100] = (n++) & 0x7f;
  const copy = Buffer.from(frame);
  for (const handler of handlers) handler.write(copy);
}, 1000 / )" << frame_rate
                        << ");\n";
    // With the constants above, the script reads "const size = 200000" and ends in "1000 / 25", an
    // interval of 40 ms as in serve_keldo.
    return file.string();
}

// Starts a program in a child process and returns its pid to the caller, who has to kill it and
// wait for it. The environment entries have the form NAME=value and are set in the child alone.
pid_t spawn(const std::vector<std::string>& arguments, const std::vector<std::string>& environment = {})
{
    const pid_t pid = ::fork();
    if (pid == 0)
    {
        // putenv keeps the pointer instead of copying the text. That holds here because the
        // strings live in the caller's vectors, which stay alive in the child until execvp
        // replaces the process.
        for (const auto& e : environment)
            ::putenv(const_cast<char*>(e.c_str()));
        std::vector<char*> argv;
        for (const auto& a : arguments)
            argv.push_back(const_cast<char*>(a.c_str()));
        // execvp needs a null pointer after the last argument. It searches PATH for a name without
        // a slash, which is how "node" is found, while this program is passed by its full path.
        argv.push_back(nullptr);
        ::execvp(argv[0], argv.data());
        // Reached only when execvp failed. _Exit skips the exit handlers and destructors that the
        // child inherited from the benchmark; the parent notices the failure when
        // wait_for_listener times out.
        std::_Exit(127);
    }
    return pid;
}

// CPU time of every thread of the process, in nanoseconds.
std::uint64_t process_cpu_ns(pid_t pid)
{
    std::uint64_t total = 0;
    std::error_code ec;
    // With the error code overload, a process that cannot be listed gives an empty range and a
    // total of 0 instead of an exception.
    for (const auto& task : fs::directory_iterator("/proc/" + std::to_string(pid) + "/task", ec))
    {
        std::ifstream in(task.path() / "schedstat");
        std::uint64_t on_cpu = 0;
        // The first field of schedstat is the time spent on a CPU in nanoseconds; the later fields
        // are not read. A thread that ended after the listing has no file to open and adds
        // nothing.
        if (in >> on_cpu)
            total += on_cpu;
    }
    return total;
}

// Binding to port 0 lets the kernel pick an unused port. The acceptor closes on return, which
// frees the port for the server that is spawned next.
int free_port()
{
    boost::asio::io_context io;
    tcp::acceptor a(io, tcp::endpoint(boost::asio::ip::make_address("127.0.0.1"), 0));
    return a.local_endpoint().port();
}

// Tries to connect about every 50 ms for up to 20 seconds, since a spawned server needs time to
// start. The successful connection is closed at once without sending a request, before the clients
// of measure connect.
bool wait_for_listener(int port)
{
    const auto deadline = std::chrono::steady_clock::now() + 20s;
    while (std::chrono::steady_clock::now() < deadline)
    {
        // Each attempt gets a new socket, so a refused connect leaves no state behind for the next
        // one.
        boost::asio::io_context io;
        tcp::socket s(io);
        boost::system::error_code ec;
        s.connect(tcp::endpoint(boost::asio::ip::make_address("127.0.0.1"), static_cast<unsigned short>(port)), ec);
        if (!ec)
            return true;
        std::this_thread::sleep_for(50ms);
    }
    return false;
}

// One streaming client: counts the parts whose content has fully arrived,
// cutting the stream by each part's Content-Length (the header block of the
// response has none).
class Client : public std::enable_shared_from_this<Client>
{
  public:
    Client(boost::asio::io_context& io, int port) : socket_(io), port_(port) {}

    // Connects and sends the request synchronously, and throws if either fails. The object must
    // already be owned by a shared_ptr, because read() calls shared_from_this(). The first read is
    // only queued here; its handler runs once measure starts the reader thread.
    void begin()
    {
        socket_.connect(tcp::endpoint(boost::asio::ip::make_address("127.0.0.1"), static_cast<unsigned short>(port_)));
        boost::asio::write(socket_, boost::asio::buffer(std::string("GET /video HTTP/1.0\r\n\r\n")));
        read();
    }

    // Read from the measuring thread while the reader thread counts. Relaxed order is enough
    // because the counter guards no other data.
    std::uint64_t parts() const { return parts_.load(std::memory_order_relaxed); }
    void close()
    {
        boost::system::error_code ec;
        socket_.close(ec);
    }

  private:
    void read()
    {
        socket_.async_read_some(boost::asio::buffer(buffer_),
                                [self = shared_from_this()](const boost::system::error_code& ec, std::size_t n)
                                {
                                    if (ec)
                                        return;
                                    self->take(n);
                                    self->read();
                                });
    }

    void take(std::size_t n)
    {
        // Works through n bytes as a two-state parser whose state, remaining_ and head_, survives
        // between reads, so a header or a part may be split anywhere. Say a read brings 100 header
        // bytes and 149900 content bytes of a 200000-byte part: remaining_ drops to 50100, and the
        // part is counted when a later read brings the rest.
        std::size_t at = 0;
        while (at < n)
        {
            if (remaining_ > 0)
            {
                const auto used = std::min<std::size_t>(remaining_, n - at);
                remaining_ -= used;
                at += used;
                if (remaining_ == 0)
                    parts_.fetch_add(1, std::memory_order_relaxed);
                continue;
            }
            // Header bytes are taken one at a time so that the search stops exactly at the blank
            // line; the byte after it is already content. The line break and boundary that follow
            // a part land here too, at the front of the next header.
            head_.push_back(buffer_[at++]);
            if (head_.size() >= 4 && head_.compare(head_.size() - 4, 4, "\r\n\r\n") == 0)
            {
                const auto length = head_.find("Content-Length: ");
                if (length != std::string::npos)
                {
                    // 16 is the length of "Content-Length: ", so the conversion starts at the
                    // first digit and stops at the line end. A length of 0 is counted immediately,
                    // since the content branch above would never run for it.
                    remaining_ = std::strtoull(head_.c_str() + length + 16, nullptr, 10);
                    if (remaining_ == 0)
                        parts_.fetch_add(1, std::memory_order_relaxed);
                }
                // Cleared for the response's own header as well, which has no length and so leaves
                // remaining_ at 0: the next bytes are read as the first part's header.
                head_.clear();
            }
            else if (head_.size() > 4096)
                head_.erase(0, 2048);
        }
    }

    tcp::socket socket_;
    int port_;
    std::array<char, 256 * 1024> buffer_{};
    std::string head_;
    // Content bytes of the current part still to come; 0 means that header bytes are being
    // collected.
    std::uint64_t remaining_ = 0;
    std::atomic<std::uint64_t> parts_{0};
};

struct Measure
{
    double parts_per_client_second = 0;
    double cpu_us_per_part = 0;
    double window_s = 0;
};

// Runs the given number of clients against one server and compares counter readings from both ends
// of the window. The clients share one reader thread in this process, so their work stays out of
// the server's CPU time.
Measure measure(pid_t server, int port, int clients, double window_s)
{
    boost::asio::io_context io;
    std::vector<std::shared_ptr<Client>> all;
    for (int i = 0; i < clients; ++i)
    {
        all.push_back(std::make_shared<Client>(io, port));
        all.back()->begin();
    }
    std::thread reader([&] { io.run(); });
    const auto total = [&]
    {
        std::uint64_t sum = 0;
        for (const auto& c : all)
            sum += c->parts();
        return sum;
    };
    // Connecting and the first frames fall into this second, before the first readings are taken,
    // so the window covers steady streaming.
    std::this_thread::sleep_for(1s);
    const auto parts_before = total();
    const auto cpu_before = process_cpu_ns(server);
    const auto start = std::chrono::steady_clock::now();
    std::this_thread::sleep_for(std::chrono::duration<double>(window_s));
    const auto parts_after = total();
    const auto cpu_after = process_cpu_ns(server);
    // The rate is divided by the time that really passed, which includes oversleeping, rather than
    // by the requested window.
    const double wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    // The close is posted so that it runs on the thread that also handles the socket's reads. It
    // ends the pending read with an error, read() is not called again, and io.run() returns once
    // no work is left; without it the join would wait as long as the server kept sending.
    for (const auto& c : all)
        boost::asio::post(io, [c] { c->close(); });
    reader.join();
    const auto parts = parts_after - parts_before;
    Measure m;
    m.window_s = wall;
    // The rate is per client, while the CPU time is shared over the parts of all clients. For
    // example, 5000 parts to 50 clients in 4 s are 25 parts per second each, and 0.5 s of CPU time
    // is then 100 us per part. With no parts delivered the CPU figure is 0.
    m.parts_per_client_second = static_cast<double>(parts) / wall / clients;
    m.cpu_us_per_part = parts ? static_cast<double>(cpu_after - cpu_before) / 1000.0 / static_cast<double>(parts) : 0;
    return m;
}

// Takes a copy, so sorting leaves the caller's order alone. An even count gives the mean of the
// two middle values: 1, 2, 3, 4 gives 2.5. The vector must hold at least one value.
double median(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    const auto n = v.size();
    return n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2.0;
}

} // namespace

int main(int argc, char** argv)
{
    // The child mode is handled before the temporary folder is made, so a spawned server creates
    // no files of its own.
    if (argc == 3 && std::string(argv[1]) == "--serve")
        return serve_keldo(argv[2]);
    const int rounds = argc > 1 ? std::atoi(argv[1]) : 3;
    const double window_s = argc > 2 ? std::atof(argv[2]) : 4.0;
    const fs::path folder = fs::temp_directory_path() / ("keldo_bench_mjpeg_" + std::to_string(::getpid()));
    fs::create_directories(folder);
    const auto script = reference_script(folder / "reference.js");
    // The script lies in a temporary folder with no node_modules beside it, so NODE_PATH tells
    // require() where to find mjpeg-server.
    const std::string node_path = "NODE_PATH=" + (fs::path(KELDO_NPM_PEERS_DIR) / "node_modules").string();
    // The link gives the full path of this binary, independent of the working directory and of how
    // argv[0] was written.
    const std::string self = fs::read_symlink("/proc/self/exe").string();

    std::printf("MJPEG over HTTP, %zu-byte frames at %.0f/s, %d rounds of %.1f s, servers taking turns\n",
                frame_bytes, frame_rate, rounds, window_s);
    std::printf("%-9s %-22s %8s %18s %16s %10s\n", "clients", "server", "round", "parts/s per client",
                "CPU us per part", "wall s");
    bool ok = true;
    for (const int clients : {1, 10, 50})
    {
        // Index 0 holds this project's server and index 1 the reference, matching `which` below.
        std::vector<double> rate[2];
        std::vector<double> cpu[2];
        for (int round = 0; round < rounds; ++round)
            for (int which = 0; which < 2; ++which)
            {
                const int port = free_port();
                const pid_t pid =
                    which == 0 ? spawn({self, "--serve", std::to_string(port)})
                               : spawn({"node", script, std::to_string(port)}, {node_path});
                if (!wait_for_listener(port))
                {
                    std::fprintf(stderr, "server %d did not listen\n", which);
                    ::kill(pid, SIGKILL);
                    ::waitpid(pid, nullptr, 0);
                    return 1;
                }
                // The server is then ended and waited for before the next one starts, so the two
                // never compete for the processor during a window.
                const auto m = measure(pid, port, clients, window_s);
                ::kill(pid, SIGTERM);
                ::waitpid(pid, nullptr, 0);
                rate[which].push_back(m.parts_per_client_second);
                cpu[which].push_back(m.cpu_us_per_part);
                std::printf("%-9d %-22s %8d %18.2f %16.1f %10.2f\n", clients,
                            which == 0 ? "keldo MJPEG server" : "npm mjpeg-server 0.3.1", round + 1,
                            m.parts_per_client_second, m.cpu_us_per_part, m.window_s);
                std::fflush(stdout);
            }
        const double our_rate = median(rate[0]);
        const double ref_rate = median(rate[1]);
        const double our_cpu = median(cpu[0]);
        const double ref_cpu = median(cpu[1]);
        std::printf("%d clients: medians keldo %.2f parts/s per client (%.3f of %.0f/s), %.1f us CPU per part; "
                    "reference %.2f parts/s per client, %.1f us CPU per part; ratio rate %.3f, CPU per part %.3f\n",
                    clients, our_rate, our_rate / frame_rate, frame_rate, our_cpu, ref_rate, ref_cpu,
                    ref_rate > 0 ? our_rate / ref_rate : 0.0, ref_cpu > 0 ? our_cpu / ref_cpu : 0.0);
        // The verdict rests on the 50-client medians alone; 0.95 of 25 is 23.75 parts per second
        // per client.
        if (clients == 50)
            ok = our_rate >= 0.95 * frame_rate && our_cpu <= ref_cpu;
    }
    fs::remove_all(folder);
    std::printf("target at 50 clients (>= 0.95 of the rate, CPU per part <= the reference's): %s\n",
                ok ? "met" : "NOT met");
    // The exit status is 0 even when the target is missed; the verdict is in the printed text.
    return 0;
}
