#include "keldo/cmp/man/plugin_library.h"

#include "keldo/cmp/plg/plugin_export.h"
#include "keldo/ext/bst/dll/library_load_lock.h"
#include "keldo/ext/bst/dll/library_load_mode.h"
#include "keldo/res/credentials_manager_subject.h"

namespace keldo::cmp::man
{
namespace
{
// The last release of a plugin library: slots of the plugin's code must not
// outlive it in the host's signals.
struct Release_plugin_library
{
    void operator()(boost::dll::shared_library* library) const noexcept
    {
        try
        {
            // Only a live subject is asked; none is created for this.
            if (res::Credentials_manager_subject::use_count() > 0)
                res::Credentials_manager_subject::instance()->signal().disconnect(res::Data_origin::Plugin);
        }
        catch (...)
        {
        }
        delete library;
    }
};
} // namespace

ext::bst::dll::Shared_library load_plugin_shared_library(const std::filesystem::path& path)
{
    std::unique_ptr<boost::dll::shared_library> library;
    {
        const auto loading = ext::bst::dll::lock_library_loads();
        library = std::make_unique<boost::dll::shared_library>(boost::dll::fs::path(path.string()),
                                                               ext::bst::dll::library_load_mode());
    }
    return ext::bst::dll::Shared_library(library.release(), Release_plugin_library());
}

bool supports_plugin_interface(const boost::dll::shared_library& library)
{
    for (const char* name :
         {"get_version", "set_singletons", "get_component_info", "create_plugin_component_implementation"})
    {
        if (!library.has(name))
            return false;
    }
    return library.get_alias<plg::Get_version_function>("get_version")() == plg::plugin_interface_version;
}

} // namespace keldo::cmp::man
