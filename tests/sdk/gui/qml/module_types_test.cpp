// The module's registration as C++ sees it: queued calls that name the
// module's aliases of the message wrapper pointer types find those types,
// and the window type of the window utility is known.
#include "keldo/gui/pb/message_wrapper.h"
#include "keldo/gui/qml/qml_plugin.h"
#include "keldo/gui/qml/window_uitl.h"
#include "support/qt/qt_test.h"

#include <QMetaType>

namespace keldo::gui::qml
{
namespace
{

class Module_types_test : public keldo::test::qt::Qt_test
{
};

TEST_F(Module_types_test, the_wrapper_aliases_name_the_wrapper_pointer_types)
{
    for (int window = 0; window < 2; ++window)
    {
        Plugin plugin;
        plugin.registerTypes("Keldo");
    }
    EXPECT_EQ(QMetaType::type("keldo::gui::qml::Discovered_system_wrapper*"),
              qMetaTypeId<keldo::gui::pb::Discovered_system_wrapper*>());
    EXPECT_EQ(QMetaType::type("keldo::gui::qml::System_catalog_wrapper*"),
              qMetaTypeId<keldo::gui::pb::System_catalog_wrapper*>());
    EXPECT_EQ(QMetaType::type("keldo::gui::pb::Discovered_system_wrapper*"),
              qMetaTypeId<keldo::gui::pb::Discovered_system_wrapper*>());
    // The window utility's property and argument type, known once one exists.
    Window_uitl util;
    EXPECT_EQ(QMetaType::type("QQuickWindow *"), qMetaTypeId<QQuickWindow*>());
}

} // namespace
} // namespace keldo::gui::qml
