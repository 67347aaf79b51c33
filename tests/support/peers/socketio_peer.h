// npm's socket.io server (tests/support/peers/socketio_server.js on Node.js) as a
// test peer on a free loopback port: what it saw, one JSON record a line,
// and commands written to it through a FIFO. Test targets define
// KELDO_TEST_SOCKETIO_SERVER (the script) and KELDO_NPM_PEERS_DIR.
#pragma once

#include "support/peers/free_port.h"
#include "support/service/service_process.h"
#include "support/temporary_folder.h"

#include <nlohmann/json.hpp>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <sstream>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

namespace keldo::test
{

// Runs the Node.js server as a child process and talks to it over two one-way channels: commands
// go in as JSON lines through a FIFO, and records come back as JSON lines on its output. The
// constructor returns once the server has reported that it listens. From then on the queries parse
// the whole output again on each call, so no parsed state is kept here. The waits poll those
// queries every 10 ms until a deadline. A command first notes how many records exist, so that an
// older answer cannot pass for the new one.
class Socketio_peer
{
  public:
    // A port above 0 is used as given; 0 or less picks a free loopback port. The options reach the
    // script as one argument of JSON text.
    explicit Socketio_peer(const nlohmann::json& options = nlohmann::json::object(), int port = 0)
        : port_(port > 0 ? port : free_loopback_port()), fifo_(folder_.path() / "commands")
    {
        // The FIFO has to exist before the server starts, since the server is handed its path.
        if (::mkfifo(fifo_.c_str(), 0600) != 0)
            throw std::runtime_error("mkfifo failed");
        // Node.js also searches NODE_PATH for modules, so the script can load socket.io from
        // outside its own folder. Checking for the package first gives a clear error at once
        // instead of a failed start.
        const std::string modules = (std::filesystem::path(KELDO_NPM_PEERS_DIR) / "node_modules").string();
        if (!std::filesystem::exists(std::filesystem::path(modules) / "socket.io" / "package.json"))
            throw std::runtime_error("npm socket.io is missing in " + modules +
                                     " (scripts/install-deps installs it)");
        process_ = std::make_unique<Service_process>(
            "/usr/bin/node",
            std::vector<std::string>{KELDO_TEST_SOCKETIO_SERVER, std::to_string(port_), fifo_.string(),
                                     options.dump()},
            folder_.path(), std::vector<std::pair<std::string, std::string>>{{"NODE_PATH", modules}}, true);
        // The FIFO opens for writing once the server has opened it for reading.
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        // A non-blocking open for writing fails while the FIFO has no reader, so the loop tries
        // again every 10 ms for up to 20 seconds. A blocking open would hang for good if the
        // server died before it opened its end.
        while ((commands_ = ::open(fifo_.c_str(), O_WRONLY | O_NONBLOCK)) < 0 &&
               std::chrono::steady_clock::now() < deadline)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        // Back to blocking mode, so that a write to a full pipe waits for the server to read
        // rather than failing.
        if (commands_ >= 0)
            ::fcntl(commands_, F_SETFL, ::fcntl(commands_, F_GETFL) & ~O_NONBLOCK);
        if (commands_ < 0 || !wait_for([](const nlohmann::json& r) { return r["kind"] == "listening"; }))
            throw std::runtime_error("the Socket.IO server did not start: " + process_->output());
    }

    ~Socketio_peer()
    {
        // The descriptor is closed here, before the members go; then the process goes ahead of the
        // folder that holds its FIFO.
        if (commands_ >= 0)
            ::close(commands_);
    }

    Socketio_peer(const Socketio_peer&) = delete;
    Socketio_peer& operator=(const Socketio_peer&) = delete;

    int port() const { return port_; }
    std::string url() const { return "http://127.0.0.1:" + std::to_string(port_); }

    // Sends a command and waits until the server has carried it out.
    void command(const nlohmann::json& command)
    {
        // Records before this index are ignored below: with 5 records so far, the search starts at
        // index 5, and a "done" left by an earlier command of the same name does not count.
        const std::size_t before = records().size();
        // dump() without indentation escapes line breaks inside strings, so a command is exactly
        // one line. The command needs a "cmd" key, which is matched against the answer.
        const std::string line = command.dump() + "\n";
        if (::write(commands_, line.data(), line.size()) != static_cast<ssize_t>(line.size()))
            throw std::runtime_error("cannot write to the Socket.IO server");
        wait_for([&](const nlohmann::json& r) { return r["kind"] == "done" && r["cmd"] == command["cmd"]; },
                 std::chrono::seconds(20), before);
    }

