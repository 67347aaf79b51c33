// The client allow-list of a CURVE server socket: the public keys of the
// clients it admits, read from a folder of key files, and the ZeroMQ
// authentication (ZAP) handler that admits only them. Without an allow-list
// a CURVE server admits every client that knows its public key.
#pragma once

#include <zmq.hpp>

#include <atomic>
#include <filesystem>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <thread>

namespace keldo::ext::zmq
{

// The 40-character keys of the regular files in the folder, each file holding
// exactly one Z85 public key and nothing else (the form of curve.pub). A file
// of another form is skipped with a Warning naming it; it admits nobody.
// Throws keldo::util::Filesystem_exception when the folder cannot be listed.
std::set<std::string> read_curve_client_keys(const std::filesystem::path& folder);

// Answers the ZAP requests of one context on a thread of its own: with an
// allow-list, CURVE clients whose public key is listed, or belongs to a
// client of this process (is_internal_client_key), are admitted, and every
// other CURVE client is refused and the refusal logged at Warning with the
// peer's address, at most once per address every ten seconds; without one,
// every CURVE client is admitted (CURVE has checked that it knows the
// server's key). Other mechanisms (NULL) are left to the socket.
class Zap_handler
{
  public:
    // Binds the handler's socket in the context; do so before the server
    // socket of that context is bound. A bind failure throws zmq::error_t.
    Zap_handler(::zmq::context_t& context, std::optional<std::set<std::string>> client_keys);
    // Stops the thread and closes the socket, before the context ends.
    ~Zap_handler();
    Zap_handler(const Zap_handler&) = delete;
    Zap_handler& operator=(const Zap_handler&) = delete;

    const ::zmq::context_t& context() const { return *context_; }

  private:
    void serve();
    void answer(std::vector<::zmq::message_t>& request);

    ::zmq::context_t* context_;
    ::zmq::socket_t socket_;
    std::optional<std::set<std::string>> client_keys_;
    std::atomic<bool> running_{true};
    std::thread thread_;
};

} // namespace keldo::ext::zmq
