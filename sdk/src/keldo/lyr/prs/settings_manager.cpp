#include "keldo/lyr/prs/settings_manager.h"

#include "keldo/exception.h"
#include "keldo/log/log_stream.h"
#include "keldo/log/logger.h"
#include "keldo/lyr/prs/part_names.h"
#include "keldo/lyr/prs/tree_operations.h"
#include "keldo/pb/controlmessages/v1/ControlMessages.pb.h"
#include "keldo/util/json_tree.h"
#include "keldo/util/replace_file.h"

#include <boost/property_tree/json_parser.hpp>

#include <iostream>
#include <locale>
#include <sstream>
#include <system_error>

namespace keldo::lyr::prs
{

namespace fs = std::filesystem;
using boost::property_tree::ptree;

namespace
{

// Numbers are JSON numbers here; the tree holds them as text, and the file
// written from the tree has every value as a JSON string.
const char default_settings_text[] = R"({
  "logging_manager": {
    "document": { "traceonly": 1 },
    "resource": { "traceonly": 1 },
    "output-catalog": 0,
    "trace_unregister": 0,
    "settings": 0
  },
  "gateway_node": { "log-traffic": 0 },
  "endpoint_manager": {
    "trace": [ { "name": "" } ],
    "encryption-keys": ""
  },
  "keldo::prs::presentation": { "trace": [ { "name": "" } ] },
  "keldo::prs::transformer": { "trace": [ { "name": "" } ] },
  "playback_manager": {
    "modes": {
      "idle": {
        "mute": { "category": "disksource", "category": "pipesource", "category": "networksource" }
      },
      "live": {
        "mute": { "category": "disksource" },
        "unmute": { "category": "pipesource", "category": "networksource" }
      },
      "playback": {
        "unmute": { "category": "disksource" },
        "mute": { "category": "networksource", "category": "pipesource" }
      }
    }
  },
  "settings_manager": { "overlays": "" }
})";

const char overlays_key[] = "settings_manager.overlays";

ptree parse_json_file(const fs::path& path)
{
    return util::read_json_tree_file(path);
}

void report_write_failure(const std::string& text)
{
    KELDO_LOG_STREAM(Warning) << " Error writing settings file: " << text << std::endl;
    KELDO_LOG(Error, format("Error writing settings file: %s", text));
}

} // namespace

bool is_single_folder_name(const std::string& name)
{
    if (name.empty() || name == "." || name == "..")
        return false;
    for (const char c : name)
    {
        const auto byte = static_cast<unsigned char>(c);
        if (c == '/' || c == '\\' || byte < 0x20 || byte == 0x7f)
            return false;
    }
    return true;
}

Settings_manager::Settings_manager(fs::path settings_path)
    : settings_(std::make_shared<Settings>()), path_(std::move(settings_path))
{
    if (auto tree = read_settings_file(path_))
    {
        *settings_->write() = std::move(*tree);
        return;
    }
    const ptree defaults = default_settings();
    *settings_->write() = defaults;
    std::error_code error;
    if (!path_.empty() && !fs::exists(fs::symlink_status(path_, error)))
        write_settings_file(defaults);
}

void Settings_manager::connect(const std::shared_ptr<msg::Message_router>& router)
{
    if (!router)
        throw Invalid_pointer();
    std::weak_ptr<Settings_manager> self = shared_from_this();
    auto connection = router->connect([this](const msg::Message_ptr& message) { on_message(message); }, self);
    router->subscribe(connection.id, {msg::types::control, msg::types::system_catalog});
    const std::lock_guard<std::mutex> lock(route_mutex_);
    router_ = router;
    connection_ = std::move(connection);
}

void Settings_manager::publish()
{
    auto settings = std::make_shared<msg::Settings>();
    settings->tree = *settings_->read();
    send(msg::make_message(msg::types::settings, std::shared_ptr<const msg::Settings>(std::move(settings))));
}

void Settings_manager::on_message(const msg::Message_ptr& message)
{
    namespace v1 = pb::controlmessages::v1;
    if (message->type == msg::types::system_catalog)
    {
        const auto& catalog = msg::payload<std::shared_ptr<const v1::SystemCatalog>>(*message);
        if (catalog)
            apply_overlays(*catalog);
        return;
    }
    if (message->type != msg::types::control || message->control_type != 1)
        return;
    try
    {
        const auto& control = msg::payload<msg::Control_message>(*message);
        if (!control)
            return;
        std::optional<v1::SystemCatalog> catalog;
        {
            const auto read = control->read();
            if (read->has_response() && read->response().type() == v1::GET_SYSTEM_CATALOG &&
                read->response().HasExtension(v1::GetSystemCatalogResponseMessage::GetSystemCatalogResponse))
                catalog = read->response()
                              .GetExtension(v1::GetSystemCatalogResponseMessage::GetSystemCatalogResponse)
                              .catalog();
        }
        if (catalog)
            apply_overlays(*catalog);
    }
    catch (const std::exception&)
    {
        // A reply that cannot be used leaves the settings as they are.
    }
}

