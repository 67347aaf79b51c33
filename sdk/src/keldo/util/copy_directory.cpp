#include "keldo/util/copy_directory.h"

#include "keldo/exception.h"
#include "keldo/util/folder_identity.h"
#include "keldo/util/path_containment.h"

#include <set>
#include <system_error>

namespace keldo::util
{
namespace fs = std::filesystem;

namespace
{

[[noreturn]] void fail(const char* operation, const fs::path& path, std::errc error)
{
    throw fs::filesystem_error(operation, path, std::make_error_code(error));
}

// Copies the entries of one source folder into target, folders before their
// entries. A folder already visited (a bind mount or other loop back into the
// walk, or the destination itself) is created but not entered again.
void copy_entries(const fs::path& folder, const fs::path& target, std::set<Folder_identity>& visited)
{
    for (const fs::directory_entry& entry : fs::directory_iterator(folder))
    {
        const fs::path to = target / entry.path().filename();
        const fs::file_status status = entry.symlink_status();
        if (fs::is_symlink(status))
        {
            fs::copy_symlink(entry.path(), to);
        }
        else if (fs::is_directory(status))
        {
            // Taking the source folder's attributes; an existing target fails.
            if (!fs::create_directory(to, entry.path()))
                fail("cannot create directory", to, std::errc::file_exists);
            if (visited.insert(folder_identity(entry.path())).second)
                copy_entries(entry.path(), to, visited);
        }
        else if (fs::is_regular_file(status))
        {
            fs::copy_file(entry.path(), to, fs::copy_options::none);
        }
        else
        {
            fail("cannot copy entry", entry.path(), std::errc::operation_not_supported);
        }
    }
}

} // namespace

void copy_directory(const fs::path& source, const fs::path& destination, bool fail_if_exists)
{
    std::error_code ec;
    if (!fs::is_directory(source, ec))
        throw Filesystem_exception(
            format("Source directory \"%s\" does not exist or is not a directory.", source.string()));

    // Copying a folder onto itself or into its own subtree would walk into
    // its own copies without end.
    const auto source_resolved = resolve_path(source);
    const auto destination_resolved = resolve_path(destination);
    if (source_resolved && destination_resolved && is_within(*destination_resolved, *source_resolved))
        throw Filesystem_exception(format("Destination directory \"%s\" lies inside source directory \"%s\".",
                                          destination.string(), source.string()));

    if (!fs::exists(destination))
    {
        if (!fs::create_directory(destination))
            throw Filesystem_exception(
                format("Cannot create destination directory \"%s\".", destination.string()));
    }
    else if (fail_if_exists)
    {
        throw Filesystem_exception(
            format("Destination directory \"%s\" already exists.", destination.string()));
    }

    std::set<Folder_identity> visited{folder_identity(source)};
    if (fs::is_directory(destination, ec))
        visited.insert(folder_identity(destination));
    copy_entries(source, destination, visited);
}

bool copy_directory_contents(const fs::path& source, const fs::path& destination, bool fail_if_exists)
{
    copy_directory(source, destination, fail_if_exists);
    return true;
}

} // namespace keldo::util
