// The main window: its connection states, connection requests from QML, the
// manual address rule of the main scene and the addresses it opens.
#include "application.h"
#include "main_controller.h"
#include "main_window.h"

#include "keldo/cmp/system_services.h"
#include "keldo/gui/mdl/data_content_model.h"
#include "keldo/gui/mdl/discovered_systems_model.h"
#include "keldo/gui/mdl/notification_model.h"
#include "keldo/gui/wrp/keldo_meshwright_wrapper_widget.h"
#include "keldo/lyr/msg/sys/discovered_system.h"
#include "keldo/system_type.h"

#include "support/captured_log.h"
#include "support/qt/plain_text.h"
#include "support/qt/qt_test.h"
#include "support/qt/qt_test_environment.h"

#include <QQmlApplicationEngine>
#include <QQuickWindow>
#include <QSignalSpy>

#include <gtest/gtest.h>

namespace keldo::test
{
namespace
{

namespace discovery = keldo::pb::controlmessages::v1::discovery;
using keldo::app::mwb::gui::Main_controller;
using keldo::app::mwb::gui::Main_window;
using keldo::gui::sys::Connection_status;
using System_handle = std::shared_ptr<keldo::msg::controlmessages::v1::Discovered_system_safe>;

// Each pair is urn first, then url. Both are strings, so the compiler will not notice a swap. An
// empty list gives a system without services, which is enough for tests that only look at the
// status.
System_handle system_with_services(const std::vector<std::pair<std::string, std::string>>& services)
{
    auto message = std::make_shared<discovery::DiscoveredSystemMessage>();
    message->set_name("remote");
    message->set_hostname("remote-host");
    for (const auto& [urn, url] : services)
    {
        auto* service = message->add_services();
        service->set_urn(urn);
        service->set_url(url);
    }
    return std::make_shared<keldo::msg::controlmessages::v1::Discovered_system_safe>(message);
}

// A real window on the models of a real controller, but with none of the controller's signals
// joined to it here. The tests take the controller's part: they report connection states by
// calling update_when_connection_status_changed, and watch with spies what the window asks for.
class Main_window_test : public qt::Qt_test
{
  protected:
    Main_window_test() : window(QString::fromStdString(keldo::app::mwb::gui::make_gui_banner()))
    {
        window.set_discovered_systems_model(controller.discovered_systems_model());
        window.set_notification_model(controller.notification_model());
        window.set_data_content_model(controller.data_content_model());
        window.set_system_names(keldo::app::mwb::gui::manual_system_names(),
                                keldo::app::mwb::gui::default_system_name());
        // The captured addresses are shared by the whole process. Taking them drops what an
        // earlier test may have left.
        qt::Captured_urls::instance().take();
    }

    // value(0) gives null when no scene was loaded, where at(0) would not be allowed.
    QObject* root() const { return window.engine()->rootObjects().value(0); }

