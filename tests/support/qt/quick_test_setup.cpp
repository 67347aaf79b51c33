/*
 * Sets up QtQuickTest runs with the QML types, fonts, the icon provider and the test's own engine
 * hook. QtQuickTest finds the slots by name on the setup object and calls applicationAvailable
 * first, then qmlEngineAvailable for each engine it makes. A standalone runner owns its
 * environment; inside a program that already has an application, the environment pointer stays
 * null and the surrounding one is used.
 */
#include "support/qt/quick_test_setup.h"

#include "keldo/gui/gbu/qml/enum_wrapper.h"
#include "keldo/gui/gbu/qml/highlighter.h"
#include "keldo/gui/gbu/qml/qfile_size.h"
#include "keldo/gui/gbu/qml/qkey_value_pair.h"
#include "keldo/gui/gbu/qml/sort_filter_model.h"
#include "keldo/gui/gbu/qml/sort_filter_proxy_model.h"
#include "keldo/gui/mdl/component_properties_model.h"
#include "keldo/gui/pb/message_wrapper.h"
#include "keldo/gui/util/application_fonts.h"
#include "keldo/gui/util/font_icon_provider.h"

#include <QAbstractTableModel>
#include <QtQuickTest>

#include <iostream>
#include <mutex>

namespace keldo::test::qt
{

void register_keldo_qml_types()
{
    // A process may create several engines and setups, but QML type registration is global, so it
    // happens once here.
    static std::once_flag once;
    std::call_once(
        once,
        []
        {
            namespace q = keldo::gui::gbu::qml;
            qmlRegisterType<q::SortFilterModel>("Keldo", 1, 0, "SortFilterModel");
            qmlRegisterType<q::SortFilterProxyModel>("Keldo", 1, 0, "FilterComponentDescriptionModel");
            qmlRegisterType<q::QKeyValuePair>("Keldo", 1, 0, "QKeyValuePair");
            qmlRegisterType<q::QFileSize>("Keldo", 1, 0, "QFileSize");
            qmlRegisterUncreatableType<q::Enum_wrapper>("Keldo", 1, 0, "EnumWrapper",
                                                        "This type can't be created in QML.");
            qmlRegisterType<q::Highlight_component>("com.Highlight_component", 1, 0, "Highlight_component");
            qRegisterMetaType<QAbstractTableModel*>("QAbstractTableModel*");
            qRegisterMetaType<keldo::gui::mdl::Component_property*>("keldo::gui::mdl::Component_property*");
            keldo::gui::pb::register_message_wrapper_types();
        });
}

Quick_test_setup::Quick_test_setup(Engine_hook engine_hook) : engine_hook_(std::move(engine_hook))
{
    // Inside a running test program the environment exists already.
    if (QCoreApplication::instance() == nullptr)
        environment_ = std::make_unique<Qt_test_environment>(
            [](const QString& dialog)
            { std::cerr << "A dialog no test answered: " << dialog.toStdString() << "\n"; });
}

Quick_test_setup::~Quick_test_setup() = default;

void Quick_test_setup::applicationAvailable()
{
    if (environment_)
        environment_->application_available();
    keldo::gui::util::add_source_sans_pro_fonts();
    keldo::gui::util::add_icon_font();
}

void Quick_test_setup::qmlEngineAvailable(QQmlEngine* engine)
{
    register_keldo_qml_types();
    // The engine takes ownership of the provider, so each engine needs a new one and nothing here
    // deletes it.
    engine->addImageProvider(QStringLiteral("icon_provider"), new keldo::gui::util::Font_icon_provider);
    // The header's default argument leaves the hook empty, and calling it then would throw.
    if (engine_hook_)
        engine_hook_(*engine);
}

int run_quick_tests(const char* name, const QString& source, Quick_test_setup::Engine_hook engine_hook)
{
    Quick_test_setup setup(std::move(engine_hook));
    // The runner takes writable char pointers, so the name and the path are copied into local
    // buffers that live until it returns.
    QByteArray program = QByteArray(name);
    QByteArray input = source.toLocal8Bit();
    char input_flag[] = "-input";
    // Three arguments count, the program, the flag and the path; the null only ends the array, as
    // in main.
    char* argv[] = {program.data(), input_flag, input.data(), nullptr};
    return quick_test_main_with_setup(3, argv, name, nullptr, &setup);
}

} // namespace keldo::test::qt
