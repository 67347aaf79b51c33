/*
 * Picks a model's files by suffix and judges them before the service's own process hands them to
 * Darknet. The checks answer with a text that names the problem, or with none for a pass. The
 * plugin's load_model calls find_model_files, unreadable_file and probe_model, in that order.
 * short_weights_file runs inside the probe instead, because the number of values needed is known
 * only once Darknet has built the network. The functions share no state.
 */
#include "model_check.h"

#include "keldo/util/regular_file.h"

#include <dlfcn.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <sstream>
#include <vector>

extern char** environ;

namespace keldo::cmp::plg::detector::object
{

namespace
{

const char* const probe_name = "keldo_detector_object_probe";
// Must stay equal to the line that the probe's main prints last; probe_model looks for it followed
// by a line feed.
const char* const success_line = "model ok";

// The last line of the text that is not blank; Darknet's own assertion line
// that follows its message is passed over for that message.
std::string last_line(const std::string& text)
{
    std::istringstream in(text);
    std::string last, last_message;
    for (std::string line; std::getline(in, line);)
        if (line.find_first_not_of(" \t\r") != std::string::npos)
        {
            last = line;
            // Leading blanks are cut from a message line. Text with nothing but assertion lines
            // gives the last of them uncut, and blank text gives an empty string.
            if (line.find("Assertion `") == std::string::npos)
                last_message = line.substr(line.find_first_not_of(" \t\r"));
        }
    return last_message.empty() ? last : last_message;
}

bool ends_with(const std::string& text, const std::string& suffix)
{
    return text.size() > suffix.size() &&
           text.compare(text.size() - suffix.size(), suffix.size(), suffix) == 0;
}

} // namespace

Model_files find_model_files(const std::string& directory)
{
    Model_files files;
    std::error_code error;
    // A directory that cannot be opened sets error and gives an empty range, so three empty names
    // come back and load_model reports that the files were not found.
    for (const auto& entry : std::filesystem::directory_iterator(directory, error))
    {
        std::error_code kind_error;
        if (!entry.is_regular_file(kind_error))
            continue;
        const std::string path = entry.path().string();
        if (ends_with(path, ".cfg"))
            files.cfg = path;
        else if (ends_with(path, ".weights"))
            files.weights = path;
        else if (ends_with(path, ".names"))
            files.names = path;
    }
    return files;
}

std::optional<std::string> unreadable_file(const std::filesystem::path& file)
{
    const auto opened = util::open_regular_file(file);
    if (opened.is_open())
        return std::nullopt;
    if (opened.failure()->kind == util::File_read_failure::Kind::Unreadable)
        return "'" + file.string() + "' cannot be read";
    return "'" + file.string() + "' is not a regular file";
}

std::optional<std::string> short_weights_file(const std::filesystem::path& file, std::uint64_t needed)
{
    util::Regular_file_stream in(file, std::ios::binary);
    std::int32_t version[3] = {0, 0, 0};
    if (!in.read(reinterpret_cast<char*>(version), sizeof(version)))
        return "The weights file has no header.";
    // Darknet's header: major, minor and revision, then the images seen, in
    // 8 bytes from version 0.2 on (as Darknet reads it), else in 4.
    const std::int32_t major = version[0], minor = version[1];
    // Version 0.2 gives 0 * 10 + 2 = 2, so 12 + 8 = 20 bytes; version 0.1 gives 1, so 12 + 4 = 16.
    const std::uint64_t header =
        sizeof(version) + ((major * 10 + minor) >= 2 && major < 1000 && minor < 1000 ? 8 : 4);
    std::error_code error;
    const std::uint64_t size = std::filesystem::file_size(file, error);
    if (error)
        return "The weights file's size cannot be read.";
    // The comparison keeps the unsigned subtraction from wrapping on a file shorter than its
    // header. A version 0.2 file of 420 bytes holds (420 - 20) / 4 = 100 values; a trailing part
    // of a value is not counted.
    const std::uint64_t values = size > header ? (size - header) / 4 : 0;
    if (values >= needed)
        return std::nullopt;
    return "The weights file holds " + std::to_string(values) + " values; the network needs " +
           std::to_string(needed) + ".";
}

std::filesystem::path probe_program()
{
    // The address of this very function leads to the library that contains it, wherever that is
    // installed. Without an answer the bare name is returned, which posix_spawn takes relative to
    // the working directory, as it does not search PATH.
    Dl_info info{};
    if (::dladdr(reinterpret_cast<const void*>(&probe_program), &info) == 0 || !info.dli_fname)
        return probe_name;
    return std::filesystem::path(info.dli_fname).parent_path() / probe_name;
}

std::optional<std::string> probe_model(const std::filesystem::path& program, const std::string& cfg,
                                       const std::string& weights, std::chrono::seconds limit)
{
    int pipe_ends[2];
    // Close-on-exec keeps both ends out of other programs started meanwhile; a stray copy of the
    // write end would hold back the end of file. The dup2 actions below make copies without that
    // flag, so the probe keeps just its standard output and error.
    if (::pipe2(pipe_ends, O_CLOEXEC) != 0)
        return std::string("cannot make a pipe: ") + std::strerror(errno);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, pipe_ends[1], STDOUT_FILENO);
    posix_spawn_file_actions_adddup2(&actions, pipe_ends[1], STDERR_FILENO);
    posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    const std::string program_text = program.string();
    // The pointers refer to the strings' own storage, so program_text, cfg and weights must
    // outlive the posix_spawn call.
    std::vector<char*> arguments = {const_cast<char*>(program_text.c_str()), const_cast<char*>(cfg.c_str()),
                                    const_cast<char*>(weights.c_str()), nullptr};
    pid_t child = 0;
    const int spawned =
        ::posix_spawn(&child, program_text.c_str(), &actions, nullptr, arguments.data(), environ);
    // The parent's write end must be closed before the loop reads, or the end of file would not
    // come when the probe exits and each run would last until the deadline.
    posix_spawn_file_actions_destroy(&actions);
    ::close(pipe_ends[1]);
    // posix_spawn returns its error number, so the text is made from that value and not from
    // errno.
    if (spawned != 0)
    {
        ::close(pipe_ends[0]);
        return "cannot start the model probe '" + program_text + "': " + std::strerror(spawned);
    }

