/*
 * Answers requests for directory contents with the entries of one folder or with the mount points.
 * The node's handle turns the request into an optional folder through requested_folder, then
 * list_directory writes straight into the response message. Failures while listing do not stop the
 * reply: the client gets what was gathered and the reason goes to failures_.
 */
#include "keldo/lyr/msg/system_v2/file_system_manager_node.h"

#include "keldo/pb/controlmessages/control_message.h"
#include "keldo/util/app/application_info.h"

#include <mntent.h>

#include <set>
#include <sstream>

namespace keldo::lyr::msg::system_v2
{

namespace fs = std::filesystem;
namespace v1 = pb::controlmessages::v1;

// A table that cannot be opened gives an empty list, not an error.
std::vector<std::string> mount_points(const std::string& mount_table)
{
    std::vector<std::string> points;
    FILE* table = ::setmntent(mount_table.c_str(), "r");
    if (table == nullptr)
        return points;
    // The set finds repeats while the vector keeps the order: "/", "/mnt", "/" gives "/", "/mnt".
    std::set<std::string> seen;
    mntent entry{};
    char buffer[4096];
    // getmntent_r undoes the table's octal escapes of blanks in the names.
    while (::getmntent_r(table, &entry, buffer, sizeof(buffer)) != nullptr)
    {
        // Copied because the entry's strings lie in buffer, which the next getmntent_r overwrites.
        const std::string point = entry.mnt_dir;
        if (seen.insert(point).second)
            points.push_back(point);
    }
    ::endmntent(table);
    return points;
}

std::optional<fs::path> requested_folder(const v1::ListDirectoryContentsRequestMessage* request)
{
    if (request == nullptr)
        return std::nullopt;
    // A shortcut that is set decides alone. When it cannot be resolved the path is not tried, and
    // the caller falls back to the mount points.
    if (request->has_shortcut())
    {
        const auto info = util::app::Application_info::instance();
        if (!info)
            return std::nullopt;
        switch (request->shortcut())
        {
        case v1::FileSystemEntry::USER_DATA:
            return info->user_data_directory();
        case v1::FileSystemEntry::APPLICATION_DATA:
            return info->data_directory();
        default:
            return std::nullopt;
        }
    }
    // Path is a required field, so a client that wants the drives sends it empty.
    if (request->has_path() && !request->path().empty())
        return fs::u8path(request->path());
    return std::nullopt;
}

void list_directory(const std::optional<fs::path>& folder, v1::ListDirectoryContentsResponseMessage& listing,
                    std::ostream& errors)
{
    if (!folder)
    {
        // The empty path marks the listing as the mount points, not a folder's contents.
        listing.set_path(std::string());
        for (const auto& point : mount_points())
        {
            auto* entry = listing.add_contents();
            entry->set_type(v1::FileSystemEntry::DISK);
            entry->set_name(point);
        }
        return;
    }
    // Set before anything can fail, so that even an empty or broken listing names its folder.
    listing.set_path(folder->u8string());
    try
    {
        // A plain file or a missing path ends here with no contents and no error text.
        if (!fs::is_directory(*folder))
            return;
        // Opening the folder or stepping through it may throw, which ends the listing in the catch
        // below.
        for (const auto& item : fs::directory_iterator(*folder))
        {
            // Taking the error code instead of an exception costs only this entry, not the rest of
            // the folder.
            std::error_code error;
            const auto status = item.status(error);
            if (error || status.type() == fs::file_type::not_found || status.type() == fs::file_type::none ||
                status.type() == fs::file_type::unknown)
                continue;
            auto* entry = listing.add_contents();
            // Whatever is not a directory counts as FILE, sockets and devices included. A link to
            // a folder is a DIRECTORY, because status follows links.
            entry->set_type(status.type() == fs::file_type::directory ? v1::FileSystemEntry::DIRECTORY
                                                                      : v1::FileSystemEntry::FILE);
            entry->set_name(item.path().filename().u8string());
        }
    }
    catch (const std::exception& e)
    {
        errors << e.what() << std::endl;
    }
}

File_system_manager_node::File_system_manager_node(std::shared_ptr<sys::Service_bus> bus)
{
    node_.attach("FILE_SYSTEM_SERVICE", std::move(bus), {v1::LIST_DIRECTORY_CONTENTS},
                 [this](const sys::Message_ptr& message) { handle(message); });
}

File_system_manager_node::~File_system_manager_node()
{
    // The handler uses this, so the node leaves the bus before the members are destroyed.
    node_.detach();
}

void File_system_manager_node::handle(const sys::Message_ptr& message)
{
    if (message->is_response)
        return;
    {
        auto control = message->message->write();
        // Other messages are left untouched and get no reply from this node.
        if (!pb::controlmessages::awaits_response(*control) ||
            control->request().type() != v1::LIST_DIRECTORY_CONTENTS)
            return;
        // The folder is a copy of its own, taken before make_response changes the message.
        const auto folder = requested_folder(pb::controlmessages::find_request_body(
            *control, v1::ListDirectoryContentsRequestMessage::ListDirectoryContentsRequest));
        auto& response = pb::controlmessages::make_response(*control);
        std::ostringstream errors;
        list_directory(folder,
                       *response.MutableExtension(
                           v1::ListDirectoryContentsResponseMessage::ListDirectoryContentsResponse),
                       errors);
        std::string error = errors.str();
        // list_directory ends its text with a line break, which is cut off for the log. Text that
        // is empty means that nothing failed.
        while (!error.empty() && error.back() == '\n')
            error.pop_back();
        if (!error.empty())
            failures_.refuse("File system service: Cannot list a folder: %s", error);
    }
    // Sent after the block above has given up its write access to the message.
    node_.reply(message);
}

} // namespace keldo::lyr::msg::system_v2
