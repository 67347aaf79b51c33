// Our Socket.IO client against npm's socket.io-client in Node.js: each emits
// the same number of 1 KB text events to the same npm socket.io server in
// this run. Printed: the CPU time per event of each client's process (ours
// measured in this process, Node's from outside as the reaped child's
// usage, less that of a Node run that emits nothing), their ratio and both
// rates. Target: at most 1.25 times the Node client's CPU per event.
#include "keldo/ext/sio/sio_client.h"

#include "support/peers/socketio_peer.h"
#include "support/service/service_process.h"
#include "support/temporary_folder.h"

#include <sys/resource.h>

#include <chrono>
#include <cstdio>
#include <string>
#include <thread>

namespace
{

using json = nlohmann::json;
using Clock = std::chrono::steady_clock;

double cpu_seconds(int who)
{
    rusage usage{};
    ::getrusage(who, &usage);
    return static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
           static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

// The number of events the server has received.
std::size_t server_count(keldo::test::Socketio_peer& server)
{
    const std::size_t before = server.count("count");
    server.command({{"cmd", "count"}});
    server.wait_for_count("count", before + 1);
    std::size_t n = 0;
    for (const auto& r : server.records())
        if (r["kind"] == "count")
            n = r["n"].get<std::size_t>();
    return n;
}

struct Figures
{
    double cpu_s = 0;
    double wall_s = 0;
};

Figures run_ours(keldo::test::Socketio_peer& server, int events, const std::string& payload)
{
    keldo::ext::sio::Client client;
    client.connect(server.url());
    while (!client.opened())
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    const std::size_t start_count = server_count(server);
    const double cpu_before = cpu_seconds(RUSAGE_SELF);
    const auto wall_before = Clock::now();
    for (int i = 0; i < events; ++i)
        client.socket().emit("bench", payload);
    // Delivery is in order: once the server has them all the work is done.
    while (server_count(server) < start_count + static_cast<std::size_t>(events))
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    Figures figures;
    figures.wall_s = std::chrono::duration<double>(Clock::now() - wall_before).count();
    figures.cpu_s = cpu_seconds(RUSAGE_SELF) - cpu_before;
    client.sync_close();
    return figures;
}

// One Node client process: connects, emits the events, then one event with
// an acknowledgement, which the server answers once it has all before it.
Figures run_node(const keldo::test::Socketio_peer& server, int events, const std::string& payload)
{
    keldo::test::Temporary_folder folder;
    const std::string modules = std::string(KELDO_NPM_PEERS_DIR) + "/node_modules";
    const std::string script = "const { io } = require('socket.io-client');"
                               "const n = parseInt(process.argv[2], 10); const text = 'x'.repeat(" +
                               std::to_string(payload.size()) +
                               ");"
                               "const s = io(process.argv[1], { transports: ['websocket'] });"
                               "s.on('connect', () => { for (let i = 0; i < n; ++i) s.emit('bench', text);"
                               "  s.emit('last', 1, () => { s.close(); process.exit(0); }); });";
    const double cpu_before = cpu_seconds(RUSAGE_CHILDREN);
    const auto wall_before = Clock::now();
    keldo::test::Service_process node("/usr/bin/node", {"-e", script, server.url(), std::to_string(events)},
                                      folder.path(), {{"NODE_PATH", modules}});
    node.wait_for_exit(std::chrono::seconds(300));
    Figures figures;
    figures.wall_s = std::chrono::duration<double>(Clock::now() - wall_before).count();
    figures.cpu_s = cpu_seconds(RUSAGE_CHILDREN) - cpu_before;
    return figures;
}

} // namespace

int main(int argc, char** argv)
{
    const int events = argc > 1 ? std::stoi(argv[1]) : 50000;
    const std::string payload(1024, 'x');
    keldo::test::Socketio_peer server(json{{"quiet", true}});

    const Figures node_idle = run_node(server, 0, payload);
    const Figures node = run_node(server, events, payload);
    const Figures ours = run_ours(server, events, payload);

    const double node_cpu_us = (node.cpu_s - node_idle.cpu_s) / events * 1e6;
    const double ours_cpu_us = ours.cpu_s / events * 1e6;
    std::printf("socket.io 1 KB text events: %d per client\n", events);
    std::printf("  ours:  %.2f us CPU/event, %.0f events/s (wall %.3f s, CPU %.3f s)\n", ours_cpu_us,
                events / ours.wall_s, ours.wall_s, ours.cpu_s);
    std::printf("  node:  %.2f us CPU/event, %.0f events/s (wall %.3f s, CPU %.3f s, idle run %.3f s CPU)\n",
                node_cpu_us, events / (node.wall_s - node_idle.wall_s), node.wall_s, node.cpu_s,
                node_idle.cpu_s);
    std::printf("  ratio (ours / node CPU per event): %.3f (target <= 1.25)\n", ours_cpu_us / node_cpu_us);
    return 0;
}
