// The context of the "Keldo" 1.0 module tests: the module registered twice,
// as the GUI's two windows register it on their shared engine, the
// application context as "keldo", and an empty folder of this run
// ("testFolder", a local path) for the file tests.
#include "keldo/gui/qml/app_context.h"
#include "keldo/gui/qml/qml_plugin.h"
#include "support/qt/quick_test_setup.h"

#include <QQmlContext>
#include <QTemporaryDir>

namespace keldo::test::qt
{

void add_mock_context(QQmlEngine& engine)
{
    for (int window = 0; window < 2; ++window)
    {
        keldo::gui::qml::Plugin plugin;
        plugin.registerTypes("Keldo");
    }
    engine.rootContext()->setContextProperty("keldo", new keldo::gui::qml::App_context(&engine));
    static QTemporaryDir folder;
    engine.rootContext()->setContextProperty("testFolder", folder.path());
}

} // namespace keldo::test::qt
