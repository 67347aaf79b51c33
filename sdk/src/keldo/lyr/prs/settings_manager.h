// The presentation settings: read from their JSON file when the layer builds
// its managers (the defaults are written there when nothing is), completed
// per system from overlay files when a system's catalog arrives, and
// published to the managers as type-9 messages.
#pragma once

#include "keldo/lyr/prs/document.h"
#include "keldo/lyr/prs/message_router.h"
#include "keldo/pb/controlmessages/v1/SystemCatalog.pb.h"

#include <boost/property_tree/ptree.hpp>

#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

namespace keldo::lyr::prs
{

class Settings_manager : public std::enable_shared_from_this<Settings_manager>
{
  public:
    using Settings = Reader_writer_safe<boost::property_tree::ptree>;

    // Loads the file at the path: its tree becomes the settings; when it
    // cannot be read the defaults do, and they are written to the path when
    // nothing is there (with its parent folders; a path without a parent
    // folder is not written). Failures are reported and never thrown.
    explicit Settings_manager(std::filesystem::path settings_path);
    Settings_manager(const Settings_manager&) = delete;
    Settings_manager& operator=(const Settings_manager&) = delete;

    // Receives types 2 and 5. A manager not owned by a shared pointer throws
    // std::bad_weak_ptr, an empty router keldo::Invalid_pointer.
    void connect(const std::shared_ptr<msg::Message_router>& router);

    // Dispatches a copy of the settings as a type-9 message; nothing before connect.
    void publish();
    std::weak_ptr<Settings> settings() const { return settings_; }
    const std::filesystem::path& settings_path() const { return path_; }

    // Starts again from the file and completes it with the system's overlay
    // files (values the file holds stay); publishes when one applied. A
    // system name that is not one folder name applies nothing and is logged.
    void apply_overlays(const pb::controlmessages::v1::SystemCatalog& catalog);
    // The edited tree becomes the settings, is written to the path and is
    // published; false when it could not be written.
    bool apply(const boost::property_tree::ptree& edited);

    // The default settings, parsed from the text kept in the program.
    static boost::property_tree::ptree default_settings();
    // The file's tree; nothing for an empty path, a missing file or a folder,
    // and for a file that does not parse, which is reported.
    static std::optional<boost::property_tree::ptree> read_settings_file(const std::filesystem::path& path);

  private:
    void on_message(const msg::Message_ptr& message);
    // Writes the tree as pretty JSON beside the temporary file it renames;
    // false (reported) when it could not. Not for a path without a parent
    // folder or one that names a folder.
    bool write_settings_file(const boost::property_tree::ptree& tree) const;
    void send_log(std::string header, std::string content) const;
    // Dispatches on the router as this manager; nothing before connect.
    void send(const msg::Message_ptr& message) const;

    std::shared_ptr<Settings> settings_;
    const std::filesystem::path path_;
    mutable std::mutex route_mutex_;
    // Owned by the layer, as every manager is.
    std::weak_ptr<msg::Message_router> router_;
    msg::Message_router::Connection connection_;
};

// Whether a system name from outside can name an overlay folder: one path
// component, neither "." nor "..", without separators or control characters.
bool is_single_folder_name(const std::string& name);

} // namespace keldo::lyr::prs