    std::string output;
    bool timed_out = false;
    const auto deadline = std::chrono::steady_clock::now() + limit;
    for (;;)
    {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            deadline - std::chrono::steady_clock::now());
        // Tested before each poll, so a probe that prints without pause is ended on time too.
        if (left.count() <= 0)
        {
            timed_out = true;
            break;
        }
        pollfd entry{pipe_ends[0], POLLIN, 0};
        const int ready = ::poll(&entry, 1, static_cast<int>(std::min<long long>(left.count(), 1000)));
        if (ready < 0 && errno == EINTR)
            continue;
        // A poll that ran out of its slice of at most one second goes back to the deadline test.
        if (ready <= 0)
            continue;
        char buffer[4096];
        const ssize_t got = ::read(pipe_ends[0], buffer, sizeof(buffer));
        if (got < 0 && errno == EINTR)
            continue;
        if (got <= 0)
            break;
        // Darknet prints a table per layer; the end is what matters.
        output.append(buffer, static_cast<std::size_t>(got));
        // Past 1 MiB only the last 64 KiB stay, which bounds the memory and still keeps the
        // success line or the final message.
        if (output.size() > 1 << 20)
            output.erase(0, output.size() - (1 << 16));
    }
    ::close(pipe_ends[0]);
    if (timed_out)
        ::kill(child, SIGKILL);
    // The child is waited for on both ways out of the loop, so a killed probe does not stay behind
    // as a zombie.
    int status = 0;
    while (::waitpid(child, &status, 0) < 0 && errno == EINTR)
    {
    }
    if (timed_out)
        return "the model probe did not finish within " + std::to_string(limit.count()) + " s";
    // Darknet goes on past a layer type it does not know; such a model is
    // refused even when the pass ran.
    const bool unknown_layer = output.find("Type not recognized") != std::string::npos;
    const bool succeeded = WIFEXITED(status) && WEXITSTATUS(status) == 0 &&
                           output.find(std::string(success_line) + "\n") != std::string::npos &&
                           !unknown_layer;
    if (succeeded)
        return std::nullopt;
    std::string reason;
    if (unknown_layer)
    {
        const auto at = output.find("Type not recognized");
        // Without a line feed after the match the length is huge, and substr cuts it at the end of
        // the text.
        reason = output.substr(at, output.find('\n', at) - at);
    }
    else
        reason = last_line(output);
    if (WIFSIGNALED(status))
        reason += (reason.empty() ? "" : " ") + std::string("(ended by signal ") +
                  std::to_string(WTERMSIG(status)) + ")";
    else if (WIFEXITED(status))
        reason += (reason.empty() ? "" : " ") + std::string("(exit status ") +
                  std::to_string(WEXITSTATUS(status)) + ")";
    return reason;
}

} // namespace keldo::cmp::plg::detector::object
