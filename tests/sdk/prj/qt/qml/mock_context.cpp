// The projection module's QML tests: "corvane.prj" 1.0 registered the way the
// scene viewer does it (a plugin object on the stack, an empty URI), and the
// set-up item and the set-up message wrapper in "Keldo" 1.0 as the main
// window registers them.
#include "keldo/ext/qngraph/setup_message_wrapper.h"
#include "keldo/prj/qt/model/setup.h"
#include "keldo/prj/qt/projection_qml_plugin.h"
#include "support/qt/quick_test_setup.h"

#include <QtQml>

namespace keldo::test::qt
{

void add_mock_context(QQmlEngine& /*engine*/)
{
    keldo::prj::qt::QProjectionQmlPlugin plugin;
    plugin.registerTypes("");
    // As the main window registers it.
    qmlRegisterType<keldo::prj::qt::model::QSetup>("Keldo", 1, 0, "QSetup");
    qmlRegisterType<keldo::ext::qngraph::Setup_message_wrapper>("Keldo", 1, 0, "SetupMessageWrapper");
}

} // namespace keldo::test::qt
