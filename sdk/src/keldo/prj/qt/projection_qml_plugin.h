// The projection QML module "corvane.prj" 1.0: the value types, the enum
// namespaces, the list model base, the model objects and the "KldProjection"
// singleton. Compiled into the GUI program; the scene viewer calls
// registerTypes itself.
#pragma once

#include <QQmlExtensionPlugin>

namespace keldo::prj::qt
{

class QProjectionQmlPlugin : public QQmlExtensionPlugin
{
    Q_OBJECT
    Q_PLUGIN_METADATA(IID "org.qt-project.Qt.QQmlExtensionInterface/1.0")

  public:
    // The URI is ignored: everything goes into "corvane.prj" 1.0.
    void registerTypes(const char* uri) override;
};

} // namespace keldo::prj::qt
