// The context of the "Keldo" 1.0 module tests: the module registered twice,
// as the GUI's two windows register it on their shared engine, the
// application context as "keldo" with the access of a real presentation
// layer, and an empty folder of this run ("testFolder", a local path) for
// the file tests.
// The layer's adapters name members as Qt's keywords: before Qt's headers.
#include "keldo/lyr/prs/prs_layer.h"

#include "keldo/gui/qml/app_context.h"
#include "keldo/gui/qml/qml_plugin.h"
#include "support/qt/quick_test_setup.h"

#include <QQmlContext>
#include <QTemporaryDir>

namespace keldo::test::qt
{

namespace
{
// The layer lives as long as the engine; made after the context, so that the
// context and its access go first.
class Layer_holder : public QObject
{
  public:
    using QObject::QObject;
    keldo::lyr::prs::Prs_layer layer{keldo::lyr::prs::Presentation_options{}};
};
} // namespace

void add_mock_context(QQmlEngine& engine)
{
    for (int window = 0; window < 2; ++window)
    {
        keldo::gui::qml::Plugin plugin;
        plugin.registerTypes("Keldo");
    }
    auto* context = new keldo::gui::qml::App_context(&engine);
    auto* holder = new Layer_holder(&engine);
    context->set_presentation_access(holder->layer.presentation_access("Video"));
    engine.rootContext()->setContextProperty("keldo", context);
    static QTemporaryDir folder;
    engine.rootContext()->setContextProperty("testFolder", folder.path());
}

} // namespace keldo::test::qt
