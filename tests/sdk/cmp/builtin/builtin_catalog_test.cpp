#include "keldo/cmp/builtin/builtin_catalog.h"

#include "keldo/cmp/man/component_manager.h"
#include "keldo/cmp/property_value_text.h"
#include "keldo/exception.h"
#include "support/captured_log.h"
#include "support/component/probe_component.h"
#include "support/log_lines.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <optional>
#include <set>
#include <stdexcept>
#include <string>
#include <vector>

namespace
{

using keldo::cmp::builtin::builtin_components;

struct Expected
{
    std::string type_name;
    std::string display_name;
    std::int32_t policy;
    std::set<std::string> inputs;
    std::set<std::string> outputs;
    std::vector<std::string> keywords;
};

const std::vector<Expected>& expected_catalog()
{
    static const std::vector<Expected> catalog = {
        {"keldo::cmp::msg::Clock_component", "Clock", 2, {}, {"output"}, {"debug", "rpc"}},
        {"keldo::cmp::msg::Constant_ascii", "Constant ascii", 0, {"input"}, {"output"}, {"control"}},
        {"keldo::cmp::msg::Constant_value", "Constant Value", 1, {"clk", "input"}, {"output"}, {"control"}},
        {"keldo::cmp::msg::Coordinate_combiner_component", "Coordinate Combiner", 0, {"input"}, {"output"}, {"control"}},
        {"keldo::cmp::msg::Disk_cleaner_component", "Disk Cleaner", 1, {"disk_usage"}, {}, {"file_system"}},
        {"keldo::cmp::msg::Gate_component", "Gate", 1, {"control", "data"}, {"output"}, {"control"}},
        {"keldo::cmp::msg::Inverter_component", "Inverter", 0, {"input"}, {"output"}, {"control"}},
        {"keldo::cmp::msg::Matrix_filter_component", "Matrix Filter", 0, {"input"}, {"output"}, {"control"}},
        {"keldo::cmp::msg::Message_queue_component",
         "Message Queue",
         1,
         {"control", "data"},
         {"output"},
         {"control"}},
        {"keldo::cmp::msg::Not_component", "Not", 0, {"control"}, {"output"}, {"control"}},
        {"keldo::cmp::msg::Numerical_binary_operator_component",
         "Numerical Binary Operator",
         1,
         {"inputA", "inputB", "control_pipe"},
         {"output"},
         {"control"}},
        {"keldo::cmp::msg::Numerical_unary_operator_component",
         "Numerical Unary Operator",
         1,
         {"input"},
         {"output"},
         {"control"}},
        {"keldo::cmp::msg::Ptz_button_mapper", "PTZ Button Mapper", 0, {"input"}, {"output"}, {"ptz"}},
        {"keldo::cmp::msg::Ptz_button_sensor", "PTZ Button Sensor", 0, {"input"}, {"output"}, {"ptz"}},
        {"keldo::cmp::msg::Real_to_logical_component", "Real To Logical", 0, {"input"}, {"output"}, {"control"}},
        {"keldo::cmp::Selector_component", "Selector", 0, {"input"}, {"output"}, {"control"}},
        {"keldo::cmp::msg::Sensor_filter_component", "Sensor Filter", 0, {"input"}, {"output"}, {"control", "sensor"}},
        {"keldo::cmp::msg::Signal_generator", "Signal Generator", 1, {"clk"}, {"output"}, {"control", "rpc"}},
        {"keldo::cmp::msg::Source_id_renamer_component",
         "Source ID Renamer",
         0,
         {"input"},
         {"output"},
         {"control"}},
        {"keldo::cmp::msg::Source_marker", "Source marker", 0, {"input"}, {"output"}, {"control"}},
        {"keldo::cmp::msg::Stream_desequencer_component",
         "Stream Desequencer",
         1,
         {"input"},
         {"output_1", "output_2", "output_3", "output_4", "output_5", "output_6", "output_7", "output_8"},
         {"control"}},
        {"keldo::cmp::Synchronization_component", "Synchronizer", 1, {"input"}, {"output"}, {"control"}},
        {"keldo::cmp::msg::System_status_grabber", "System Status", 2, {}, {"output-pipe"}, {"debug"}},
        {"keldo::cmp::msg::Timer_component", "Timer", 2, {}, {"output"}, {"debug"}},
        {"keldo::cmp::msg::Toggle_component", "Toggle", 1, {"control"}, {"both", "high", "low"}, {"control"}},
        {"keldo::cmp::msg::Fourcc_setter", "FourCC setter", 1, {"inpu"}, {"output"}, {"video", "fourcc"}},
    };
    return catalog;
}

std::set<std::string> keys(const keldo::cmp::Component_pipes& pipes)
{
    std::set<std::string> result;
    for (const auto& pipe : pipes)
        result.insert(pipe.first);
    return result;
}

TEST(Builtin_catalog, DescribesEachTypeInCatalogOrder)
{
    const auto components = builtin_components();
    ASSERT_EQ(components.size(), expected_catalog().size());
    for (std::size_t i = 0; i < components.size(); ++i)
    {
        const auto& info = components[i].info;
        const Expected& expected = expected_catalog()[i];
        SCOPED_TRACE(expected.type_name);
        EXPECT_EQ(info.type_name(), expected.type_name);
        EXPECT_EQ(info.display_name().str(), expected.display_name);
        EXPECT_EQ(info.processing_policy(), expected.policy);
        EXPECT_EQ(keys(info.input_pipes()), expected.inputs);
        EXPECT_EQ(keys(info.output_pipes()), expected.outputs);
        std::vector<std::string> keywords;
        for (const auto& keyword : info.keywords())
            keywords.push_back(keyword.id());
        EXPECT_EQ(keywords, expected.keywords);
        EXPECT_FALSE(info.icon().empty());
        EXPECT_NE(info.icon().find("<svg"), std::string::npos);
        EXPECT_FALSE(info.description().str().empty());
    }
}

// The own properties of a type (after the three base properties) with their
// default values, none where the default is this machine's (a folder of the
// user), and the message types that each pipe accepts.
struct Expected_settings
{
    std::string type_name;
    std::vector<std::pair<std::string, std::optional<keldo::cmp::Property_value>>> properties;
    std::map<std::string, std::set<std::string>> pipe_types;
};

keldo::cmp::Property_value text(const char* value)
{
    return keldo::cmp::Property_value(std::string(value));
}

keldo::cmp::Property_value count(std::uint32_t value)
{
    return keldo::cmp::Property_value(value);
}

const std::vector<Expected_settings>& expected_settings()
{
    using keldo::cmp::Property_value;
    const std::set<std::string> safe = {"base_type_safe"};
    const std::set<std::string> any = {"any"};
    static const std::vector<Expected_settings> settings = {
        {"keldo::cmp::msg::Clock_component", {{"frequency", Property_value(1.0)}}, {{"output", safe}}},
        {"keldo::cmp::msg::Constant_ascii",
         {{"ascii buffer id", text("")},
          {"sensor index id", Property_value(std::int32_t{0})},
          {"newline", Property_value(true)}},
         {{"input", safe}, {"output", safe}}},
        {"keldo::cmp::msg::Constant_value",
         {{"name_id", text("Constant value")},
          {"units_id", text("m")},
          {"value_id", text("")},
          {"type_id", text("UNKNOWN_DATATYPE")}},
         {{"clk", safe}, {"input", safe}, {"output", any}}},
        {"keldo::cmp::msg::Coordinate_combiner_component",
         {{"branch", count(0)}},
         {{"input", safe}, {"output", safe}}},
        {"keldo::cmp::msg::Disk_cleaner_component",
         {{"cleanup_paths", std::nullopt},
          {"minimum_disk_space", Property_value(keldo::cmp::File_size{0})},
          {"cleanup_policy", text("keldo::cmp::msg::Earliest_modification_date_policy")}},
         {{"disk_usage", safe}}},
        {"keldo::cmp::msg::Gate_component",
         {{"element_index_id", count(0)},
          {"open_on_start_id", Property_value(true)},
          {"single_pass", Property_value(false)}},
         {{"control", safe}, {"data", any}, {"output", any}}},
        {"keldo::cmp::msg::Inverter_component", {}, {{"input", safe}, {"output", safe}}},
        {"keldo::cmp::msg::Matrix_filter_component",
         {{"sensor_name_id", text("")},
          {"sensor_index_id", text("")},
          {"row_start_id", count(0)},
          {"row_end_id", count(1)},
          {"column_start_id", count(0)},
          {"column_end_id", count(1)}},
         {{"input", safe}, {"output", safe}}},
        {"keldo::cmp::msg::Message_queue_component",
         {{"queue_size_id", count(1)},
          {"element_index_id", count(0)},
          {"retain_last_message", Property_value(false)}},
         {{"control", safe}, {"data", any}, {"output", any}}},
        {"keldo::cmp::msg::Not_component", {}, {{"control", safe}, {"output", safe}}},
        {"keldo::cmp::msg::Numerical_binary_operator_component",
         {{"sensor_index_id_A", count(0)},
          {"sensor_index_id_B", count(0)},
          {"operation_id", text("ADD")},
          {"units_id", text("Unknown")}},
         {{"control_pipe", safe}, {"inputA", safe}, {"inputB", safe}, {"output", safe}}},
        {"keldo::cmp::msg::Numerical_unary_operator_component",
         {{"sensor_index_id", count(0)}, {"operation_id", text("ABS")}, {"units_id", text("Unknown")}},
         {{"input", safe}, {"output", safe}}},
        {"keldo::cmp::msg::Ptz_button_mapper",
         {{"key_values", Property_value(keldo::cmp::Key_value{"Default Button Map", "", ""})}},
         {{"input", safe}, {"output", safe}}},
        {"keldo::cmp::msg::Ptz_button_sensor",
         {{"element_index_id", count(0)}, {"button_value", text("")}, {"button_ptz_id", text("")}},
         {{"input", safe}, {"output", safe}}},
        {"keldo::cmp::msg::Real_to_logical_component",
         {{"threshold_id", Property_value(0.5)}},
         {{"input", safe}, {"output", safe}}},
        {"keldo::cmp::Selector_component",
         {{"message_key", text("")}},
         {{"input", {"compound"}}, {"output", any}}},
        {"keldo::cmp::msg::Sensor_filter_component",
         {{"sensor_name_id", text("")}, {"sensor_index_id", count(0)}},
         {{"input", safe}, {"output", safe}}},
        {"keldo::cmp::msg::Signal_generator",
         {{"name_id", text("sinusoid")},
          {"units_id", text("A")},
          {"signal_gen_f", Property_value(0.1)},
          {"signal_gen_a", Property_value(2.0)},
          {"signal_phase", Property_value(1.0)},
          {"branch", count(0)}},
         {{"clk", safe}, {"output", any}}},
        {"keldo::cmp::msg::Source_id_renamer_component",
         {{"source-id-property", text("")}},
         {{"input", safe}, {"output", safe}}},
        {"keldo::cmp::msg::Source_marker",
         {{"source-id-property", text("")},
          {"branch", count(0)},
          {"stream_index", text("")},
          {"data_processing_policy", text("clone")}},
         {{"input", safe}, {"output", safe}}},
        {"keldo::cmp::msg::Stream_desequencer_component",
         {{"stream_index", text("1,2,3,4,5,6,7,8")}},
         {{"input", safe},
          {"output_1", safe},
          {"output_2", safe},
          {"output_3", safe},
          {"output_4", safe},
          {"output_5", safe},
          {"output_6", safe},
          {"output_7", safe},
          {"output_8", safe}}},
        {"keldo::cmp::Synchronization_component",
         {{"number_of_input_messages", count(2)}, {"compound_output_message_cache_capacity", count(100)}},
         {{"input", any}, {"output", {"compound"}}}},
        {"keldo::cmp::msg::System_status_grabber",
         {{"disk_space_measurement_interval", Property_value(5.0)},
          {"disk_space_paths", keldo::cmp::make_directory_path("/")},
          {"cpu_usage_measurement_interval", Property_value(5.0)},
          {"cpu_usage_measurement_timestep", Property_value(0.2)}},
         {{"output-pipe", safe}}},
        {"keldo::cmp::msg::Timer_component",
         {{"interval_duration", Property_value(0.25)},
          {"output_message_type_id", text("base_type_safe")},
          {"payload", count(0)},
          {"offset_duration", Property_value(0.0)}},
         {{"output", {"empty", "base_type_safe"}}}},
        {"keldo::cmp::msg::Toggle_component",
         {{"start_with_toggle_to_high_id", Property_value(true)}},
         {{"control", any}, {"both", safe}, {"high", safe}, {"low", safe}}},
        {"keldo::cmp::msg::Fourcc_setter",
         {{"data_index_id", count(0)}, {"fourcc_string", text("")}},
         {{"inpu", any}, {"output", any}}},
    };
    return settings;
}

TEST(Builtin_catalog, EachTypeHasItsPropertiesWithTheirDefaultsAndItsPipesMessageTypes)
{
    const auto components = builtin_components();
    ASSERT_EQ(components.size(), expected_settings().size());
    for (std::size_t i = 0; i < components.size(); ++i)
    {
        const Expected_settings& expected = expected_settings()[i];
        SCOPED_TRACE(expected.type_name);
        ASSERT_EQ(components[i].info.type_name(), expected.type_name);
        const auto component = components[i].create(nullptr);
        ASSERT_TRUE(component);
        const auto& properties = component->properties();
        std::vector<std::string> keys = {"instance_id", "component_start_failure_handling", "user_data"};
        for (const auto& [key, value] : expected.properties)
            keys.push_back(key);
        EXPECT_EQ(properties.get_property_ids(), keys);
        for (const auto& [key, value] : expected.properties)
        {
            const auto property = properties.find_property(key);
            ASSERT_TRUE(property) << key;
            if (!value)
                continue;
            EXPECT_EQ(property->get_value().index(), value->index()) << key;
            EXPECT_EQ(keldo::cmp::property_value_to_string(property->get_value()),
                      keldo::cmp::property_value_to_string(*value))
                << key;
        }

        std::map<std::string, std::set<std::string>> pipe_types;
        const auto& info = components[i].info;
        for (const auto* pipes : {&info.input_pipes(), &info.output_pipes()})
            for (const auto& [id, pipe] : *pipes)
                pipe_types[id] = std::set<std::string>(pipe.type_set().type_names().begin(),
                                                       pipe.type_set().type_names().end());
        EXPECT_EQ(pipe_types, expected.pipe_types);
    }
}

TEST(Builtin_catalog, InstancesShareTheirTypesDescription)
{
    for (const auto& registered : builtin_components())
    {
        const auto a = registered.create(nullptr);
        const auto b = registered.create(nullptr);
        ASSERT_TRUE(a && b);
        EXPECT_EQ(&a->get_component_info(), &b->get_component_info());
        EXPECT_EQ(a->get_component_info().type_name(), registered.info.type_name());
    }
}

TEST(Builtin_catalog, RefusesStoredPropertyValues)
{
    const auto values = keldo::test::base_values("c1");
    auto incomplete = values;
    incomplete.erase("user_data");
    for (const auto& registered : builtin_components())
    {
        SCOPED_TRACE(registered.info.type_name());
        try
        {
            registered.create(&values);
            ADD_FAILURE() << "no exception";
        }
        catch (const keldo::cmp::Component_construction_from_properties_not_supported& e)
        {
            EXPECT_EQ(e.category(), "keldo::cmp");
            EXPECT_EQ(e.message().str(), "Component '" + registered.info.display_name().str() +
                                             "' with ID '" + registered.info.type_name() +
                                             "' does not support construction from properties.");
        }
        EXPECT_THROW(registered.create(&incomplete), std::out_of_range);
    }
}

TEST(Builtin_catalog, ASecondRegistrationKeepsTheFirst)
{
    const auto manager = keldo::cmp::man::Component_manager::instance();
    keldo::cmp::builtin::register_builtin_components(*manager);
    keldo::test::Captured_log log;
    keldo::cmp::builtin::register_builtin_components(*manager);

    int twice = 0;
    for (const auto& registered : builtin_components())
    {
        twice +=
            keldo::test::count_lines(log, "Error",
                                     "Component manager: Component '" + registered.info.display_name().str() +
                                         "' with ID '" + registered.info.type_name() + "' registered twice.");
        EXPECT_TRUE(manager->create_component(registered.info.type_name(), nullptr));
    }
    EXPECT_EQ(twice, static_cast<int>(builtin_components().size()));
}

} // namespace
