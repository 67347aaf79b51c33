// A socat pseudo-terminal pair with both ends linked into a folder, and the
// raw end of a test: written and read as plain bytes with a time limit.
#pragma once

#include "support/child_descriptors.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

extern char** environ;

namespace keldo::test
{

class Pty_pair
{
  public:
    explicit Pty_pair(const std::filesystem::path& folder) : a_(folder / "pty_a"), b_(folder / "pty_b")
    {
        const std::string left = "pty,raw,echo=0,link=" + a_.string();
        const std::string right = "pty,raw,echo=0,link=" + b_.string();
        const char* argv[] = {"socat", left.c_str(), right.c_str(), nullptr};
        posix_spawn_file_actions_t actions;
        ::posix_spawn_file_actions_init(&actions);
        if (spawn_child(pid_, "socat", actions, const_cast<char* const*>(argv), environ, true) != 0)
            pid_ = 0;
        ::posix_spawn_file_actions_destroy(&actions);
        for (int i = 0; i < 1000 && !(std::filesystem::exists(a_) && std::filesystem::exists(b_)); ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    ~Pty_pair()
    {
        if (pid_ <= 0)
            return;
        // socat may hang on its way out while a pty end still holds data;
        // after two seconds it is killed.
        ::kill(pid_, SIGTERM);
        for (int i = 0; i < 200; ++i)
        {
            if (::waitpid(pid_, nullptr, WNOHANG) == pid_)
                return;
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        ::kill(pid_, SIGKILL);
        ::waitpid(pid_, nullptr, 0);
    }
    Pty_pair(const Pty_pair&) = delete;
    Pty_pair& operator=(const Pty_pair&) = delete;

    std::string a() const { return a_.string(); }
    std::string b() const { return b_.string(); }

  private:
    std::filesystem::path a_, b_;
    pid_t pid_ = -1;
};

class Pty_end
{
  public:
    // The end is put in raw mode here: socat links the pseudo-terminal
    // before it applies its own raw mode, so a write right after the link
    // appears could otherwise still have its line feeds turned into CR LF.
    explicit Pty_end(const std::string& path) : fd_(::open(path.c_str(), O_RDWR | O_NOCTTY))
    {
        if (fd_ < 0)
            throw std::runtime_error("cannot open " + path);
        termios settings{};
        if (::tcgetattr(fd_, &settings) != 0)
        {
            ::close(fd_);
            throw std::runtime_error("cannot read the settings of " + path);
        }
        ::cfmakeraw(&settings);
        if (::tcsetattr(fd_, TCSANOW, &settings) != 0)
        {
            ::close(fd_);
            throw std::runtime_error("cannot make " + path + " raw");
        }
    }
    ~Pty_end() { ::close(fd_); }
    Pty_end(const Pty_end&) = delete;
    Pty_end& operator=(const Pty_end&) = delete;

    void write(const std::vector<std::uint8_t>& bytes) const
    {
        std::size_t done = 0;
        while (done < bytes.size())
        {
            const auto n = ::write(fd_, bytes.data() + done, bytes.size() - done);
            if (n <= 0)
                throw std::runtime_error("write to the pseudo-terminal failed");
            done += static_cast<std::size_t>(n);
        }
    }

    // What arrives until count bytes are there or the limit has passed.
    std::vector<std::uint8_t> read(std::size_t count,
                                   std::chrono::milliseconds limit = std::chrono::seconds(10)) const
    {
        std::vector<std::uint8_t> bytes;
        const auto deadline = std::chrono::steady_clock::now() + limit;
        while (bytes.size() < count)
        {
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                deadline - std::chrono::steady_clock::now());
            if (left.count() <= 0)
                break;
            pollfd p{fd_, POLLIN, 0};
            if (::poll(&p, 1, static_cast<int>(left.count())) <= 0)
                break;
            std::uint8_t buffer[4096];
            const auto n = ::read(fd_, buffer, sizeof(buffer));
            if (n <= 0)
                break;
            bytes.insert(bytes.end(), buffer, buffer + n);
        }
        return bytes;
    }

  private:
    int fd_;
};

// "7e 00 10" and the like.
inline std::vector<std::uint8_t> hex_bytes(const std::string& text)
{
    std::vector<std::uint8_t> bytes;
    for (std::size_t i = 0; i < text.size();)
    {
        if (text[i] == ' ')
        {
            ++i;
            continue;
        }
        bytes.push_back(static_cast<std::uint8_t>(std::stoul(text.substr(i, 2), nullptr, 16)));
        i += 2;
    }
    return bytes;
}

} // namespace keldo::test
