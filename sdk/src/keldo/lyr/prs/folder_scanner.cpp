/*
 * Walks a folder for index files and publishes what it finds as one catalog message on the router.
 * connect() has to come first, since add_playback_path() sends through the stored router under the
 * id that connect() obtained. A scan sends its log message, collects entries in a fresh catalog
 * and dispatches that catalog once the whole walk is over.
 */
#include "keldo/lyr/prs/folder_scanner.h"

#include "keldo/exception.h"
#include "keldo/lyr/prs/message.h"
#include "keldo/lyr/prs/part_names.h"

#include <filesystem>
#include <set>

namespace keldo::lyr::prs
{

namespace fs = std::filesystem;
namespace v1 = pb::controlmessages::v1;

namespace
{
constexpr char location_scheme[] = "keldo:/location/";
constexpr char entry_name[] = "Folder Scanner";
constexpr char stem_option[] = "filename_stem";
constexpr char directory_option[] = "recording_directory";
constexpr char index_extension[] = ".idx";
} // namespace

void Folder_scanner::connect(const std::shared_ptr<msg::Message_router>& router)
{
    if (!router)
        throw Invalid_pointer();
    // Taken before router_ is stored, so a scanner without a shared owner throws with its members
    // unchanged.
    const std::weak_ptr<Folder_scanner> self = shared_from_this();
    router_ = router;
    connection_ = router->connect([](const msg::Message_ptr&) {}, self);
    router->subscribe(connection_.id, msg::types::control);
}

void Folder_scanner::add_playback_path(const std::string& folder)
{
    const fs::path path(folder);
    // Follows links; only "not found" is silent.
    const fs::file_status status = fs::status(path);
    if (!fs::exists(status))
        return;
    const auto router = router_;
    if (!router)
        throw Invalid_pointer();
    router->dispatch(msg::make_log_message(part_names::control, "add_playback_path", folder), connection_.id);

    auto catalog = std::make_shared<v1::OutputCatalog>();
    std::set<std::string> names;
    if (fs::is_directory(status))
    {
        // Default options: directory links are listed but not entered.
        for (auto it = fs::recursive_directory_iterator(path); it != fs::recursive_directory_iterator(); ++it)
        {
            const fs::directory_entry& entry = *it;
            if (!entry.is_regular_file() || entry.path().extension() != index_extension)
                continue;
            const std::string name = entry.path().stem().string();
            // The first file with a given stem wins. With a/x.idx and b/x.idx one entry named x is
            // added; which of the two depends on the order of the walk, which the library leaves
            // open.
            if (!names.insert(name).second)
                continue;
            // 0: in the folder itself; 1: in a direct sub-folder.
            const int depth = it.depth();
            auto* added = catalog->add_entries();
            // For /rec/a/b/x.idx below /rec the depth is 2, so the location becomes /rec/a. At
            // depth 0 or 1 it stays the folder as given.
            added->set_url(location_scheme +
                           (depth > 1 ? entry.path().parent_path().parent_path().string() : folder));
            added->set_direction(v1::OutputCatalogEntry::OUTGOING);
            added->set_name(entry_name);
            auto* option = added->add_options();
            option->set_key(stem_option);
            option->set_value(name);
            if (depth == 0)
            {
                auto* directory = added->add_options();
                directory->set_key(directory_option);
                directory->set_value(".");
            }
        }
    }
    router->dispatch(msg::make_message(msg::types::folder_catalog,
                                       std::shared_ptr<const v1::OutputCatalog>(std::move(catalog))),
                     connection_.id);
}

} // namespace keldo::lyr::prs
