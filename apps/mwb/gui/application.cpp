/*
 * Brings the GUI process up in a fixed order, runs the Qt event loop and takes the objects down
 * again. run_meshwright is the way in: it calls run and turns the exceptions it catches into exit
 * code 1. In run, process-wide settings and options come first, since some must be known before
 * the QApplication exists; then come the display, the application object, the presentation layer,
 * the services, the window and the controller. The connector joins window, controller and layer,
 * and the services start only once the signals are wired. Teardown stops the services first and
 * then releases the objects explicitly.
 */
#include "application.h"

#include "application_options.h"
#include "display_hold.h"
#include "gst_qt_plugin.h"
#include "main_connector.h"
#include "main_controller.h"
#include "main_window.h"
#include "services_controller.h"

#include "keldo/app/host_singletons.h"
#include "keldo/app/program_options.h"
#include "keldo/build_info.h"
#include "keldo/exception.h"
#include "keldo/ext/gst/util/gstreamer_start.h"
#include "keldo/ext/qt/media/video_playback_options.h"
#include "keldo/gui/mdl/discovered_systems_model.h"
#include "keldo/log/logger.h"
#include "keldo/lyr/mgr/presentation_layer_connector.h"
#include "keldo/lyr/msg/system_v2/layer_start_failure.h"
#include "keldo/lyr/prs/presentation_options.h"
#include "keldo/lyr/prs/prs_layer.h"
#include "keldo/message_text.h"
#include "keldo/system_type.h"
#include "keldo/util/app/application_info.h"
#include "keldo/util/app/heap_thresholds.h"
#include "keldo/util/app/singleton_holder.h"
#include "keldo/util/program_options.h"

#include <QApplication>
#include <QLibraryInfo>
#include <QLocale>
#include <QQuickStyle>
#include <QTranslator>

#include <clocale>
#include <cstring>
#include <iostream>
#include <locale>
#include <memory>

// Stands outside every namespace because Q_INIT_RESOURCE declares an external function where it is
// used; inside a namespace that declaration would name a different function and the link would
// fail.
static void keldo_mwb_init_resources()
{
    Q_INIT_RESOURCE(keldo_mwb_resources);
}

namespace keldo::app::mwb::gui
{

namespace
{
const char* const organisation_name = "Keldo Works";
const char* const application_name = "Keldo Meshwright";
// A placeholder of our own: no web domain is registered for the program.
const char* const organisation_domain = "meshwright.keldo.invalid";
// The heap arenas the program's threads share (util/app/heap_thresholds.h):
// a service's device list of about 13 MB, published again at any client's
// request, left some 50 MB more resident in one more arena each time (with
// four arenas, 100 MB more after twenty lists; with two, none).
constexpr int heap_arenas = 2;

// Its initialiser runs before main, because setStyle counts only until the first QML that imports
// Qt Quick Controls is loaded. The bool merely gives the lambda a place to run.
const bool style_set = []
{
    keldo_mwb_init_resources();
    QQuickStyle::setStyle(QStringLiteral("Material"));
    return true;
}();

void debug(const char* text)
{
    log::log_message(log::Log_record_header(log::Severity::Debug), text);
}
} // namespace

std::string make_gui_banner()
{
    const auto& version = sdk_version();
    return format("%s (%s %s.%s.%s)", application_name,
                  system_version_table().display_text(System_version::System_v2_dusty_delta),
                  std::to_string(version.major), std::to_string(version.minor), std::to_string(version.patch))
        .text;
}

std::map<std::string, std::string> manual_system_names()
{
    std::map<std::string, std::string> names;
    const auto& versions = system_version_table();
    for (const auto value : versions.values())
    {
        // Neither placeholder names a system that one could connect to, so both stay out of the
        // choice.
        if (value == static_cast<std::int32_t>(System_version::Unknown) ||
            value == static_cast<std::int32_t>(System_version::System_v2_unknown))
            continue;
        const auto family =
            static_cast<std::int32_t>(system_kind_of_version(static_cast<std::uint32_t>(value)));
        // The map orders its entries by storage text, not in the order of the table. The default
        // system, for example, stands under "System_v2_dusty_delta" with its display text and its
        // family in brackets.
        names[versions.storage_text(value)] =
            format("%s [%s]", versions.display_text(value), system_type_table().display_text(family)).text;
    }
    return names;
}

std::string default_system_name()
{
    // Uses the same table and the same storage_text call as the keys of manual_system_names, so
    // the result can be looked up there. Keep the two in step.
    return system_version_table().storage_text(System_version::System_v2_dusty_delta);
}

void use_c_numeric_locale()
{
    // A null second argument only asks for the current name. The text belongs to the C library and
    // a later setlocale may overwrite it, so it is compared before the next call.
    const char* numeric = std::setlocale(LC_NUMERIC, nullptr);
    if (!numeric)
        throw Invalid_pointer();
    if (std::strcmp(numeric, "C") != 0 && !std::setlocale(LC_NUMERIC, "C"))
        throw Invalid_pointer();
    // Asked after the numeric category is set, so the name already includes that change. With
    // mixed categories glibc gives a composite name that lists each category, such as one with
    // LC_NUMERIC=C beside a German LC_CTYPE.
    const char* full = std::setlocale(LC_ALL, nullptr);
    if (!full)
        throw Invalid_pointer();
    if (std::locale().name() != full)
        std::locale::global(std::locale(full));
}

namespace
{
int run(int argc, char** argv, const Start_hooks& hooks)
{
    // Comes before the calls that may start threads, since threads are what make the heap open
    // further arenas.
    util::app::limit_heap_arenas(heap_arenas);
    initialise_gstreamer(argc, argv);
    // Declared ahead of the program's other objects, so it is destroyed after them on every way
    // out of run, early returns and exceptions included.
    const auto host = util::app::create_singleton_holder(keldo::app::host_singletons());
    const std::string banner = make_gui_banner();

    // A second run in one process (the tests) starts from fresh options.
    util::process_wide_variables_map().clear();
    (void)keldo::gui::app::register_application_options();
    (void)lyr::prs::register_presentation_options();
    (void)keldo::ext::qt::media::declare_video_playback_options();
    // A status here means that the program is to end now with that exit code. The option getters
    // used below depend on this call having filled the variables map.
    if (const auto status = process_program_options(argc, argv, Message_text(organisation_name), banner))
        return *status;

    // Has to precede the Main_window, whose scene may use the registered video item. With "qtav"
    // chosen the step is left out.
    if (keldo::gui::app::multimedia_framework() == keldo::gui::app::Multimedia_framework::gstreamer)
        keldo::gui::app::register_gst_qt_plugin();
    // Qt heeds this attribute and the next only if they are set before the QApplication is
    // constructed.
    if (keldo::gui::app::high_dpi_scaling_enabled())
        QCoreApplication::setAttribute(Qt::AA_EnableHighDpiScaling);
    QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);