    // Declared before the window, so the models the window is given outlive it.
    Main_controller controller;
    Main_window window;
};

TEST_F(Main_window_test, starts_disconnected_with_its_scene_and_the_manual_system_names)
{
    ASSERT_TRUE(window.scene_loaded());
    EXPECT_EQ(window.connection_status(), Connection_status::Disconnected);
    EXPECT_FALSE(window.is_connected());
    // rfind with position 0 compares only the beginning, so whatever the banner has after "Dusty
    // Delta " is left open.
    EXPECT_EQ(window.app_name().toStdString().rfind("Keldo Meshwright (Dusty Delta ", 0), 0u);
    // The keys are the labels shown to the user, the values are the names that do_connection
    // accepts.
    const QVariantMap expected{{"Brisk Beacon [System V1]", "System_v1_brisk_beacon"},
                               {"Calm Cedar [System V2]", "System_v2_calm_cedar"},
                               {"Dusty Delta [System V2]", "System_v2_dusty_delta"}};
    EXPECT_EQ(window.system_names(), expected);
    EXPECT_EQ(window.default_system_name(), "System_v2_dusty_delta");
    EXPECT_TRUE(root()->property("connectionPanel").value<QObject*>()->property("visible").toBool());
}

TEST_F(Main_window_test, reported_states_move_the_status_as_the_table_says)
{
    const auto system = system_with_services({});
    // A row reads: in state from, the report gives state to. Reports do not simply overwrite the
    // status: a connected window ignores Connecting and Disconnected, and takes Disconnecting as
    // Lost.
    const struct
    {
        Connection_status from;
        Connection_status reported;
        Connection_status to;
    } cases[] = {
        {Connection_status::Disconnected, Connection_status::Connecting, Connection_status::Connecting},
        {Connection_status::Connected, Connection_status::Connecting, Connection_status::Connected},
        {Connection_status::Connecting, Connection_status::Connected, Connection_status::Connected},
        {Connection_status::Connected, Connection_status::Disconnecting, Connection_status::Lost},
        {Connection_status::Lost, Connection_status::Connected, Connection_status::Connected},
        {Connection_status::Connected, Connection_status::Disconnected, Connection_status::Connected},
    };
    for (const auto& c : cases)
    {
        // Into the starting state.
        emit window.disconnect();
        // The disconnect signal alone takes a connected window only as far as Disconnecting. This
        // call completes the step to Disconnected, so every case starts from the same state
        // whatever the previous one left.
        QMetaObject::invokeMethod(&window, "on_disconnected");
        if (c.from == Connection_status::Connecting)
            window.update_when_connection_status_changed(Connection_status::Connecting, system);
        else if (c.from == Connection_status::Connected || c.from == Connection_status::Lost)
            window.update_when_connection_status_changed(Connection_status::Connected, system);
        // Lost is reached in two steps: Connected was reported just above, and Disconnecting on
        // top of it gives Lost.
        if (c.from == Connection_status::Lost)
            window.update_when_connection_status_changed(Connection_status::Disconnecting, system);
        // Ends the test if the starting state was not reached, as the rest of the case would then
        // prove nothing.
        ASSERT_EQ(window.connection_status(), c.from);
        QSignalSpy changed(&window, &Main_window::connectionStatusChanged);
        window.update_when_connection_status_changed(c.reported, system);
        EXPECT_EQ(window.connection_status(), c.to)
            << static_cast<int>(c.from) << " " << static_cast<int>(c.reported);
        // The signal comes once per report, even where the status stays as it was, as with
        // Connected and a reported Connecting. Its listeners cannot take it as proof of a new
        // value.
        EXPECT_EQ(changed.count(), 1);
    }
    // Relies on the last case of the table leaving the window Connected. A row added at the end
    // has to keep that.
    EXPECT_TRUE(window.is_connected());
    window.update_when_connection_status_changed(Connection_status::Disconnecting, system);
    EXPECT_TRUE(window.is_connected()) << "a lost connection still counts as connected";
}

TEST_F(Main_window_test, disconnecting_twice_asks_twice_and_changes_the_status_once)
{
    window.update_when_connection_status_changed(Connection_status::Connected, system_with_services({}));
    // Both spies are made after the connection, so they count only the two disconnections.
    QSignalSpy asked(&window, &Main_window::services_disconnection_requested);
    QSignalSpy changed(&window, &Main_window::connectionStatusChanged);
    emit window.disconnect();
    emit window.disconnect();
    EXPECT_EQ(asked.count(), 2);
    // The second request finds the window already at Disconnecting. The demand is passed on again,
    // but no change is signalled, unlike a repeated report from the controller.
    EXPECT_EQ(changed.count(), 1);
    EXPECT_EQ(window.connection_status(), Connection_status::Disconnecting);
}

TEST_F(Main_window_test, a_manual_connection_builds_the_system_and_bad_texts_do_nothing)
{
    QSignalSpy requested(&window, &Main_window::services_connection_requested);
    // The arguments are the address, the system name, the hardware id and the security. The
    // version 2 expected below follows from the chosen name.
    window.do_connection("tcp://10.1.2.3:4000", "System_v2_calm_cedar", "HW-7", "curve");
    ASSERT_EQ(requested.count(), 1);
    const auto system = requested.takeFirst().at(0).value<System_handle>();
    {
        // Read access is held only within this block and let go before the next connection is
        // made.
        const auto reader = system->read();
        EXPECT_EQ(lyr::msg::sys::discovered_system_version(*reader), 2u);
        EXPECT_EQ(reader->hardware_id(), "HW-7");
        // A typed address says nothing about the system's identity, so the guid stays empty.
        EXPECT_TRUE(reader->guid().empty());
        ASSERT_GT(reader->services_size(), 0);
        EXPECT_EQ(reader->services(0).url(), "tcp://10.1.2.3:4000");
        ASSERT_EQ(reader->services(0).security_size(), 1);
        EXPECT_EQ(reader->services(0).security(0), "curve");
    }
    window.do_connection("tcp://10.1.2.3:4000", "System_v2_dusty_delta", "", "");
    ASSERT_EQ(requested.count(), 1);
    // An empty security text gives no entry at all, rather than one empty entry.
    EXPECT_EQ(requested.takeFirst().at(0).value<System_handle>()->read()->services(0).security_size(), 0);

    // Capturing starts here, so the warnings looked for below can only come from the calls that
    // follow.
    Captured_log log(keldo::log::Severity::Warning);
    window.do_connection("", "System_v2_dusty_delta", "", "");
    window.do_connection("tcp://10.1.2.3:4000", "", "", "");
    window.do_connection("tcp://10.1.2.3:4000", "System_v9", "", "");
    window.do_connection(5);
    // Not a connection, but the same rule: an unknown word is logged and otherwise has no effect
    // here.
    window.setMinimumSeverityLevel("Loud");
    // takeFirst has emptied the spy, so zero means that none of the calls above asked for a
    // connection.
    EXPECT_EQ(requested.count(), 0);
    EXPECT_TRUE(log.mentions("System_v9"));
    EXPECT_TRUE(log.mentions("Loud"));
}

TEST_F(Main_window_test, web_builder_endpoints_come_from_the_connected_system)
{
    auto system = system_with_services({{"keldo:service/webbuilder", "http://10.0.0.2:8080/"}});
    window.update_when_connection_status_changed(Connection_status::Connected, system);
    EXPECT_EQ(window.web_builder_endpoint(), QUrl("http://10.0.0.2:8080/"));
    EXPECT_TRUE(window.web_builder_edit_endpoint().isEmpty());
    EXPECT_EQ(window.system_name(), "remote");

    // The edit address is a service nested below the web builder's own, not a second one beside
    // it.
    system->write()->mutable_services(0)->add_services()->set_urn("keldo:service/webbuilder/edit");
    system->write()->mutable_services(0)->mutable_services(0)->set_url("http://10.0.0.2:8080/edit");
    // The same handle is reported again after its message was changed, and the window has to read
    // the addresses anew although it is already connected.
    window.update_when_connection_status_changed(Connection_status::Connected, system);
    EXPECT_EQ(window.web_builder_edit_endpoint(), QUrl("http://10.0.0.2:8080/edit"));
}

// The address is announced by the connected system, so the window checks its scheme before handing
// it to the desktop: http and https are opened, a file or javascript address ends in a warning.
TEST_F(Main_window_test, the_web_builder_tile_opens_only_http_addresses)
{
    const struct
    {
        const char* announced;
        bool opened;
    } cases[] = {
        {"file:///etc/passwd", false},
        {"javascript:alert(1)", false},
        {"http://10.0.0.2:8080/", true},
        {"https://builder.example.invalid/", true},
    };
    for (const auto& c : cases)
    {
        // Each case replaces the announced address by reporting another system, without a
        // disconnection in between.
        window.update_when_connection_status_changed(
            Connection_status::Connected, system_with_services({{"keldo:service/webbuilder", c.announced}}));
        // A new log per case, so a warning from an earlier address is not counted again.
        Captured_log log(keldo::log::Severity::Warning);
        window.on_module_requested("webbuilder");
        // Runs the events before the addresses are taken, so an opening left to the event loop is
        // seen too.
        process_events();
        // Taking also empties the capture, so each case starts from none.
        const auto opened = qt::Captured_urls::instance().take();
        EXPECT_EQ(opened.size(), c.opened ? 1 : 0) << c.announced;
        // A failed EXPECT does not end the test, so the list is checked again before front is
        // used.
        if (c.opened && !opened.isEmpty())
        {
            EXPECT_EQ(opened.front(), QUrl(c.announced));
        }
        // Exactly one of the two is expected for each address: it is opened, or the warning is
        // logged.
        EXPECT_EQ(log.mentions("only http and https"), !c.opened) << c.announced;
    }
}

TEST_F(Main_window_test, manual_addresses_become_tcp_addresses_with_a_port)
{
    const struct
    {
        const char* typed;
        const char* url;
    } cases[] = {
        {"myhost", "tcp://myhost:12345"},
        {"udp://h:99", "tcp://h:99"},
        {"", "tcp://localhost:12345"},
        {"tcp://h", "tcp://h:12345"},
        {"10.0.0.5:7000", "tcp://10.0.0.5:7000"},
        {"tcp://h:1/some/path", "tcp://h:1"},
        // A host and a port, not a scheme and a path.
        {"localhost:23450", "tcp://localhost:23450"},
        {"127.0.0.1:23450", "tcp://127.0.0.1:23450"},
        {"tcp://host:1", "tcp://host:1"},
        {"host", "tcp://host:12345"},
        {"[::1]:7000", "tcp://[::1]:7000"},
        // What is not a host with an optional port is refused ("").
        {"tcp://localhost:12345tcp://localhost:1", ""},
        {"localhost:12345tcp", ""},
        {"host:", ""},
        {"host:65536", ""},
        {"host:1:2", ""},
        {"ho st:1", ""},
        {"user@host:1", ""},
        {"host:1?x=1", ""},
    };
    for (const auto& c : cases)
    {
        QVariant url;
        // manualUrl is a function of the QML scene. Such functions take and return QVariant, so
        // other argument types would not find it.
        ASSERT_TRUE(QMetaObject::invokeMethod(root(), "manualUrl", Q_RETURN_ARG(QVariant, url),
                                              Q_ARG(QVariant, QString::fromUtf8(c.typed))));
        EXPECT_EQ(url.toString().toStdString(), c.url) << c.typed;
    }
}

TEST_F(Main_window_test, a_manual_address_with_trailing_garbage_is_refused_with_a_notification)
{
    QSignalSpy requested(&window, &Main_window::services_connection_requested);
    QObject* dialog = root()->property("manualDialog").value<QObject*>();
    ASSERT_NE(dialog, nullptr);
    // The text begins with a valid address and port. The whole of it is judged, so the first part
    // must not be used for a connection.
    dialog->property("addressField").value<QObject*>()->setProperty("text", "tcp://localhost:12345tcp://x:1");
    // Has the same effect as confirming the dialog, without a click on its button.
    QMetaObject::invokeMethod(dialog, "accept");
    process_events();
    EXPECT_EQ(requested.count(), 0);
    QObject* toast = root()->property("toast").value<QObject*>();
    ASSERT_NE(toast, nullptr);
    // The notification repeats the text exactly as typed, so the user can see what was refused.
    EXPECT_EQ(toast->property("text").toString().toStdString(),
              "Not a host with an optional port: tcp://localhost:12345tcp://x:1");
    EXPECT_EQ(toast->property("severity").toString(), "Warning");
}

TEST_F(Main_window_test, the_scene_hands_the_connected_systems_addresses_to_the_controls_and_the_graph_editor)
{
    auto system = std::make_shared<discovery::DiscoveredSystemMessage>(
        cmp::make_discovered_system("tcp://*:23456", 3, "remote-guid"));
    system->set_hostname("remote-host");
    auto* builder = system->add_services();
    builder->set_urn("keldo:service/webbuilder");
    builder->set_url("http://remote-host:8080/");
    auto* edit = builder->add_services();
    edit->set_urn("keldo:service/webbuilder/edit");
    // The braces are places for a node's type and id. They have to reach the editor unfilled,
    // since its menus use the address as a template.
    edit->set_url("http://remote-host:8080/edit/{type}/{id}");
    window.update_when_connection_status_changed(
        Connection_status::Connected,
        std::make_shared<keldo::msg::controlmessages::v1::Discovered_system_safe>(system));
    ASSERT_EQ(window.control_url(), "tcp://remote-host:23456");

    auto* editor = root()->property("graphEditorLoader").value<QObject*>();
    ASSERT_NE(editor, nullptr);
    // A loader's item is null until its scene has been loaded, so the page cannot be fetched
    // straight away.
    ASSERT_TRUE(wait_until([&] { return editor->property("item").value<QObject*>() != nullptr; }));
    auto* page = editor->property("item").value<QObject*>();
    EXPECT_EQ(page->property("controlUrl").toString(), "tcp://remote-host:23456");
    // The expected text goes through QUrl as well, so the way QUrl writes the braces makes no
    // difference.
    EXPECT_EQ(page->property("webBuilderEditAddress").toString(),
              QUrl("http://remote-host:8080/edit/{type}/{id}").toString());
    // So the node menus offer "Open in Web Builder...".
    EXPECT_NE(page->property("contextMenu").value<QObject*>()->property("webBuilderTemplate").toString(), "");

    // The Controls window, loaded as "Controls" loads it (shown, it would ask the address for targets).
    auto* controls = root()->property("controlsDialog").value<QObject*>();
    ASSERT_NE(controls, nullptr);
    controls->setProperty("active", true);
    ASSERT_TRUE(wait_until([&] { return controls->property("item").value<QObject*>() != nullptr; }));
    auto* dialog = controls->property("item").value<QObject*>();
    EXPECT_EQ(dialog->property("endpoint").toString(), "tcp://remote-host:23456");
    // The dialog's client has an endpoint of its own, which must follow the dialog's.
    EXPECT_EQ(dialog->property("client").value<QObject*>()->property("endpoint").toString(),
              "tcp://remote-host:23456");

    // A disconnection takes the addresses away again.
    QMetaObject::invokeMethod(&window, "on_disconnected");
    // The next system has no services, so an address still found on the page could only be left
    // from the previous one. The page is the same object as before: it must be updated in place.
    window.update_when_connection_status_changed(Connection_status::Connected, system_with_services({}));
    EXPECT_EQ(page->property("controlUrl").toString(), "");
    EXPECT_EQ(page->property("webBuilderEditAddress").toString(), "");
}

TEST_F(Main_window_test, discovered_and_connected_system_names_are_shown_as_they_stand)
{
    // Gives each system its own host and guid. With a repeated host the next system would not
    // count as a new one.
    int n = 0;
    for (const QString& text : qt::markup_texts())
    {
        // Systems are told apart by their host.
        auto system = cmp::make_discovered_system("tcp://10.9.8." + std::to_string(n) + ":23456", 3,
                                                  "markup-" + std::to_string(n));
        // Raised only after both uses above, so host and guid carry the same number.
        ++n;
        system.set_name(text.toStdString());
        controller.discovered_systems_model()->add_system(system);
        QObject* list = root()->property("systemList").value<QObject*>();
        // The list makes its items in the event loop, so the text may appear a little later.
        // Systems of earlier rounds stay in the list, but only this round's text is looked for.
        ASSERT_TRUE(wait_until([&] { return !qt::objects_showing(list, text).empty(); }))
            << text.toStdString();
        // An empty text means no problems. Otherwise the failure prints them all.
        EXPECT_EQ(qt::markup_problems(list, text).join("; ").toStdString(), "") << text.toStdString();

        // The same system is now reported as connected, in a copy of its own, since its name is
        // also shown in the toolbar and in the component browser's frame.
        window.update_when_connection_status_changed(
            Connection_status::Connected,
            std::make_shared<keldo::msg::controlmessages::v1::Discovered_system_safe>(
                std::make_shared<discovery::DiscoveredSystemMessage>(system)));
        QObject* toolbar = root()->property("toolbar").value<QObject*>();
        ASSERT_TRUE(wait_until([&] { return !qt::objects_showing(toolbar, text).empty(); }));
        EXPECT_EQ(qt::markup_problems(toolbar, text).join("; ").toStdString(), "") << text.toStdString();
        EXPECT_EQ(qt::markup_problems(window.frame(0), text).join("; ").toStdString(), "")
            << text.toStdString();
        // Back to the unconnected state before the next name.
        QMetaObject::invokeMethod(&window, "on_disconnected");
    }
}

TEST_F(Main_window_test, while_connecting_the_window_is_drawn_at_most_ten_times_a_second)
{
    auto* scene = qobject_cast<QQuickWindow*>(root());
    ASSERT_NE(scene, nullptr);
    // Qt does not draw a window that is not exposed, and the count would stay at zero.
    ASSERT_TRUE(wait_until([&] { return scene->isExposed(); }));
    window.update_when_connection_status_changed(Connection_status::Connecting, system_with_services({}));
    ASSERT_TRUE(root()->property("busyPanel").value<QObject*>()->property("visible").toBool());
    // The condition is never met, so this is a plain wait of 300 ms with the events running. It
    // lets the frames caused by the panel's appearing pass before counting starts.
    wait_until([] { return false; }, 300);
    int frames = 0;
    // Receiver of the connection. Drawing may happen on a thread of its own; with a receiver
    // living in the test's thread, the counter is changed only there. Declared after frames, it is
    // destroyed first, which ends the connection while the counter still exists.
    QObject scope;
    QObject::connect(scene, &QQuickWindow::frameSwapped, &scope, [&] { ++frames; });
    wait_until([] { return false; }, 1000);
    // The indicator turns, in steps.
    EXPECT_GE(frames, 4);
    // At ten a second about ten frames are due. The bounds leave room for timing, yet a window
    // drawn at a usual 60 per second would fail.
    EXPECT_LE(frames, 15);
}

TEST_F(Main_window_test, the_component_browser_tile_shows_its_frame)
{
    // The name given is the tile's. The frame it shows is number 0, and a disconnection has to
    // hide it again.
    window.on_module_requested("Component Browser");
    EXPECT_TRUE(window.frame(0)->isVisible());
    QMetaObject::invokeMethod(&window, "on_disconnected");
    EXPECT_FALSE(window.frame(0)->isVisible());
}

} // namespace
} // namespace keldo::test
