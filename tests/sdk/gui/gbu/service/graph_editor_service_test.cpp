// The graph editor page against the real keldo_system_service: its window
// joined to a controller that reaches the service through the presentation
// and client layers; the catalog lists the service's components, two of them
// dropped and joined by a drag between their ports become the pipeline that
// "Set" sends, and F5 and Shift+F5 start and stop it.
#include "connected_controller.h"
#include "keldo/gui/gbu/mgr/graph_builder_connector.h"
#include "keldo/gui/gbu/ui/graph_builder_window.h"
#include "support/qt/qt_test.h"
#include "support/qt/quick_test_setup.h"
#include "support/service/controlled_service_test.h"

#include <QQmlContext>
#include <QStandardPaths>

#include <gtest/gtest.h>

#include <csignal>

namespace keldo::test::gbu
{
namespace
{

// What QML asks of the service beside the GUI: its running state as the
// landed Python control client reads it.
class Service_probe : public QObject
{
    Q_OBJECT

  public:
    explicit Service_probe(Controlled_service& service, QObject* parent = nullptr)
        : QObject(parent), service_(service)
    {
    }

    Q_INVOKABLE QString runningState()
    {
        const auto& files = service_client_files();
        const auto lines = service_.client(
            files.python, files.script, shared_python_schema_classes(files.protoc, files.proto_root).path(),
            {"request:57:" + std::to_string(++id_)});
        return lines.empty() ? QString() : QString::fromStdString(lines.back());
    }

  private:
    Controlled_service& service_;
    int id_ = 100;
};

using Graph_editor_with_service = Qt_service_test;

TEST_F(Graph_editor_with_service, two_dropped_components_joined_run_with_set_and_f5)
{
    auto process = service.start();
    Connected_controller connected(service);
    ASSERT_TRUE(connected.wait_for_description("keldo::cmp::msg::Gate_component")) << process->output();
    ASSERT_TRUE(connected.wait_for_description("keldo::cmp::msg::Clock_component")) << process->output();

    QStandardPaths::setTestModeEnabled(true);
    QCoreApplication::setOrganizationName("Keldo Works");
    QCoreApplication::setApplicationName("Keldo Meshwright");
    gui::gbu::mgr::Graph_builder_connector connector;
    std::unique_ptr<gui::gbu::ui::Graph_builder_window> window;
    const int failures = qt::run_quick_tests(
        "editor_service", QStringLiteral(KELDO_TEST_QML_DIR "/tst_editor_service.qml"),
        [&](QQmlEngine& engine)
        {
            window = std::make_unique<gui::gbu::ui::Graph_builder_window>(&engine);
            window->set_component_description_model(connected.model);
            connector.connect_all(window.get(), &connected.controller);
            emit connected.controller.current_system_changed(connected.system);
            // The service's (empty) pipeline becomes the editor's graph, as
            // after connecting.
            connected.controller.on_control_request(v1::GET_PIPELINE);
            wait_until(
                [&]
                {
                    const auto& graph = connected.controller.graph_manager().graph();
                    return graph != nullptr && window->graph() == graph;
                },
                20000);
            engine.rootContext()->setContextProperty("serviceProbe", new Service_probe(service, &engine));
        });
    EXPECT_EQ(failures, 0) << process->output();
    window.reset();
    process->send(SIGTERM);
    EXPECT_EQ(process->wait_for_exit(), 0);
}

} // namespace
} // namespace keldo::test::gbu

#include "graph_editor_service_test.moc"