    // Held while the application object connects: the display then has a
    // client, so it cannot start anew under Qt's one attempt.
    auto display = std::make_unique<Display_hold>();
    if (!display->reached())
    {
        std::cerr << display->error() << std::endl;
        return 1;
    }
    QApplication application(argc, argv);
    display.reset();
    QApplication::setOrganizationName(QString::fromUtf8(organisation_name));
    QApplication::setOrganizationDomain(QString::fromUtf8(organisation_domain));
    QApplication::setApplicationName(QString::fromUtf8(application_name));
    // Must follow the QApplication: on Unix its constructor adopts the locale of the environment,
    // which under a German one would make the C functions read and write "1,5" for 1.5.
    use_c_numeric_locale();

    // A missing translation is no error, so the result of load is dropped. For the locale de_DE,
    // load looks for qt_de_DE and then for shorter names such as qt_de.
    QTranslator translator;
    (void)translator.load(QStringLiteral("qt_") + QLocale::system().name(),
                          QLibraryInfo::location(QLibraryInfo::TranslationsPath));
    QApplication::installTranslator(&translator);

    auto layers = std::make_shared<lyr::mgr::Presentation_layer_connector>();
    auto presentation = layers->presentation_layer();
    auto services = std::make_unique<smg::Services_controller>();
    const auto info = util::app::Application_info::instance();
    if (!info)
        throw Invalid_pointer();
    // The services and the discovered systems model get the same identifier, so both know this
    // instance by one name.
    const std::string instance_guid = info->instance_identifier();
    services->setup(instance_guid, layers);

    auto window = std::make_unique<Main_window>(QString::fromStdString(banner));
    // The services are set up but not yet started here, so this way out needs no stop().
    if (!window->scene_loaded())
        return 1;
    auto controller = std::make_unique<Main_controller>();
    controller->discovered_systems_model()->set_own_guid(instance_guid);
    auto connector = std::make_unique<Main_connector>(presentation);
    connector->connect(window.get(), controller.get());
    window->set_system_names(manual_system_names(), default_system_name());
    // All wiring is done before start(), because a Qt signal emitted while nothing is connected to
    // it is lost.
    wire_services_controller(*controller, *services, *presentation);
    services->start();

    // The hook may keep a reference to these until the loop has ended.
    Program_objects objects{*presentation, *services, *window, *controller, *connector};
    if (hooks.before_loop)
        hooks.before_loop(objects);
    debug("Start UI-loop");
    const int result = QApplication::exec();
    debug("UI-loop ended");
    debug("Stop services-controller ...");
    // The window, controller and connector are still alive here, so signals sent while the
    // services stop find their receivers.
    services->stop();
    debug("... stopped");

    // The connector goes first because it keeps plain pointers to the window and the controller,
    // and its destructor shuts off notifications that would reach them. The rest follows against
    // the order of creation, down to the layers.
    connector.reset();
    controller.reset();
    window.reset();
    services.reset();
    presentation.reset();
    layers.reset();
    QApplication::removeTranslator(&translator);
    return result;
}
} // namespace

int run_meshwright(int argc, char** argv, const Start_hooks& hooks)
{
    // An exception has already unwound run, and so destroyed its objects, by the time a handler
    // runs. Anything not derived from the two types caught here passes on to the caller.
    try
    {
        return run(argc, argv, hooks);
    }
    catch (const lyr::msg::system_v2::Layer_start_failure& failure)
    {
        // The local System V2 server cannot serve: the program ends as the
        // service does.
        std::cout << failure.text() << std::flush;
        return 1;
    }
    catch (const std::exception& e)
    {
        log::log_exception(log::Log_record_header(log::Severity::Error), e);
        return 1;
    }
}

} // namespace keldo::app::mwb::gui
