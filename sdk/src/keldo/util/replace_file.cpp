#include "keldo/util/replace_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

namespace keldo::util
{
namespace
{

bool write_all(int descriptor, std::string_view bytes)
{
    while (!bytes.empty())
    {
        const ssize_t written = ::write(descriptor, bytes.data(), bytes.size());
        if (written < 0)
        {
            if (errno == EINTR)
                continue;
            return false;
        }
        bytes.remove_prefix(static_cast<std::size_t>(written));
    }
    return true;
}

// The rename is only durable once the folder's entry is on disk too.
void sync_folder(const std::filesystem::path& folder)
{
    const int descriptor = ::open(folder.empty() ? "." : folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (descriptor >= 0)
    {
        ::fsync(descriptor);
        ::close(descriptor);
    }
}

Replace_file_failure failure(Replace_file_failure::Step step, const std::string& temporary)
{
    const int error = errno;
    if (!temporary.empty())
        ::unlink(temporary.c_str());
    return {step, error};
}

// The temporary file's name beside the target before mkstemp fills in the
// six characters of the end.
std::string temporary_prefix(const std::filesystem::path& target)
{
    return "." + target.filename().string() + ".";
}
constexpr std::size_t temporary_suffix_length = 6;

// Read from /proc, since umask() can only be read by setting it, which would
// race with files other threads create meanwhile.
mode_t current_umask()
{
    std::ifstream status("/proc/self/status");
    for (std::string line; std::getline(status, line);)
        if (line.rfind("Umask:", 0) == 0)
            return static_cast<mode_t>(std::stoul(line.substr(6), nullptr, 8));
    return 022;
}

} // namespace

std::optional<Replace_file_failure> replace_file(const std::filesystem::path& target, std::string_view bytes,
                                                 Replaced_mode mode)
{
    using Step = Replace_file_failure::Step;
    // mkstemp makes an owner-only file with O_EXCL: never one that someone
    // else placed there, nor through a link.
    const std::string pattern =
        (target.parent_path() / (temporary_prefix(target) + std::string(temporary_suffix_length, 'X')))
            .string();
    std::vector<char> name(pattern.begin(), pattern.end());
    name.push_back('\0');
    const int descriptor = ::mkostemp(name.data(), O_CLOEXEC);
    if (descriptor < 0)
        return failure(Step::Create, std::string());
    const std::string temporary = name.data();

    struct stat existing = {};
    if (mode != Replaced_mode::Owner_only && ::stat(target.c_str(), &existing) == 0 &&
        S_ISREG(existing.st_mode))
        ::fchmod(descriptor, existing.st_mode & 07777);
    else if (mode == Replaced_mode::Keep_existing_or_umask)
        ::fchmod(descriptor, 0666 & ~current_umask());

    // A file whose data did not reach the disk must not replace the old one.
    if (!write_all(descriptor, bytes) || ::fsync(descriptor) != 0)
    {
        const auto result = failure(Step::Write, std::string());
        ::close(descriptor);
        ::unlink(temporary.c_str());
        return result;
    }
    if (::close(descriptor) != 0)
        return failure(Step::Write, temporary);
    if (::rename(temporary.c_str(), target.c_str()) != 0)
        return failure(Step::Replace, temporary);
    sync_folder(target.parent_path());
    return std::nullopt;
}

std::size_t remove_replacement_leftovers(const std::filesystem::path& target)
{
    namespace fs = std::filesystem;
    const std::string prefix = temporary_prefix(target);
    const fs::path folder = target.parent_path().empty() ? fs::path(".") : target.parent_path();
    std::size_t removed = 0;
    std::error_code error;
    for (fs::directory_iterator entry(folder, error), end; !error && entry != end; entry.increment(error))
    {
        const std::string name = entry->path().filename().string();
        if (name.size() != prefix.size() + temporary_suffix_length ||
            name.compare(0, prefix.size(), prefix) != 0)
            continue;
        std::error_code ignored;
        // Never through a link: only the leftover itself goes.
        if (entry->symlink_status(ignored).type() == fs::file_type::regular &&
            fs::remove(entry->path(), ignored))
            ++removed;
    }
    return removed;
}

} // namespace keldo::util
