// The GUI program connected to the real service with every plugin. Each
// DISCOVER_DEVICES that any client asks makes the service publish the
// devices its discoverers found (thousands with the full plugin set, about
// 13 MB) to every GUI; the same devices again leave the GUI's memory level.
#include "application.h"
#include "main_controller.h"
#include "main_window.h"

#include "keldo/gui/mdl/component_description_model.h"
#include "keldo/pb/controlmessages/v1/ControlMessages.pb.h"

#include "support/qt/event_wait.h"
#include "support/qt/meshwright_alone.h"
#include "support/resident_memory.h"
#include "support/service/control_requests.h"
#include "support/service/controlled_service.h"
#include "support/service/service_process.h"
#include "support/temporary_folder.h"

#include <QElapsedTimer>
#include <QQmlApplicationEngine>

#include <gtest/gtest.h>

#include <atomic>
#include <csignal>
#include <iostream>
#include <string>
#include <thread>
#include <vector>

namespace keldo::test
{
namespace
{

namespace v1 = keldo::pb::controlmessages::v1;

// The GUI runs on this thread, the service in a process of its own. After the window has
// connected, twenty rounds each ask from a second thread, wait until the model is quiet and note
// the resident bytes; the list is judged once the GUI has ended.
TEST(Discovered_devices, the_same_devices_again_leave_the_gui_s_memory_level)
{
    Temporary_folder folder;
    Controlled_service service(folder.path());
    auto process = service.start({"--v2-cmp-search-path", built_program("keldo_plugins").string()});
    constexpr int requests = 20;
    std::vector<std::size_t> resident;
    int device_rows = 0;
    const int code = qt::run_meshwright_alone(
        KELDO_TEST_PROGRAM,
        [&](app::mwb::gui::Program_objects& objects, QObject* modules)
        {
            auto& window = objects.window;
            const auto model = objects.controller.component_description_model();
            // What the model is told, to see when an event's devices are in.
            QElapsedTimer quiet;
            // QElapsedTimer has no defined reading before its start, so it starts before the first
            // signal can restart it.
            quiet.start();
            int changes = 0;
            const auto changed = [&]
            {
                ++changes;
                quiet.restart();
            };
            QObject::connect(model.get(), &QAbstractItemModel::rowsInserted, changed);
            QObject::connect(model.get(), &QAbstractItemModel::dataChanged, changed);
            // True once more than the given number of changes has come and 1.5 seconds have passed
            // since the last. With 12 changes before a request, the 13th makes the count fit, and
            // each further one starts the 1.5 seconds again.
            const auto settled = [&](int since) { return changes > since && quiet.elapsed() > 1500; };

            window.do_connection(QString::fromStdString(service.control()),
                                 QString::fromStdString(app::mwb::gui::default_system_name()), QString(),
                                 QString());
            // A failed ASSERT leaves only this lambda. The list of readings then stays short,
            // which the size check after the run reports.
            ASSERT_TRUE(qt::wait_with_events([&] { return modules->property("visible").toBool(); }, 60000))
                << "not connected\n"
                << process->output();
            // The list and the devices the GUI asks for itself once connected.
            ASSERT_TRUE(qt::wait_with_events([&] { return settled(0) && model->rowCount() > 1000; }, 120000))
                << model->rowCount() << " rows\n"
                << process->output();
            for (int request = 1; request <= requests; ++request)
            {
                SCOPED_TRACE("request " + std::to_string(request));
                // Taken before the client thread starts, so devices that reach the model ahead of
                // the client's answer count as well.
                const int before = changes;
                std::atomic<bool> answered{false};
                bool discovered = false;
                // The request blocks its caller, so it has a thread of its own while this one goes
                // on handling the GUI's events.
                std::thread client(
                    [&]
                    {
                        Control_requests control(service.control(), 60000);
                        const auto answer = control.request(v1::DISCOVER_DEVICES);
                        // A plain bool is enough here: it is written before the atomic store and
                        // read after the join.
                        discovered =
                            answer.has_response() && answer.response().type() == v1::DISCOVER_DEVICES;
                        answered = true;
                    });
                const bool done = qt::wait_with_events([&] { return answered.load(); }, 90000);
                // Joined before the assertion, because returning with a thread that is still
                // joinable would end the program through std::terminate.
                client.join();
                ASSERT_TRUE(done && discovered) << process->output();
                ASSERT_TRUE(qt::wait_with_events([&] { return settled(before); }, 60000))
                    << "the devices of the event did not come in";
                resident.push_back(resident_bytes());
            }
            device_rows = model->rowCount();
        });
    EXPECT_EQ(code, 0);
    // Also guards resident[1] and back() below.
    ASSERT_EQ(resident.size(), static_cast<std::size_t>(requests));
    constexpr std::size_t megabyte = 1024 * 1024;
    std::cout << device_rows << " rows; resident MB after each DISCOVER_DEVICES:";
    for (const auto r : resident)
        std::cout << " " << r / megabyte;
    std::cout << "\n";
    if (resident_memory_tells)
    {
        // The second reading is the base, so growth in the first two rounds is not counted. If
        // each of the other 18 rounds kept 13 MB, the last would be 234 MB above it and fail.
        EXPECT_LT(resident.back(), resident[1] + 100 * megabyte)
            << "resident bytes after the second " << resident[1] << ", after the last " << resident.back();
    }
    process->send(SIGTERM);
    process->wait_for_exit();
}

} // namespace
} // namespace keldo::test
