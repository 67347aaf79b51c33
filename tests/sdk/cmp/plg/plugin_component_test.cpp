#include "keldo/cmp/man/pimpl/plugin_component.h"
#include "keldo/cmp/man/plugin_library.h"

#include "keldo/cmp/empty_message.h"
#include "keldo/cmp/plg/plugin_component_implementation.h"
#include "keldo/exception.h"
#include "keldo/res/credentials_manager_subject.h"

#include "plugin_fixtures.h"
#include "support/captured_log.h"
#include "support/log_lines.h"
#include "support/temporary_folder.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

namespace
{
namespace fs = std::filesystem;
using keldo::cmp::Component;
using keldo::cmp::Component_context;
using keldo::cmp::Delivery_record;
using keldo::cmp::man::load_plugin_shared_library;
using keldo::cmp::man::supports_plugin_interface;
using keldo::cmp::man::pimpl::Create_plugin_component;
using keldo::test::Captured_log;
using keldo::test::copy_fixture_plugin;
using keldo::test::is_loaded;
using keldo::test::Temporary_folder;

std::shared_ptr<const keldo::cmp::Message> empty_message()
{
    return std::make_shared<keldo::cmp::Empty_message>();
}

class Plugin_component_test : public ::testing::Test
{
  protected:
    std::shared_ptr<Component> create(const std::string& fixture,
                                      const keldo::cmp::Property_id_to_value_map* values = nullptr)
    {
        const fs::path path =
            copy_fixture_plugin(fixture, folder.path() / ("keldo_cmp_plg_" + fixture + ".so"));
        return Create_plugin_component(load_plugin_shared_library(path))(values);
    }

