// A program of the build (the service, for instance) started as a child
// process in a folder of the test's own, with its standard output and error
// going to one file that the test reads.
#pragma once

#include "support/child_descriptors.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <stdexcept>
#include <string>
#include <system_error>
#include <thread>
#include <utility>
#include <vector>

extern char** environ;

namespace keldo::test
{

// KELDO_TEST_BIN (the build's bin folder) joined with the program's name.
inline std::filesystem::path built_program(const std::string& name)
{
    const char* bin = std::getenv("KELDO_TEST_BIN");
    if (bin == nullptr)
        throw std::runtime_error("KELDO_TEST_BIN is not set");
    return std::filesystem::path(bin) / name;
}

class Service_process
{
  public:
    // Starts the program with the arguments in the working folder; the
    // environment is the test's own with the given variables replaced. With
    // separate_errors, standard error goes to a file of its own and output()
    // holds standard output alone (errors() the rest). With an input file,
    // standard input reads that file (/dev/null: a program without input).
    Service_process(const std::filesystem::path& program, const std::vector<std::string>& arguments,
                    const std::filesystem::path& working_folder,
                    const std::vector<std::pair<std::string, std::string>>& environment = {},
                    bool separate_errors = false,
                    const std::optional<std::filesystem::path>& input = std::nullopt)
        : output_file_(working_folder / "service_output.txt"),
          errors_file_(working_folder / "service_errors.txt")
    {
        std::vector<std::string> argv_texts{program.string()};
        argv_texts.insert(argv_texts.end(), arguments.begin(), arguments.end());
        std::vector<std::string> env_texts;
        for (char** entry = environ; *entry != nullptr; ++entry)
        {
            const std::string text = *entry;
            bool replaced = false;
            for (const auto& [name, value] : environment)
                replaced = replaced || text.rfind(name + "=", 0) == 0;
            if (!replaced)
                env_texts.push_back(text);
        }
        for (const auto& [name, value] : environment)
            env_texts.push_back(name + "=" + value);

        std::vector<char*> argv_pointers;
        for (auto& text : argv_texts)
            argv_pointers.push_back(text.data());
        argv_pointers.push_back(nullptr);
        std::vector<char*> env_pointers;
        for (auto& text : env_texts)
            env_pointers.push_back(text.data());
        env_pointers.push_back(nullptr);
        // Emptied here, so that a wait for output never reads what an
        // earlier run in the same folder wrote before the child has started.
        std::ofstream(output_file_, std::ios::trunc).close();
        // The child is handed its standard input, output and error alone.
        posix_spawn_file_actions_t actions;
        ::posix_spawn_file_actions_init(&actions);
        const int writes = O_WRONLY | O_CREAT | O_TRUNC;
        const std::string output = output_file_.string();
        const std::string errors = errors_file_.string();
        const std::string input_file = input ? input->string() : std::string();
        const std::string folder = working_folder.string();
        bool prepared =
            ::posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, output.c_str(), writes, 0644) == 0;
        if (!input_file.empty())
            prepared = prepared && ::posix_spawn_file_actions_addopen(&actions, STDIN_FILENO,
                                                                      input_file.c_str(), O_RDONLY, 0) == 0;
        prepared =
            prepared &&
            (separate_errors
                 ? ::posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, errors.c_str(), writes, 0644)
                 : ::posix_spawn_file_actions_adddup2(&actions, STDOUT_FILENO, STDERR_FILENO)) == 0;
        prepared = prepared && ::posix_spawn_file_actions_addchdir_np(&actions, folder.c_str()) == 0;
        const std::string program_text = program.string();
        const int spawned = prepared ? spawn_child(pid_, program_text.c_str(), actions, argv_pointers.data(),
                                                   env_pointers.data())
                                     : ENOMEM;
        ::posix_spawn_file_actions_destroy(&actions);
        if (spawned != 0)
            throw std::runtime_error("cannot start " + program_text + ": " + std::strerror(spawned));
    }

    // A child still running is killed.
    ~Service_process()
    {
        if (!status_)
        {
            ::kill(pid_, SIGKILL);
            int ignored = 0;
            ::waitpid(pid_, &ignored, 0);
        }
    }
    Service_process(const Service_process&) = delete;
    Service_process& operator=(const Service_process&) = delete;

    std::string output() const
    {
        std::ifstream in(output_file_);
        std::ostringstream text;
        text << in.rdbuf();
        return text.str();
    }

    // Standard error, when it went to a file of its own.
    std::string errors() const
    {
        std::ifstream in(errors_file_);
        std::ostringstream text;
        text << in.rdbuf();
        return text.str();
    }

    bool wait_for_output(const std::string& text,
                         std::chrono::milliseconds limit = std::chrono::seconds(20)) const
    {
        const auto deadline = std::chrono::steady_clock::now() + limit;
        while (output().find(text) == std::string::npos)
        {
            if (std::chrono::steady_clock::now() >= deadline)
                return false;
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        return true;
    }

    void send(int signal_number) const { ::kill(pid_, signal_number); }
    pid_t pid() const { return pid_; }

    // SIGSTOP, returning once every thread of the child has stopped (a
    // signal alone may leave a thread running for a moment); false when
    // the child did not stop.
    bool stop()
    {
        ::kill(pid_, SIGSTOP);
        int status = 0;
        return ::waitpid(pid_, &status, WUNTRACED) == pid_ && WIFSTOPPED(status);
    }

    // Whether the child has not ended (a child that ended is reaped here).
    bool running()
    {
        int status = 0;
        if (!status_ && ::waitpid(pid_, &status, WNOHANG) == pid_)
            status_ = status;
        return !status_;
    }

    // The exit code, or -1 when the child ended by a signal or did not end
    // within the limit. The default is above the 30 s that a service's exit
    // may wait for a device-discovery sweep to end.
    int wait_for_exit(std::chrono::milliseconds limit = std::chrono::seconds(60))
    {
        const auto deadline = std::chrono::steady_clock::now() + limit;
        while (!status_)
        {
            int status = 0;
            const pid_t ended = ::waitpid(pid_, &status, WNOHANG);
            if (ended == pid_)
                status_ = status;
            else if (std::chrono::steady_clock::now() >= deadline)
                return -1;
            else
                std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        return WIFEXITED(*status_) ? WEXITSTATUS(*status_) : -1;
    }

    // How the child ended: "exit status N" or "signal N"; empty while it runs.
    std::string ending()
    {
        if (running())
            return std::string();
        return WIFEXITED(*status_) ? "exit status " + std::to_string(WEXITSTATUS(*status_))
                                   : "signal " + std::to_string(WTERMSIG(*status_));
    }

  private:
    std::filesystem::path output_file_;
    std::filesystem::path errors_file_;
    pid_t pid_ = -1;
    std::optional<int> status_;
};

} // namespace keldo::test
