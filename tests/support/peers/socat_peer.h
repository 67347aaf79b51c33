// socat as the independent network peer of a test: a client that keeps what
// a TCP server or a UDP sender gives it, and one-shot senders.
#pragma once

#include "support/service/service_process.h"
#include "support/temporary_folder.h"

#include <cstdlib>
#include <memory>
#include <string>

namespace keldo::test
{

// socat with the two addresses, its standard output kept in a folder of its own.
class Socat_peer
{
  public:
    Socat_peer(const std::string& from, const std::string& to)
        : process_(std::make_unique<Service_process>(
              "/usr/bin/socat", std::vector<std::string>{"-u", from, to}, folder_.path()))
    {
    }

    // A TCP client of 127.0.0.1:port that keeps what it receives.
    static std::unique_ptr<Socat_peer> tcp_reader(int port)
    {
        return std::make_unique<Socat_peer>("TCP:127.0.0.1:" + std::to_string(port), "STDOUT");
    }
    // A UDP receiver on 127.0.0.1:port that keeps every datagram.
    static std::unique_ptr<Socat_peer> udp_reader(int port)
    {
        return std::make_unique<Socat_peer>("UDP-RECV:" + std::to_string(port) + ",bind=127.0.0.1", "STDOUT");
    }

    std::string received() const { return process_->output(); }
    bool wait_for(const std::string& text) const { return process_->wait_for_output(text); }

  private:
    Temporary_folder folder_;
    std::unique_ptr<Service_process> process_;
};

// Sends the bytes that the shell's printf makes of the format (one write) to
// the socat address; the exit status.
inline int socat_send(const std::string& printf_format, const std::string& address)
{
    return std::system(("printf '" + printf_format + "' | /usr/bin/socat -u - " + address).c_str());
}

} // namespace keldo::test
