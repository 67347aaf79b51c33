#include "keldo/util/private_folder.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <map>
#include <mutex>
#include <system_error>
#include <vector>

namespace keldo::util
{
namespace
{

// A folder of this user's that only this user may open: lstat, so that a
// link at the name is never taken for the folder it points to.
bool is_private_folder(const std::filesystem::path& folder)
{
    struct stat status
    {
    };
    return ::lstat(folder.c_str(), &status) == 0 && S_ISDIR(status.st_mode) && status.st_uid == ::geteuid() &&
           (status.st_mode & 077) == 0;
}

std::filesystem::path made_folder_of_this_process(const std::filesystem::path& temporary,
                                                  const std::string& name)
{
    static std::mutex mutex;
    // One per temporary folder, so that every caller in the process meets in it.
    static std::map<std::filesystem::path, std::filesystem::path> made;
    const std::lock_guard<std::mutex> lock(mutex);
    const auto found = made.find(temporary);
    if (found != made.end() && is_private_folder(found->second))
        return found->second;
    std::string pattern = (temporary / (name + "-XXXXXX")).string();
    std::vector<char> text(pattern.begin(), pattern.end());
    text.push_back('\0');
    // mkdtemp makes a new folder of mode 0700 under a name no one held.
    if (::mkdtemp(text.data()) == nullptr)
        throw std::filesystem::filesystem_error("cannot make a private temporary folder", temporary,
                                                std::error_code(errno, std::generic_category()));
    return made[temporary] = std::filesystem::path(text.data());
}

std::string private_folder_stem()
{
    return "keldo-" + std::to_string(::geteuid());
}

} // namespace

std::filesystem::path private_temporary_folder_name()
{
    std::error_code error;
    const auto temporary = std::filesystem::temp_directory_path(error);
    return error ? std::filesystem::path() : temporary / private_folder_stem();
}

std::filesystem::path private_temporary_folder()
{
    const auto temporary = std::filesystem::temp_directory_path();
    const std::string name = private_folder_stem();
    const auto folder = temporary / name;
    if (::mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST)
        throw std::filesystem::filesystem_error("cannot make a private temporary folder", folder,
                                                std::error_code(errno, std::generic_category()));
    if (is_private_folder(folder))
        return folder;
    return made_folder_of_this_process(temporary, name);
}

std::optional<std::string> link_refusal(const std::filesystem::path& file)
{
    struct stat status
    {
    };
    if (::lstat(file.c_str(), &status) == 0 && S_ISLNK(status.st_mode))
        return "'" + file.string() + "' is a symbolic link; nothing is written through it";
    return std::nullopt;
}

} // namespace keldo::util
