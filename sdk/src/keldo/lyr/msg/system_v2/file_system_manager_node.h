// The node "FILE_SYSTEM_SERVICE": lets clients browse the machine's file
// system with LIST_DIRECTORY_CONTENTS, one folder at a time, or the list of
// mount points when no folder is named.
#pragma once

#include "keldo/log/refusal_log.h"
#include "keldo/lyr/msg/sys/node.h"
#include "keldo/pb/controlmessages/v1/ControlMessages.pb.h"

#include <filesystem>
#include <memory>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

namespace keldo::lyr::msg::system_v2
{

// The mount points of the mount table, in its order, each once; they stand
// for the drives of systems that have drive letters.
std::vector<std::string> mount_points(const std::string& mount_table = "/proc/self/mounts");

// The folder that a request names: its shortcut when set (USER_DATA and
// APPLICATION_DATA; UNKNOWN names none), else its path when not empty.
std::optional<std::filesystem::path>
requested_folder(const pb::controlmessages::v1::ListDirectoryContentsRequestMessage* request);

// Fills the listing of the folder (its entries, links followed; dangling
// links and entries without status are left out) or, without folder, the
// mount points. A failure during the listing is written to errors; what was
// gathered until then stays.
void list_directory(const std::optional<std::filesystem::path>& folder,
                    pb::controlmessages::v1::ListDirectoryContentsResponseMessage& listing,
                    std::ostream& errors);

class File_system_manager_node
{
  public:
    // Joins the bus for LIST_DIRECTORY_CONTENTS.
    explicit File_system_manager_node(std::shared_ptr<sys::Service_bus> bus);
    ~File_system_manager_node();
    File_system_manager_node(const File_system_manager_node&) = delete;
    File_system_manager_node& operator=(const File_system_manager_node&) = delete;

    const sys::Node& node() const { return node_; }

  private:
    void handle(const sys::Message_ptr& message);

    // A client may ask for a folder that cannot be listed as often as it likes.
    log::Refusal_log failures_;
    sys::Node node_;
};

} // namespace keldo::lyr::msg::system_v2