void Settings_manager::apply_overlays(const pb::controlmessages::v1::SystemCatalog& catalog)
{
    const std::string& name = catalog.system_name();
    if (catalog.has_system_name() && !name.empty() && !is_single_folder_name(name))
    {
        send_log("Refused overlay settings of system name: " + name,
                 "A system name selects an overlay folder only when it is one folder name.");
        return;
    }
    auto tree = read_settings_file(path_);
    if (!tree)
        return;
    bool applied = false;
    {
        auto settings = settings_->write();
        *settings = std::move(*tree);
        const auto overlays = settings->get_optional<std::string>(overlays_key);
        // An empty setting names no folder (not the working directory).
        if (catalog.has_system_name() && overlays && !overlays->empty())
        {
            fs::path folder = *overlays;
            if (!name.empty())
                folder /= name;
            std::error_code error;
            if (fs::is_directory(folder, error))
            {
                fs::recursive_directory_iterator entry(folder, fs::directory_options::skip_permission_denied,
                                                       error);
                for (; !error && entry != fs::recursive_directory_iterator(); entry.increment(error))
                {
                    if (entry->path().extension() != ".json")
                        continue;
                    try
                    {
                        *settings = complete(*settings, parse_json_file(entry->path()));
                        applied = true;
                    }
                    catch (const std::exception& e)
                    {
                        send_log("Error loading overlay settings: " + entry->path().string(), e.what());
                        KELDO_LOG_STREAM(Warning) << e.what() << std::endl;
                    }
                }
            }
        }
    }
    if (applied)
        publish();
}

bool Settings_manager::apply(const ptree& edited)
{
    *settings_->write() = edited;
    const bool written = !path_.empty() && write_settings_file(edited);
    publish();
    return written;
}

ptree Settings_manager::default_settings()
{
    return util::read_json_tree(default_settings_text, "the default settings");
}

std::optional<ptree> Settings_manager::read_settings_file(const fs::path& path)
{
    std::error_code error;
    if (path.empty() || !fs::is_regular_file(path, error))
        return std::nullopt;
    try
    {
        return parse_json_file(path);
    }
    catch (const std::exception& e)
    {
        KELDO_LOG_STREAM(Warning) << " Error reading settings file: " << e.what() << std::endl;
        KELDO_LOG(Error, format("Error reading settings file: %s", e.what()));
        return std::nullopt;
    }
}

bool Settings_manager::write_settings_file(const ptree& tree) const
{
    const fs::path parent = path_.parent_path();
    if (parent.empty())
        return false;
    std::error_code error;
    fs::create_directories(parent, error);
    std::error_code status_error;
    if (!fs::is_directory(parent, status_error))
    {
        report_write_failure(parent.string() + ": " +
                             (error ? error.message() : std::string("Not a directory")));
        return false;
    }
    if (fs::is_directory(path_, error))
    {
        report_write_failure(path_.string() + ": Is a directory");
        return false;
    }
    std::ostringstream out;
    out.imbue(std::locale::classic());
    try
    {
        boost::property_tree::write_json(out, tree, true);
    }
    catch (const std::exception& e)
    {
        report_write_failure(e.what());
        return false;
    }
    if (const auto failure = util::replace_file(path_, out.str(), util::Replaced_mode::Keep_existing))
    {
        report_write_failure(path_.string() + ": " +
                             std::error_code(failure->error, std::generic_category()).message());
        return false;
    }
    return true;
}

void Settings_manager::send_log(std::string header, std::string content) const
{
    send(msg::make_log_message(part_names::settings, std::move(header), std::move(content)));
}

void Settings_manager::send(const msg::Message_ptr& message) const
{
    std::shared_ptr<msg::Message_router> router;
    msg::Message_router::Receiver_id id = 0;
    {
        const std::lock_guard<std::mutex> lock(route_mutex_);
        router = router_.lock();
        id = connection_.id;
    }
    if (router)
        router->dispatch(message, id);
}

} // namespace keldo::lyr::prs