    // Event "move" with arguments [1,2] is written as {"args":[1,2],"cmd":"emit","event":"move"}.
    void emit(const std::string& event, const nlohmann::json& arguments)
    {
        command({{"cmd", "emit"}, {"event", event}, {"args", arguments}});
    }

    std::vector<nlohmann::json> records() const
    {
        std::vector<nlohmann::json> lines;
        std::istringstream in(process_->output());
        for (std::string line; std::getline(in, line);)
        {
            // With exceptions off, a line that is not JSON gives a discarded value and is skipped.
            // That covers other text the process prints and an object whose line is still half
            // written; a later call picks the object up once it is complete.
            auto record = nlohmann::json::parse(line, nullptr, false);
            if (!record.is_discarded())
                lines.push_back(std::move(record));
        }
        return lines;
    }

    // The events of one name that the server received, as their argument arrays.
    std::vector<nlohmann::json> events(const std::string& name) const
    {
        std::vector<nlohmann::json> found;
        // "kind" is tested first because [] on a const object needs the key to exist, and "event"
        // is looked up just in records of kind "event". Each JSON record must therefore be an
        // object with a "kind".
        for (const auto& r : records())
            if (r["kind"] == "event" && r["event"] == name)
                found.push_back(r["args"]);
        return found;
    }

    // The names of the events received, in order.
    std::vector<std::string> event_names() const
    {
        std::vector<std::string> names;
        for (const auto& r : records())
            if (r["kind"] == "event")
                names.push_back(r["event"].get<std::string>());
        return names;
    }

    std::size_t count(const std::string& kind) const
    {
        std::size_t n = 0;
        for (const auto& r : records())
            n += r["kind"] == kind ? 1 : 0;
        return n;
    }

    // Whether a record from the first `from` on satisfies the predicate within the limit.
    bool wait_for(const std::function<bool(const nlohmann::json&)>& predicate,
                  std::chrono::milliseconds limit = std::chrono::seconds(20), std::size_t from = 0) const
    {
        const auto deadline = std::chrono::steady_clock::now() + limit;
        for (;;)
        {
            // The output is read afresh in each round, and the predicate may see the same record
            // many times, so it should not count its calls.
            const auto all = records();
            for (std::size_t i = from; i < all.size(); ++i)
                if (predicate(all[i]))
                    return true;
            // The deadline is checked after the search, so even a limit of zero looks at the
            // records once.
            if (std::chrono::steady_clock::now() >= deadline)
                return false;
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
    }

    // n counts from the server's start, not from this call: to wait for one more event after two
    // have come, pass 3. More than n also satisfies it, and n of 0 returns at once.
    bool wait_for_events(const std::string& name, std::size_t n,
                         std::chrono::milliseconds limit = std::chrono::seconds(20)) const
    {
        const auto deadline = std::chrono::steady_clock::now() + limit;
        while (events(name).size() < n)
        {
            if (std::chrono::steady_clock::now() >= deadline)
                return false;
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        return true;
    }

    // Like wait_for_events(), n is a total since the start, here over records of one kind.
    bool wait_for_count(const std::string& kind, std::size_t n,
                        std::chrono::milliseconds limit = std::chrono::seconds(20)) const
    {
        const auto deadline = std::chrono::steady_clock::now() + limit;
        while (count(kind) < n)
        {
            if (std::chrono::steady_clock::now() >= deadline)
                return false;
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        return true;
    }

    // How many events of the name the server has received (also in quiet mode).
    std::size_t received(const std::string& event)
    {
        const std::size_t before = records().size();
        command({{"cmd", "count"}, {"event", event}});
        // The records are read once after command() has returned, so the server must print its
        // "count" record before the "done" one. Without a "count" record the result is 0.
        const auto all = records();
        for (std::size_t i = before; i < all.size(); ++i)
            if (all[i]["kind"] == "count")
                return all[i]["n"].get<std::size_t>();
        return 0;
    }

    pid_t pid() const { return process_->pid(); }

  private:
    // Declared first because fifo_ is initialised from its path, and destroyed last, after the
    // process that runs in it.
    Temporary_folder folder_;
    int port_;
    std::filesystem::path fifo_;
    std::unique_ptr<Service_process> process_;
    int commands_ = -1;
};

} // namespace keldo::test
