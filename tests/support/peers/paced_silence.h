// Silence for ALSA written into a FIFO at the real rate, for a test's ALSA
// configuration whose default PCM reads it through the file plugin (see
// write_paced_silence_asoundrc): the null device alone delivers samples as
// fast as they are read, far ahead of a video clock.
#pragma once

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <thread>
#include <vector>

namespace keldo::test
{

// 96000 Hz, 2 channels of 32-bit floats.
class Paced_silence
{
  public:
    explicit Paced_silence(std::filesystem::path fifo) : fifo_(std::move(fifo))
    {
        ::mkfifo(fifo_.c_str(), 0600);
        std::signal(SIGPIPE, SIG_IGN);
        thread_ = std::thread([this] { run(); });
    }
    ~Paced_silence()
    {
        stop_ = true;
        thread_.join();
    }
    Paced_silence(const Paced_silence&) = delete;
    Paced_silence& operator=(const Paced_silence&) = delete;

  private:
    void run()
    {
        int fd = -1;
        while (!stop_ && (fd = ::open(fifo_.c_str(), O_WRONLY | O_NONBLOCK)) < 0)
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        const std::vector<char> chunk(7680); // 10 ms
        auto next = std::chrono::steady_clock::now();
        std::size_t pending = 0;
        while (!stop_)
        {
            if (pending == 0)
            {
                pending = chunk.size();
                next += std::chrono::milliseconds(10);
                std::this_thread::sleep_until(next);
            }
            const auto written = ::write(fd, chunk.data(), pending);
            if (written > 0)
                pending -= static_cast<std::size_t>(written);
            else if (errno == EAGAIN)
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
            else
                break;
        }
        if (fd >= 0)
            ::close(fd);
    }

    std::filesystem::path fifo_;
    std::atomic<bool> stop_{false};
    std::thread thread_;
};

// An ALSA configuration (.asoundrc of the home folder) whose default PCM is
// the null device behind the file plugin, reading its input from the FIFO.
inline void write_paced_silence_asoundrc(const std::filesystem::path& home, const std::filesystem::path& fifo)
{
    std::ofstream(home / ".asoundrc")
        << "pcm.!default {\n  type file\n  slave.pcm \"null\"\n  file \"/dev/null\"\n"
           "  infile \""
        << fifo.string() << "\"\n  format \"raw\"\n}\n";
}

} // namespace keldo::test
