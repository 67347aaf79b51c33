// The sensor manager: sensors as grids of values under reader/writer locks,
// their signals, and the errors of unknown names and indexes.
#include "keldo/gui/sen/logic/sensor_manager.h"

#include "support/qt/qt_test.h"

#include <QFile>
#include <QSignalSpy>

#include <gtest/gtest.h>

#include <stdexcept>
#include <thread>
#include <vector>

namespace
{

using keldo::gui::sen::logic::Sensor_index_too_big;
using keldo::gui::sen::logic::Sensor_manager;
using keldo::gui::sen::logic::Sensor_page_kind;

using Sensor_manager_test = keldo::test::qt::Qt_test;

// Three rows and one column hold values at indexes 0 to 2. Reading and writing are held to the
// same limits.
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
    // Written out instead of EXPECT_THROW because the text of the exception is checked too.
    try
    {
        // Index 3 equals the number of values and is the first one past the end.
        manager.get_value_at_index(QStringLiteral("imu"), 3);
        ADD_FAILURE() << "index 3 of 3 values was read";
    }
    catch (const Sensor_index_too_big& e)
    {
        EXPECT_STREQ(e.what(), "keldo::gui::sen::logic: Sensor index too big.");
    }
    // A negative index is refused as a failed conversion, with an exception other than the one
    // expected for index 3. Code that handles bad indexes has to reckon with both.
    EXPECT_THROW(manager.get_value_at_index(QStringLiteral("imu"), -1), keldo::Bad_cast_to);
    EXPECT_THROW(manager.set_value_at_index("imu", 3, 1.0), Sensor_index_too_big);
    EXPECT_THROW(manager.set_value_at_index("imu", -1, 1.0), keldo::Bad_cast_to);
}

// Creating, writing and deleting each send one signal that carries the sensor's name, and a
// refused create sends none.
TEST_F(Sensor_manager_test, writes_signal_once_each_and_a_second_create_of_a_name_is_ignored)
{
    Sensor_manager manager;
    manager.create_sensor("t", "Celcius", Sensor_page_kind::Thermometer, 2, 1);
    // The spies are attached after the first create, so their counts start from zero with the
    // sensor already there.
    QSignalSpy created(&manager, &Sensor_manager::sensor_created);
    QSignalSpy changed(&manager, &Sensor_manager::sensor_data_changed);
    QSignalSpy deleted(&manager, &Sensor_manager::sensor_deleted);

    manager.create_sensor("t", "Degree", Sensor_page_kind::Compass, 5, 1);
    EXPECT_EQ(created.count(), 0);
    // Still 2 rows, not the 5 of the second call: the first definition stays as it was, and the
    // caller gets no error.
    EXPECT_EQ(manager.get_number_of_rows(QStringLiteral("t")), 2);

    manager.set_value_at_index("t", 1, 21.6);
    ASSERT_EQ(changed.count(), 1);
    // The change signal names the sensor but is not checked for a value; the value is read back
    // from the manager.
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

TEST_F(Sensor_manager_test, a_receiver_on_the_writing_thread_may_read_the_manager_at_once)
{
    // Signals go out after the locks are released: a direct receiver that
    // reads would otherwise wait on the lock its own thread holds.
    Sensor_manager manager;
    manager.create_sensor("v", "V", Sensor_page_kind::Time_series, 2, 1);
    std::vector<double> seen;
    // The direct connection runs the lambda inside set_value_at_index, on the thread that writes
    // and before the call returns. A queued one would run after the write was long over and would
    // show nothing about the locks.
    QObject::connect(
        &manager, &Sensor_manager::sensor_data_changed, &manager,
        [&](const QString& name)
        {
            // The new value is already stored when the signal goes out: the first write gives 1 +
            // 0 = 1, the second 1 + 2 = 3.
            seen.push_back(manager.get_value_at_index(name, 0) + manager.get_value_at_index(name, 1));
            EXPECT_EQ(manager.sensor_names().size(), 1u);
        },
        Qt::DirectConnection);
    manager.set_value_at_index("v", 0, 1.0);
    manager.set_value_at_index("v", 1, 2.0);
    EXPECT_EQ(seen, (std::vector<double>{1.0, 3.0}));
}

// Four threads write, each to a sensor of its own, while this thread lists and reads them all.
// Sensors are only added during that time and not deleted.
TEST_F(Sensor_manager_test, writers_on_data_threads_and_a_reader_on_the_gui_thread_meet)
{
    Sensor_manager manager;
    QSignalSpy created(&manager, &Sensor_manager::sensor_created);
    std::vector<std::thread> writers;
    for (int w = 0; w < 4; ++w)
        writers.emplace_back(
            [&manager, w]
            {
                const std::string name = "w" + std::to_string(w);
                for (int i = 0; i < 500; ++i)
                {
                    // Repeated on each pass on purpose: after the first it changes nothing, but it
                    // competes with the readers and other writers, and the value written before
                    // has to survive it.
                    manager.create_sensor(name, "V", Sensor_page_kind::Time_series, 1, 1);
                    manager.set_value_at_index(name, 0, i);
                }
            });
    int reads = 0;
    while (reads < 2000)
    {
        for (const auto& name : manager.sensor_names())
        {
            if (manager.exists_sensor(QString::fromStdString(name)))
            {
                // A sensor may be read between its creation and its first write, when it holds
                // zero; afterwards it holds 0 to 499. An unknown name would throw, but a listed
                // one stays until the deletions below.
                EXPECT_GE(manager.get_value_at_index(QString::fromStdString(name), 0), 0.0);
            }
        }
        ++reads;
    }
    // Joined before the final checks, so that the last writes are done and no thread still uses
    // the manager.
    for (auto& writer : writers)
        writer.join();
    // Created on data threads, announced to this thread by queued delivery.
    EXPECT_TRUE(wait_until([&] { return created.count() == 4; }));
    for (int w = 0; w < 4; ++w)
        EXPECT_EQ(manager.get_value_at_index(QString("w%1").arg(w), 0), 499.0);
    // Sensors made on the data threads belong with the manager's thread.
    for (int w = 0; w < 4; ++w)
        manager.delete_sensor("w" + std::to_string(w));
    // Deleting from this thread works for sensors that were created on others.
    EXPECT_TRUE(manager.sensor_names().empty());
}

TEST_F(Sensor_manager_test, unknown_names_throw_out_of_range)
{
    Sensor_manager manager;
    // Fails in three ways: the call returns, the text differs, or an exception of another type
    // leaves the lambda and ends the test.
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
    // Asking whether a sensor exists answers false for an unknown name instead of throwing, which
    // makes it the call to use before the others.
    EXPECT_FALSE(manager.exists_sensor(std::string("none")));
}

TEST_F(Sensor_manager_test, a_manager_makes_the_pages_and_the_gauges_available)
{
    // Made before the files are looked up, as its construction is what has to make them available.
    Sensor_manager manager;
    // The leading colon marks a path in Qt's resource system, so ":" and
    // "/sen/widgets/compass/CompassPage.qml" name a file built into the program and not one on
    // disk.
    for (const auto& [kind, file] : keldo::gui::sen::logic::sensor_page_files())
        EXPECT_TRUE(QFile::exists(QStringLiteral(":") + QString::fromStdString(file))) << file;
    EXPECT_TRUE(QFile::exists(QStringLiteral(":/sen/widgets/Sensors.qml")));
    EXPECT_TRUE(QFile::exists(QStringLiteral(":/sen/widgets/pageFactory.js")));
}

} // namespace
