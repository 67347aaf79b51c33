/*
 * Finds, vets and creates the per-user folder that holds camera configuration snapshots, and
 * supplies the message prefix and device class table. Both folder entry points go through
 * open_checked_directory, which yields a descriptor only for a real directory owned by the
 * effective user and throws otherwise. File paths are built by plain joining, so a serial number
 * has to pass is_plain_serial_number before it is used as a name.
 */
#include "keldo/ext/galaxy/galaxy_common.h"

#include "keldo/log/logger.h"
#include "keldo/message_text.h"

#include <boost/filesystem/operations.hpp>
#include <boost/system/error_code.hpp>

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace keldo::ext::galaxy
{

namespace fs = boost::filesystem;

std::string galaxy_sdk_message(const std::string& text)
{
    return log::join_with_colon("Daheng Imaging's Galaxy SDK wrapper", text).str();
}

const Enum_info& galaxy_device_class_info()
{
    // The lambda runs once, on the first call, and the language makes that initialisation
    // thread-safe; the returned reference stays valid until static objects are destroyed.
    static const Enum_info info = []
    {
        Enum_info table;
        table.add(0, "GX_DEVICE_CLASS_UNKNOWN", "Unknown", "Unknown device type.");
        table.add(1, "GX_DEVICE_CLASS_USB2", "USB 2.0 Vision", "USB 2.0 Vision device.");
        table.add(2, "GX_DEVICE_CLASS_GEV", "GigE Vision", "GigE Vision (ethernet) device.");
        table.add(3, "GX_DEVICE_CLASS_U3V", "USB 3.0 Vision", "USB 3.0 Vision device.");
        return table;
    }();
    return info;
}

fs::path galaxy_configuration_directory()
{
    return fs::temp_directory_path() / "keldo_cmp_plg_video_galaxy_Galaxy_grabber";
}

fs::path galaxy_configuration_file(const std::string& serial_number)
{
    return galaxy_configuration_directory() / (serial_number + ".config");
}

bool is_plain_serial_number(const std::string& serial_number)
{
    if (serial_number.empty() || serial_number == "." || serial_number == "..")
        return false;
    for (const char c : serial_number)
    {
        // Where char is signed, bytes from 0x80 up are negative and would count as below 0x20; the
        // cast keeps UTF-8 text such as "é" (0xC3 0xA9) acceptable.
        const auto u = static_cast<unsigned char>(c);
        if (c == '/' || c == '\\' || u < 0x20 || u == 0x7f)
            return false;
    }
    return true;
}

namespace
{

[[noreturn]] void refuse(const fs::path& directory, const std::string& why, int error)
{
    throw fs::filesystem_error("Refusing configuration directory: " + why, directory,
                               boost::system::error_code(error, boost::system::system_category()));
}

} // namespace

namespace
{

// Opens the folder itself (never a link's target) and checks that it is a
// folder of this user; returns its descriptor.
int open_checked_directory(const fs::path& directory)
{
    struct stat st
    {
    };
    // lstat describes the link itself where stat would describe its target, so a link can be
    // refused under its own name.
    if (::lstat(directory.c_str(), &st) != 0)
        refuse(directory, "it cannot be read", errno);
    if (S_ISLNK(st.st_mode))
        refuse(directory, "it is a symbolic link", ELOOP);
    // The path may change after lstat, so the open refuses links and non-directories again; from
    // here on the checks use the descriptor, which stays bound to one folder.
    const int fd = ::open(directory.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0)
        refuse(directory, errno == ELOOP ? "it is a symbolic link" : "it is not a directory", errno);
    if (::fstat(fd, &st) != 0 || !S_ISDIR(st.st_mode))
    {
        ::close(fd);
        refuse(directory, "it is not a directory", ENOTDIR);
    }
    // The effective user id counts, since that is the identity under which files are created.
    if (st.st_uid != ::geteuid())
    {
        ::close(fd);
        refuse(directory, "it belongs to another user", EPERM);
    }
    return fd;
}

} // namespace

void check_configuration_directory(const fs::path& directory)
{
    ::close(open_checked_directory(directory));
}

void prepare_configuration_directory(const std::string& log_prefix)
{
    const fs::path directory = galaxy_configuration_directory();
    fs::create_directories(directory.parent_path());
    // Only the last folder is made with mkdir, so it is owner-only from its creation. EEXIST is no
    // failure here: whatever already has that name is judged by the next call.
    if (::mkdir(directory.c_str(), S_IRWXU) != 0 && errno != EEXIST)
        throw fs::filesystem_error("Unable to create configuration directory", directory,
                                   boost::system::error_code(errno, boost::system::system_category()));
    const int fd = open_checked_directory(directory);
    // A folder left by an earlier run keeps its contents, but only its owner
    // may reach them.
    const int chmod_result = ::fchmod(fd, S_IRWXU);
    // close may overwrite errno, so the fchmod error is saved before it.
    const int chmod_error = errno;
    ::close(fd);
    if (chmod_result != 0)
        throw fs::filesystem_error("Unable to restrict configuration directory", directory,
                                   boost::system::error_code(chmod_error, boost::system::system_category()));
    KELDO_LOG(Debug,
              log::join_with_colon(
                  log_prefix,
                  format("Exporting configuration files to directory '%s'.", directory.string()).str()));
}

} // namespace keldo::ext::galaxy
