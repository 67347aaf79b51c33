// A plugin that keeps its component code in a back-end library, against the
// real Media Foundation Grabber plugin: loading it offers its component and
// its discoverer without mapping the back-end or the libraries only the
// back-end needs; the first component or discovery opens it; a back-end that is missing or is no
// back-end refuses the creation with an error that names the file.
#include "keldo/cmp/man/plugin_loader.h"

#include "keldo/cmp/man/component_registry.h"
#include "keldo/cmp/plg/plugin_backend.h"
#include "keldo/cmp/plg/plugin_singletons.h"
#include "keldo/res/discoverer.h"
#include "keldo/res/discoverer_factory.h"

#include "plugin_fixtures.h"
#include "support/temporary_folder.h"

#include <gtest/gtest.h>

#include <fstream>
#include <string>

#include <link.h>

namespace
{
namespace fs = std::filesystem;
using keldo::cmp::man::Component_registry;
using keldo::cmp::plg::Plugin_backend_error;
using keldo::test::is_loaded;

const std::string grabber_type = "keldo::cmp::plg::wmf::Wmf_grabber";
const fs::path plugin_dir = KELDO_TEST_PLUGIN_DIR;
const fs::path plugin = plugin_dir / "keldo_cmp_plg_wmf.so";
const fs::path backend = plugin_dir / "keldo_cmp_plg_wmf.backend";

// Whether a library of that file name is loaded into the process.
bool library_named(const std::string& name)
{
    struct Search
    {
        const std::string* name;
        bool found;
    } search{&name, false};
    dl_iterate_phdr(
        [](dl_phdr_info* info, std::size_t, void* data)
        {
            auto* wanted = static_cast<Search*>(data);
            if (info->dlpi_name && fs::path(info->dlpi_name).filename() == *wanted->name)
                wanted->found = true;
            return 0;
        },
        &search);
    return search.found;
}

class Plugin_backend_test : public ::testing::Test
{
  protected:
    const keldo::cmp::man::Registered_component& load(const fs::path& path)
    {
        keldo::cmp::man::load_plugin_library(path, registry);
        const auto* found = registry.find(grabber_type);
        if (!found)
            throw std::runtime_error("the plugin offered no grabber");
        return *found;
    }

    keldo::cmp::plg::Plugin_singletons singletons;
    Component_registry registry;
    keldo::test::Temporary_folder folder;
};

TEST_F(Plugin_backend_test, the_backend_and_its_libraries_are_mapped_only_for_the_first_component)
{
    ASSERT_TRUE(fs::is_regular_file(backend));
    ASSERT_FALSE(library_named("libkeldo_sdk_wmf.so"));

    const auto& grabber = load(plugin);
    EXPECT_EQ(grabber.info.display_name().str(), "Media Foundation Grabber");
    ASSERT_EQ(registry.discoverer_factories().size(), 1u);
    EXPECT_TRUE(is_loaded(plugin));
    EXPECT_FALSE(is_loaded(backend));
    EXPECT_FALSE(library_named("libkeldo_sdk_wmf.so"));
    EXPECT_FALSE(library_named("libavformat.so.59"));

    const auto component = grabber.create(nullptr);
    ASSERT_TRUE(component);
    EXPECT_EQ(component->get_component_info().type_name(), grabber_type);
    EXPECT_EQ(component->get_component_info().display_name().str(), "Media Foundation Grabber");
    EXPECT_TRUE(is_loaded(backend));
    EXPECT_TRUE(library_named("libkeldo_sdk_wmf.so"));

    // The discoverers come from the back-end already open.
    EXPECT_NO_THROW(registry.discoverer_factories().front()->create_discoverers());
}

// The service keeps its discoverers by name from its start: that alone opens
// nothing; the first discovery does.
TEST_F(Plugin_backend_test, the_discoverer_has_its_name_at_once_and_the_first_discovery_opens_the_backend)
{
    load(plugin);
    const auto discoverers = registry.discoverer_factories().front()->create_discoverers();
    ASSERT_EQ(discoverers.size(), 1u);
    EXPECT_EQ(discoverers.front()->name(), "keldo::cmp::plg::wmf::Wmf_grabber_discoverer");
    EXPECT_FALSE(is_loaded(backend));

    discoverers.front()->discover([](const keldo::res::Discoverer::Device_message&) {});
    EXPECT_TRUE(is_loaded(backend));
    EXPECT_TRUE(library_named("libkeldo_sdk_wmf.so"));
}

// The plugin still offers its component; every creation names the back-end.
TEST_F(Plugin_backend_test, a_missing_or_foreign_backend_refuses_components_and_discoverers_with_its_name)
{
    struct Case
    {
        const char* name;
        // Written as the back-end beside the plugin's copy; none when empty.
        fs::path content;
        const char* error;
    };
    const Case cases[] = {
        {"missing", {}, "Could not load the plugin back-end"},
        {"no library", "not_a_library", "Could not load the plugin back-end"},
        {"a library without the entry points", keldo::test::fixture_plugin("test_plain"),
         "has no function 'keldo_backend_create_plugin_component_implementation'"},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        const fs::path copy = folder.path() / c.name / "keldo_cmp_plg_wmf.so";
        fs::create_directories(copy.parent_path());
        fs::copy_file(plugin, copy);
        const fs::path copied_backend = copy.parent_path() / "keldo_cmp_plg_wmf.backend";
        if (c.content == "not_a_library")
            std::ofstream(copied_backend) << "plain text";
        else if (!c.content.empty())
            fs::copy_file(c.content, copied_backend);

        Component_registry own;
        keldo::cmp::man::load_plugin_library(copy, own);
        const auto* grabber = own.find(grabber_type);
        ASSERT_NE(grabber, nullptr);
        try
        {
            grabber->create(nullptr);
            ADD_FAILURE() << "a component was made";
        }
        catch (const Plugin_backend_error& e)
        {
            const std::string text = e.what();
            EXPECT_NE(text.find(c.error), std::string::npos) << text;
            EXPECT_NE(text.find(copied_backend.string()), std::string::npos) << text;
        }
        ASSERT_EQ(own.discoverer_factories().size(), 1u);
        const auto discoverers = own.discoverer_factories().front()->create_discoverers();
        ASSERT_EQ(discoverers.size(), 1u);
        EXPECT_THROW(discoverers.front()->discover([](const keldo::res::Discoverer::Device_message&) {}),
                     Plugin_backend_error);
        EXPECT_FALSE(library_named("libkeldo_sdk_wmf.so"));
    }
}

} // namespace
