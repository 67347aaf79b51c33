/*
 * Walks a search path down to its files and turns each suitable library into registry entries. The
 * walk carries the set of folders already seen, and load_plugin_library filters the files and logs
 * standard exceptions, so that one bad library does not end the search. For each library the order
 * is fixed: check the interface, hand over the singletons, then ask for the component type and the
 * optional discoverer factory.
 */
#include "keldo/cmp/man/plugin_loader.h"

#include "keldo/cmp/man/pimpl/plugin_component.h"
#include "keldo/cmp/man/plugin_library.h"
#include "keldo/cmp/plg/plugin_export.h"
#include "keldo/cmp/plg/plugin_singletons.h"
#include "keldo/exception.h"
#include "keldo/log/logger.h"
#include "keldo/res/discoverer_factory.h"
#include "keldo/util/folder_identity.h"

#include <boost/dll/library_info.hpp>

#include <set>

namespace keldo::cmp::man
{
namespace fs = std::filesystem;

namespace
{
// Where the platform's shared libraries carry ".dll", ours carry ".so".
const char* const plugin_suffix = ".so";

void log_debug(const Message_text& text)
{
    log_component_manager(static_cast<int>(log::Severity::Debug), text.str());
}

void search(const fs::path& path, Component_registry& registry, std::set<util::Folder_identity>& visited)
{
    // The status follows links, so a link to a folder is walked like a folder. A path that does
    // not exist counts as a file here and is then ignored by load_plugin_library.
    if (!fs::is_directory(fs::status(path)))
    {
        load_plugin_library(path, registry);
        return;
    }
    if (!visited.insert(util::folder_identity(path)).second)
        return;
    // The iteration order is unspecified, so when two libraries in one folder share a type id, the
    // file system decides which is registered first and wins.
    for (const fs::directory_entry& entry : fs::directory_iterator(path))
        search(entry.path(), registry, visited);
}

void load(const fs::path& path, Component_registry& registry)
{
    // Throws for a file that cannot be read or is no library of this platform.
    boost::dll::library_info headers(boost::dll::fs::path(path.string()));
    log_debug(format("Loading plugin '%s'.", path.string()));

    ext::bst::dll::Shared_library library = load_plugin_shared_library(path);
    if (!supports_plugin_interface(*library))
    {
        log_debug(format("Plugin '%s' does not support current version.", path.string()));
        return;
    }

    {
        // This object ends with the block, so a plugin has to copy what it wants to keep from it.
        const plg::Plugin_singletons singletons;
        library->get_alias<plg::Set_singletons_function>("set_singletons")(&singletons);
    }

    const Component_info& info = library->get_alias<plg::Get_component_info_function>("get_component_info")();
    // The result is ignored: a type id that is taken is dropped, yet the library's discoverer
    // factory is still added below.
    registry.register_component(info, pimpl::Create_plugin_component(library));

    if (library->has("create_discoverer_factory"))
    {
        void* created =
            library->get_alias<plg::Create_discoverer_factory_function>("create_discoverer_factory")();
        if (!created)
            throw Invalid_pointer();
        registry.add_discoverer_factory(
            ext::bst::dll::own_plugin_object(static_cast<res::Discoverer_factory*>(created), library));
    }
}
} // namespace

void search_plugin_path(const fs::path& path, Component_registry& registry)
{
    // New for each call, so a folder is visited once per search path, not once per load.
    std::set<util::Folder_identity> visited;
    search(path, registry, visited);
}

void load_plugin_library(const fs::path& path, Component_registry& registry)
{
    // The extension is the part from the last dot and is compared exactly: "a.so" passes, "a.so.1"
    // and "a.SO" do not.
    if (!fs::is_regular_file(path) || path.extension() != plugin_suffix)
        return;
    try
    {
        load(path, registry);
    }
    catch (const std::exception& e)
    {
        log_debug(format("Exception while loading plugin '%s': %s", path.string(), e.what()));
    }
}

} // namespace keldo::cmp::man
