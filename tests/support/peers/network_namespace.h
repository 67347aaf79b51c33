// A network namespace of the test's own, for multicast and broadcast tests:
// no datagram sent inside leaves the machine. Made with "ip netns add", its
// loopback up with multicast on (and the multicast range routed to it), and
// removed when the object goes; namespaces left by a test process that died
// are removed by the next one. Needs root, as CI has; available() tells.
#pragma once

#include "support/command_output.h"

#include <fcntl.h>
#include <sched.h>
#include <signal.h>
#include <sys/types.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <string>
#include <vector>

namespace keldo::test
{

class Network_namespace
{
  public:
    Network_namespace()
    {
        remove_abandoned();
        static std::atomic<int> counter{0};
        name_ = prefix() + std::to_string(::getpid()) + "-" + std::to_string(counter++);
        if (!succeeds("ip netns add " + name_))
        {
            error_ = "ip netns add failed (root and iproute2 are needed)";
            return;
        }
        created_ = true;
        if (!succeeds("ip -n " + name_ + " link set lo up multicast on") ||
            !succeeds("ip -n " + name_ + " route add 224.0.0.0/4 dev lo"))
            error_ = "the loopback of the namespace could not be set up";
    }

    ~Network_namespace()
    {
        if (created_)
            succeeds("ip netns delete " + name_);
    }

    Network_namespace(const Network_namespace&) = delete;
    Network_namespace& operator=(const Network_namespace&) = delete;

    // Whether the namespace exists with its loopback set up; else error() says why.
    bool available() const { return created_ && error_.empty(); }
    const std::string& error() const { return error_; }
    const std::string& name() const { return name_; }

    // The shell command run inside the namespace.
    std::string inside(const std::string& command) const { return "ip netns exec " + name_ + " " + command; }

    // Runs the shell command inside; its exit status.
    int run(const std::string& command) const { return status_of(inside(command)); }

    // The lines that the shell command inside writes to its standard output.
    std::vector<std::string> output_lines(const std::string& command) const
    {
        return command_output_lines(inside(command));
    }

    // The program and arguments that run a program inside, for Service_process:
    // "ip netns exec" replaces itself by the program, so its process is the program's.
    std::vector<std::string> arguments_inside(const std::string& program,
                                              const std::vector<std::string>& arguments) const
    {
        std::vector<std::string> all{"netns", "exec", name_, program};
        all.insert(all.end(), arguments.begin(), arguments.end());
        return all;
    }
    static std::string ip_program() { return "/usr/sbin/ip"; }

    // Adds a veth pair with the address (for example "10.203.0.1/24") on its
    // first end, both ends up: an interface that is not loopback, for peers
    // that leave loopback out (ICE host candidates).
    bool add_veth(const std::string& address) const
    {
        const std::string a = "kv" + std::to_string(::getpid() % 100000) + "a";
        const std::string b = "kv" + std::to_string(::getpid() % 100000) + "b";
        return succeeds("ip -n " + name_ + " link add " + a + " type veth peer name " + b) &&
               succeeds("ip -n " + name_ + " addr add " + address + " dev " + a) &&
               succeeds("ip -n " + name_ + " link set " + a + " up") &&
               succeeds("ip -n " + name_ + " link set " + b + " up");
    }

    // Moves the calling thread into the namespace: the threads and processes
    // it starts afterwards live there too. False when that is not possible.
    bool enter() const
    {
        const int fd = ::open(("/run/netns/" + name_).c_str(), O_RDONLY | O_CLOEXEC);
        if (fd < 0)
            return false;
        const bool entered = ::setns(fd, CLONE_NEWNET) == 0;
        ::close(fd);
        return entered;
    }

  private:
    static std::string prefix() { return "keldo-test-"; }

    static int status_of(const std::string& command)
    {
        const int status = std::system((command + " >/dev/null 2>&1").c_str());
        return status == -1 || !WIFEXITED(status) ? -1 : WEXITSTATUS(status);
    }
    static bool succeeds(const std::string& command) { return status_of(command) == 0; }

    // Namespaces of this fixture whose process has ended.
    static void remove_abandoned()
    {
        for (const auto& line : command_output_lines("ip netns list 2>/dev/null"))
        {
            const std::string name = line.substr(0, line.find(' '));
            if (name.rfind(prefix(), 0) != 0)
                continue;
            const auto pid = std::atol(name.substr(prefix().size()).c_str());
            if (pid > 0 && ::kill(static_cast<pid_t>(pid), 0) != 0 && errno == ESRCH)
                succeeds("ip netns delete " + name);
        }
    }

    std::string name_;
    std::string error_;
    bool created_ = false;
};

} // namespace keldo::test
