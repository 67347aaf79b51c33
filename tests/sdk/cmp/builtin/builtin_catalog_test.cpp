#include "keldo/cmp/builtin/builtin_catalog.h"

#include "keldo/cmp/man/component_manager.h"
#include "keldo/exception.h"
#include "support/captured_log.h"
#include "support/log_lines.h"
#include "support/probe_component.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <set>
#include <stdexcept>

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