    Temporary_folder folder;
};

TEST_F(Plugin_component_test, forwards_the_life_cycle_and_the_messages_to_the_plugin)
{
    Captured_log log;
    const auto echo = create("test_echo");
    EXPECT_EQ(echo->get_component_info().type_name(), "keldo::test::plg::Echo_component");
    const auto ids = echo->properties().get_property_ids();
    for (const char* id : {"instance_id", "greeting", "loud"})
        EXPECT_NE(std::find(ids.begin(), ids.end(), id), ids.end()) << id;

    std::vector<std::string> sent;
    auto connection =
        echo->connect_output("output", [&](const Component::Input_message& message, const std::string&)
                             { sent.push_back(message->get_type()); });
    Component_context context;
    ASSERT_TRUE(echo->initialize_component(context));
    EXPECT_TRUE(log.contains("Echo component '': Greeting 'hello'."));
    ASSERT_TRUE(echo->start_component());
    EXPECT_TRUE(echo->receive("input", empty_message(), Delivery_record{}));
    EXPECT_EQ(sent, std::vector<std::string>{"keldo::test::plg::Echo_message"});

    // The plugin takes the processing lock shared and then exclusive; the
    // exclusive access announces its event when it ends.
    std::vector<keldo::cmp::Component_change_event> events;
    auto observer = echo->processing_subject().subject_signal().connect(
        [&](const keldo::cmp::Component_change_event& event) { events.push_back(event); });
    echo->pipeline_started();
    EXPECT_EQ(events, std::vector<keldo::cmp::Component_change_event>{
                          keldo::cmp::Component_change_event::Exclusive_delivery});

    EXPECT_TRUE(echo->stop_component());
}

TEST_F(Plugin_component_test, a_plugin_that_overrides_nothing_runs_and_refuses_messages)
{
    Captured_log log;
    const auto plain = create("test_plain");
    Component_context context;
    EXPECT_TRUE(plain->initialize_component(context));
    EXPECT_TRUE(plain->start_component());
    EXPECT_FALSE(plain->receive("input", empty_message(), Delivery_record{}));
    EXPECT_FALSE(plain->receive("input", empty_message(), Delivery_record{}));
    EXPECT_EQ(
        keldo::test::count_lines(log, "Error", "Plain component '': Message processing not implemented."), 2);
    EXPECT_TRUE(plain->stop_component());
}

TEST_F(Plugin_component_test, construction_from_stored_values_is_refused_by_the_plugin)
{
    keldo::cmp::Property_id_to_value_map values;
    values["instance_id"].values = {"echo-1"};
    values["component_start_failure_handling"].values = {"Abort_starting_pipeline"};
    values["user_data"].values = {""};
    try
    {
        create("test_echo", &values);
        ADD_FAILURE() << "no exception";
    }
    catch (const keldo::cmp::Component_construction_from_properties_not_supported& e)
    {
        EXPECT_EQ(e.category(), "keldo::cmp::plg");
        EXPECT_EQ(e.message().str(),
                  "Component 'Echo component' with ID 'keldo::test::plg::Echo_component' does not "
                  "support construction from properties.");
    }
}

TEST_F(Plugin_component_test, the_library_stays_loaded_while_an_object_of_its_code_lives)
{
    const fs::path path = copy_fixture_plugin("test_echo", folder.path() / "keldo_cmp_plg_echo_kept.so");
    Component::Input_message kept;
    {
        auto create = std::make_unique<Create_plugin_component>(load_plugin_shared_library(path));
        auto echo = (*create)(nullptr);
        create.reset();
        ASSERT_TRUE(is_loaded(path)); // the component alone keeps it
        auto connection = echo->connect_output(
            "output", [&](const Component::Input_message& message, const std::string&) { kept = message; });
        Component_context context;
        ASSERT_TRUE(echo->initialize_component(context));
        ASSERT_TRUE(echo->start_component());
        ASSERT_TRUE(echo->receive("input", empty_message(), Delivery_record{}));
        ASSERT_TRUE(echo->stop_component());
    }
    ASSERT_TRUE(kept);
    EXPECT_TRUE(is_loaded(path)); // the message of its class keeps it
    kept.reset();
    EXPECT_FALSE(is_loaded(path));
}

TEST_F(Plugin_component_test, the_last_release_disconnects_the_plugins_credentials_observers)
{
    const auto subject = keldo::res::Credentials_manager_subject::instance();
    int plugin_calls = 0;
    int extension_calls = 0;
    subject->signal().connect(keldo::res::Data_origin::Plugin,
                              [&](const keldo::res::Credentials_manager_change_event&) { ++plugin_calls; });
    subject->signal().connect(keldo::res::Data_origin::Extension,
                              [&](const keldo::res::Credentials_manager_change_event&)
                              { ++extension_calls; });
    create("test_plain").reset();
    subject->write(keldo::res::Credentials_manager_change_event::Added).release();
    EXPECT_EQ(plugin_calls, 0);
    EXPECT_EQ(extension_calls, 1);
    subject->signal().disconnect_all_slots();
}

TEST(Plugin_library, supports_only_the_current_interface)
{
    struct Case
    {
        const char* fixture;
        bool supported;
    };
    for (const Case& c :
         {Case{"test_echo", true}, Case{"test_old_version", false}, Case{"test_incomplete", false}})
    {
        const auto library = load_plugin_shared_library(keldo::test::fixture_plugin(c.fixture));
        EXPECT_EQ(supports_plugin_interface(*library), c.supported) << c.fixture;
    }
}

TEST(Plugin_text, format_string_keeps_at_most_999_characters)
{
    using keldo::cmp::plg::format_string;
    EXPECT_EQ(format_string("<%s>", "x"), "<x>");
    EXPECT_EQ(format_string("%s", std::string(999, 'a')), std::string(999, 'a'));
    EXPECT_EQ(format_string("%s!", std::string(999, 'a')), std::string(999, 'a'));
    EXPECT_EQ(keldo::cmp::plg::prefix_message("Echo 'e1'", "text"), "Echo 'e1': text");
}

TEST(Plugin_text, make_property_takes_the_kind_of_its_default)
{
    const auto text = keldo::cmp::plg::make_property("Name", "Described.", "value");
    EXPECT_EQ(text->value_type(), keldo::cmp::property_value_type::String);
    EXPECT_EQ(text->display_name().str(), "Name");
    const auto flag = keldo::cmp::plg::make_property("Flag", "Described.", true);
    EXPECT_EQ(flag->value_type(), keldo::cmp::property_value_type::Bool);
    EXPECT_EQ(flag->get_value(), keldo::cmp::Property_value(true));
}

} // namespace
