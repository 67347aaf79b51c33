// keldo_app_mwb_exe itself, started and closed as on a desktop: beside the
// real service and another GUI, its main window closed by the close that a
// window manager sends (WM_DELETE_WINDOW). The close runs inside a network
// namespace of its own, so that the program's servers and discovery run on
// their defaults and no announcement leaves the machine.
#include "main_window.h"
#include "support/peers/free_port.h"
#include "support/peers/namespace_self_run.h"
#include "support/qt/event_wait.h"
#include "support/qt/meshwright_in_process.h"
#include "support/qt/qt_test_environment.h"

#include <QElapsedTimer>
#include <QGuiApplication>
#include <QQmlApplicationEngine>
#include <QWindow>

// After Qt's headers: Xlib's macros (Status) would rename Qt's names.
#include "support/qt/x11_windows.h"
#include "support/service/controlled_service.h"
#include "support/service/service_process.h"
#include "support/temporary_folder.h"
#include "support/wait.h"

#include <gtest/gtest.h>
#include <xcb/xcb.h>

#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <iostream>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace keldo::test
{
namespace
{

namespace fs = std::filesystem;
using std::chrono::milliseconds;
using Clock = std::chrono::steady_clock;

// The main window's title: the banner.
const char* const main_window_title = "Keldo Meshwright (";
// How long a close may take to end the program: its event loop ends, it
// stops its services and goes.
constexpr milliseconds close_bound{10000};

// One start of the program in a folder of its own (its per-user folders there).
class Gui_start
{
  public:
    Gui_start(const fs::path& folder, const std::vector<std::string>& arguments,
              const std::string& platform = "xcb",
              const std::optional<std::string>& display_name = std::nullopt)
        : folder_(made(folder)),
          process_(built_program("keldo_app_mwb_exe"), arguments, folder_,
                   {{"HOME", folder_.string()},
                    {"XDG_CONFIG_HOME", (folder_ / "config").string()},
                    {"XDG_DATA_HOME", (folder_ / "data").string()},
                    {"XDG_CACHE_HOME", (folder_ / "cache").string()},
                    {"XDG_RUNTIME_DIR", folder_.string()},
                    {"QT_QPA_PLATFORM", platform},
                    // Qt's offscreen platform draws through the X display when it has one.
                    {"DISPLAY", display_name        ? *display_name
                                : platform == "xcb" ? display()
                                                    : std::string()}})
    {
    }

    // Its main window once it shows; 0 when the program ended first or the
    // window did not show within the limit. Each look is a connection of its
    // own to the display, as a desktop's tools look: when the last client of
    // an X server goes, the server starts anew, and a program that connects
    // then is refused.
    Window main_window(milliseconds limit = milliseconds(60000))
    {
        const auto deadline = Clock::now() + limit;
        while (Clock::now() < deadline && process_.running())
        {
            qt::X11_windows windows;
            const auto shown = windows.shown(process_.pid(), main_window_title);
            if (!shown.empty())
                return shown.front();
            std::this_thread::sleep_for(milliseconds(100));
        }
        return 0;
    }

    // The close of a window manager, on a connection of its own.
    static void close(Window window)
    {
        qt::X11_windows windows;
        windows.close(window);
    }

    // How the program ended: "exit status N", "signal N", or "running".
    std::string ending(milliseconds limit)
    {
        const auto deadline = Clock::now() + limit;
        while (process_.running() && Clock::now() < deadline)
            std::this_thread::sleep_for(milliseconds(10));
        return process_.running() ? "running" : process_.ending();
    }

    Service_process& process() { return process_; }

  private:
    static std::string display()
    {
        const char* name = std::getenv("DISPLAY");
        return name != nullptr ? name : "";
    }

    static fs::path made(const fs::path& folder)
    {
        fs::create_directories(folder);
        return folder;
    }

    fs::path folder_;
    Service_process process_;
};

// The real service, answering discovery as a service does on a network.
std::unique_ptr<Service_process> discoverable_service(Controlled_service& service)
{
    return service.start({"--v2-discovery", "on"});
}

TEST(Gui_start_and_close, a_close_a_second_after_the_window_shows_ends_the_program_with_status_0)
{
    Network_namespace space;
    if (!space.available())
        GTEST_SKIP() << space.error();
    ASSERT_TRUE(add_broadcast_interface(space));
    const auto output = run_inside(space, "Gui_start_and_close_inside.close_a_second_after_the_window_shows");
    EXPECT_TRUE(passed(output)) << output;
}

TEST(Gui_start_and_close_inside, close_a_second_after_the_window_shows)
{
    INSIDE_ONLY();
    ASSERT_TRUE(qt::X11_windows().open()) << "no X display";
    Temporary_folder folder;
    Controlled_service service(folder.path() / "service");
    fs::create_directories(folder.path() / "service");
    auto process = discoverable_service(service);
    for (int start = 1; start <= 5; ++start)
    {
        SCOPED_TRACE("start " + std::to_string(start));
        // The program as a user starts it: its own server and discoverer on.
        Gui_start gui(folder.path() / ("gui" + std::to_string(start)), {});
        const Window window = gui.main_window();
        ASSERT_NE(window, 0u) << gui.process().output();
        std::this_thread::sleep_for(milliseconds(1000));
        const auto sent = Clock::now();
        Gui_start::close(window);
        const std::string ending = gui.ending(close_bound);
        const auto took = std::chrono::duration_cast<milliseconds>(Clock::now() - sent).count();
        EXPECT_EQ(ending, "exit status 0") << "after the close, " << took << " ms\n"
                                           << gui.process().output();
        std::cout << "start " << start << ": " << ending << " " << took << " ms after the close\n";
        if (ending == "running")
        {
            gui.process().send(SIGKILL);
            (void)gui.ending(close_bound);
        }
    }
    process->send(SIGTERM);
    EXPECT_EQ(process->wait_for_exit(), 0);
}

// The program in this process, on the test's display: it connects to an
// address that never answers, and the window manager's close comes a second
// after the main window shows, while it is still "Connecting..." (or
// already "Disconnecting..." when it was asked to disconnect just before).
// The close ends an attempt and is taken once the program is disconnected.
void close_before_disconnected(bool disconnecting)
{
    // Before the application: the test's own connections to the display.
    ASSERT_TRUE(qt::X11_windows().open()) << "no X display";
    qt::Qt_test_environment environment([](const QString&) {});
    // A port nobody listens on: the attempt waits for an answer until it is given up.
    const std::string silent = "tcp://127.0.0.1:" + std::to_string(free_loopback_port());
    using keldo::gui::sys::Connection_status;
    const int result = qt::run_meshwright_in_process(
        {built_program("keldo_app_mwb_exe").string(), "--v2-server", "off", "--discoverer-service", "off"},
        [&](app::mwb::gui::Program_objects& objects)
        {
            auto& window = objects.window;
            auto* root = qobject_cast<QWindow*>(window.engine()->rootObjects().value(0));
            ASSERT_NE(root, nullptr);
            bool last_closed = false;
            QElapsedTimer since_close;
            QObject scope;
            QObject::connect(qGuiApp, &QGuiApplication::lastWindowClosed, &scope,
                             [&] { last_closed = true; });
            window.do_connection(QString::fromStdString(silent), "System_v2_dusty_delta", "", "");
            Window shown = 0;
            ASSERT_TRUE(qt::wait_with_events(
                [&]
                {
                    const auto found = qt::X11_windows().shown(::getpid(), main_window_title);
                    shown = found.empty() ? 0 : found.front();
                    return shown != 0;
                },
                60000));
            (void)qt::wait_with_events([] { return false; }, 1000);
            ASSERT_EQ(window.connection_status(), Connection_status::Connecting);
            if (disconnecting)
            {
                emit window.disconnect();
                ASSERT_EQ(window.connection_status(), Connection_status::Disconnecting);
            }
            since_close.start();
            Gui_start::close(shown);
            const bool taken =
                qt::wait_with_events([&] { return last_closed; }, static_cast<int>(close_bound.count()));
            EXPECT_TRUE(taken) << "the close was not taken within " << close_bound.count()
                               << " ms; the status is " << static_cast<int>(window.connection_status())
                               << ", the window " << (root->isVisible() ? "shown" : "hidden");
            EXPECT_EQ(window.connection_status(), Connection_status::Disconnected);
            std::cout << "the close " << (taken ? "taken " : "not taken within ") << since_close.elapsed()
                      << " ms after it came\n";
        });
    EXPECT_EQ(result, 0);
}

TEST(Gui_start_and_close, a_close_while_connecting_is_taken_once_the_attempt_has_ended)
{
    close_before_disconnected(false);
}

TEST(Gui_start_and_close, a_close_while_disconnecting_is_taken_once_disconnected)
{
    close_before_disconnected(true);
}

// A display that cannot be reached is told, and the program ends with
// status 1 (Qt's own attempt ends it with SIGABRT).
TEST(Gui_start_and_close, without_a_display_the_program_says_so_and_ends_with_status_1)
{
    Temporary_folder folder;
    const struct
    {
        const char* name;
        std::string display;
        const char* told;
    } cases[] = {
        {"no display named", "", "its name is not valid"},
        {"no X server on the display", ":" + std::to_string(900 + ::getpid() % 90),
         "refused every connection"},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        Gui_start gui(folder.path() / c.name, {"--v2-server", "off", "--discoverer-service", "off"}, "xcb",
                      c.display);
        EXPECT_EQ(gui.ending(milliseconds(30000)), "exit status 1") << gui.process().output();
        EXPECT_NE(gui.process().output().find(c.told), std::string::npos) << gui.process().output();
    }
}

// The programs' discovery off here: a start of the program itself beside a
// service and another GUI, on the test's display (its own socket, not one
// of a namespace).
TEST(Gui_start_and_close, two_hundred_starts_beside_a_service_and_another_gui_end_by_no_signal)
{
    ASSERT_TRUE(qt::X11_windows().open()) << "no X display";
    Temporary_folder folder;
    fs::create_directories(folder.path() / "service");
    Controlled_service service(folder.path() / "service");
    auto process = service.start();
    const std::vector<std::string> arguments = {"--v2-server", "off", "--discoverer-service", "off"};
    // Another GUI, without the display (offscreen), so that nothing holds
    // the test's X server between the starts.
    auto other_arguments = arguments;
    other_arguments.insert(other_arguments.end(), {"--log-to-stdout", "Debug"});
    Gui_start other(folder.path() / "other", other_arguments, "offscreen");
    ASSERT_TRUE(wait_until([&]
                           { return other.process().output().find("Start UI-loop") != std::string::npos; },
                           std::chrono::seconds(60)))
        << other.process().output();
    // A desktop tool that looks at the display again and again, on a
    // connection of its own each time: whenever it is the last client to
    // go, the X server starts anew and drops the connections that came
    // meanwhile (a program that connects then is refused).
    std::atomic<bool> looking{true};
    std::thread looker(
        [&]
        {
            while (looking)
                xcb_disconnect(xcb_connect(nullptr, nullptr));
        });
    // One after the other, as the review's loop started them.
    constexpr int starts = 200;
    std::vector<std::string> failures;
    for (int start = 0; start < starts; ++start)
    {
        const fs::path start_folder = folder.path() / ("gui" + std::to_string(start));
        Gui_start gui(start_folder, arguments);
        const Window window = gui.main_window();
        if (window != 0)
            Gui_start::close(window);
        const std::string ending = gui.ending(window != 0 ? close_bound : milliseconds(0));
        if (ending == "running")
        {
            gui.process().send(SIGKILL);
            (void)gui.ending(close_bound);
        }
        if (window == 0 || ending != "exit status 0")
            failures.push_back("start " + std::to_string(start + 1) + ": " +
                               (window == 0 ? "no window, " : "") + ending + "\n" + gui.process().output());
        else
            fs::remove_all(start_folder);
    }
    looking = false;
    looker.join();
    for (const auto& failure : failures)
        ADD_FAILURE() << failure;
    std::cout << starts - static_cast<int>(failures.size()) << " of " << starts
              << " starts ended with status 0\n";
    other.process().send(SIGTERM);
    (void)other.ending(close_bound);
    process->send(SIGTERM);
    EXPECT_EQ(process->wait_for_exit(), 0);
}

} // namespace
} // namespace keldo::test
