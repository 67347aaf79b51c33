// The sensor manager: sensors as grids of values under reader/writer locks,
// their signals, and the errors of unknown names and indexes.
#include "keldo/gui/sen/logic/sensor_manager.h"

#include "support/qt/qt_test.h"

#include <QFile>
#include <QSignalSpy>

#include <gtest/gtest.h>

#include <stdexcept>

namespace
{

using keldo::gui::sen::logic::Sensor_index_too_big;
using keldo::gui::sen::logic::Sensor_manager;
using keldo::gui::sen::logic::Sensor_page_kind;

using Sensor_manager_test = keldo::test::qt::Qt_test;

TEST_F(Sensor_manager_test, a_sensor_without_initial_values_holds_zeros_and_refuses_indexes_past_its_end)
{
    Sensor_manager manager;
    QSignalSpy created(&manager, &Sensor_manager::sensor_created);
    manager.create_sensor("imu", "Degree", Sensor_page_kind::Compass, 3, 1);
    ASSERT_EQ(created.count(), 1);
    EXPECT_EQ(created.at(0).at(0).toString(), "imu");
    EXPECT_EQ(created.at(0).at(1).toString(), "Degree");
    EXPECT_EQ(created.at(0).at(2).toString(), "/sen/widgets/compass/CompassPage.qml");

    EXPECT_EQ(manager.get_number_of_rows(QStringLiteral("imu")), 3);
    EXPECT_EQ(manager.get_number_of_columns(QStringLiteral("imu")), 1);
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(manager.get_value_at_index(QStringLiteral("imu"), i), 0.0);
    try
    {
        manager.get_value_at_index(QStringLiteral("imu"), 3);
        ADD_FAILURE() << "index 3 of 3 values was read";
    }
    catch (const Sensor_index_too_big& e)
    {
        EXPECT_STREQ(e.what(), "keldo::gui::sen::logic: Sensor index too big.");
    }
    EXPECT_THROW(manager.get_value_at_index(QStringLiteral("imu"), -1), keldo::Bad_cast_to);
    EXPECT_THROW(manager.set_value_at_index("imu", 3, 1.0), Sensor_index_too_big);
    EXPECT_THROW(manager.set_value_at_index("imu", -1, 1.0), keldo::Bad_cast_to);
}

TEST_F(Sensor_manager_test, writes_signal_once_each_and_a_second_create_of_a_name_is_ignored)
{
    Sensor_manager manager;
    manager.create_sensor("t", "Celcius", Sensor_page_kind::Thermometer, 2, 1);
    QSignalSpy created(&manager, &Sensor_manager::sensor_created);
    QSignalSpy changed(&manager, &Sensor_manager::sensor_data_changed);
    QSignalSpy deleted(&manager, &Sensor_manager::sensor_deleted);

    manager.create_sensor("t", "Degree", Sensor_page_kind::Compass, 5, 1);
    EXPECT_EQ(created.count(), 0);
    EXPECT_EQ(manager.get_number_of_rows(QStringLiteral("t")), 2);

    manager.set_value_at_index("t", 1, 21.6);
    ASSERT_EQ(changed.count(), 1);
    EXPECT_EQ(changed.at(0).at(0).toString(), "t");
    EXPECT_EQ(manager.get_value_at_index(QStringLiteral("t"), 1), 21.6);

    manager.create_sensor("u", "m", Sensor_page_kind::Time_series, 1, 1);
    EXPECT_EQ(manager.sensor_names(), (std::vector<std::string>{"t", "u"}));
    manager.delete_sensor("t");
    ASSERT_EQ(deleted.count(), 1);
    EXPECT_EQ(deleted.at(0).at(0).toString(), "t");
    EXPECT_FALSE(manager.exists_sensor(QStringLiteral("t")));
    EXPECT_EQ(manager.sensor_names(), std::vector<std::string>{"u"});
}

TEST_F(Sensor_manager_test, unknown_names_throw_out_of_range)
{
    Sensor_manager manager;
    const auto expect_out_of_range = [](const auto& call)
    {
        try
        {
            call();
            ADD_FAILURE() << "an unknown name was accepted";
        }
        catch (const std::out_of_range& e)
        {
            EXPECT_STREQ(e.what(), "invalid unordered_map<K, T> key");
        }
    };
    expect_out_of_range([&] { manager.delete_sensor("none"); });
    expect_out_of_range([&] { manager.set_value_at_index("none", 0, 1.0); });
    expect_out_of_range([&] { manager.get_value_at_index(QStringLiteral("none"), 0); });
    expect_out_of_range([&] { manager.get_number_of_rows(QStringLiteral("none")); });
    EXPECT_FALSE(manager.exists_sensor(std::string("none")));
}

TEST_F(Sensor_manager_test, a_manager_makes_the_pages_and_the_gauges_available)
{
    Sensor_manager manager;
    for (const auto& [kind, file] : keldo::gui::sen::logic::sensor_page_files())
        EXPECT_TRUE(QFile::exists(QStringLiteral(":") + QString::fromStdString(file))) << file;
    EXPECT_TRUE(QFile::exists(QStringLiteral(":/sen/widgets/Sensors.qml")));
    EXPECT_TRUE(QFile::exists(QStringLiteral(":/sen/widgets/pageFactory.js")));
}

} // namespace
