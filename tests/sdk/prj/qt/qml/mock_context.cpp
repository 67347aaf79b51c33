// The projection module's QML tests: "corvane.prj" 1.0 registered the way the
// scene viewer does it (a plugin object on the stack, an empty URI).
#include "keldo/prj/qt/projection_qml_plugin.h"
#include "support/qt/quick_test_setup.h"

namespace keldo::test::qt
{

void add_mock_context(QQmlEngine& /*engine*/)
{
    keldo::prj::qt::QProjectionQmlPlugin plugin;
    plugin.registerTypes("");
}

} // namespace keldo::test::qt
