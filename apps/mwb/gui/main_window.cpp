/*
 * Runs the GUI's windows and the connection state that they show. QML reaches the main window as
 * main_controller; the component browser and the scene viewer sit in frames, and the graph builder
 * stands without one. A connection starts with do_connection, which passes the request on by a
 * signal; reports come back through update_when_connection_status_changed, and on_disconnected
 * ends the session. A timer started while connecting gives up through the same disconnect signal
 * as the frames' button.
 */
#include "main_window.h"

#include "keldo/cmp/service_lookup.h"
#include "keldo/cmp/system_services.h"
#include "keldo/enum_info.h"
#include "keldo/exception.h"
#include "keldo/ext/qngraph/setup_message_wrapper.h"
#include "keldo/ext/qt/image/qbyte_image.h"
#include "keldo/ext/qt/uuid/quuid.h"
#include "keldo/gui/cbr/component_browser_window.h"
#include "keldo/gui/gbu/qml/enum_wrapper.h"
#include "keldo/gui/gbu/ui/graph_builder_window.h"
#include "keldo/gui/info/severity_filter_proxy_model.h"
#include "keldo/gui/mdl/data_content_model.h"
#include "keldo/gui/mdl/discovered_systems_model.h"
#include "keldo/gui/mdl/notification_model.h"
#include "keldo/gui/mdl/remote_file_system_model.h"
#include "keldo/gui/pb/message_wrapper.h"
#include "keldo/gui/scv/scene_viewer.h"
#include "keldo/gui/util/application_fonts.h"
#include "keldo/gui/util/dialogs.h"
#include "keldo/gui/util/font_icon_provider.h"
#include "keldo/gui/util/plain_text.h"
#include "keldo/gui/util/svg_image_provider.h"
#include "keldo/gui/wrp/keldo_meshwright_wrapper_widget.h"
#include "keldo/log/logger.h"
#include "keldo/lyr/msg/sys/discovered_system.h"
#include "keldo/lyr/msg/sys/ping_client_node.h"
#include "keldo/pb/container/v1/units/Unit.pb.h"
#include "keldo/prj/qt/model/setup.h"
#include "keldo/system_type.h"

#include <QDesktopServices>
#include <QFile>
#include <QQmlApplicationEngine>
#include <QQmlContext>
#include <QTimer>
#include <QtQml>

namespace keldo::app::mwb::gui
{

using keldo::gui::sys::Connection_status;
namespace discovery = keldo::pb::controlmessages::v1::discovery;

namespace
{
const char* const control_urn = "keldo:service/control";
const char* const web_builder_urn = "keldo:service/webbuilder";
const char* const web_builder_edit_urn = "keldo:service/webbuilder/edit";
// Ties the two limits together at build time: a ping time-out of 4 seconds, for instance, would
// demand 5000 ms here. The window thus does not give up before the ping client has.
static_assert(Main_window::connect_timeout_ms ==
                  static_cast<int>(lyr::msg::sys::pimpl::Ping_client_node::ping_timeout * 1000) + 1000,
              "a connection waits for the ping client's time-out and a second more");
} // namespace

// The QML types, the context property main_controller and the icon provider must be in place
// before the engine loads the scene, which looks them up. The models come later, through the set
// methods.
Main_window::Main_window(const QString& banner)
    : engine_(new QQmlApplicationEngine()),
      current_system_(std::make_unique<keldo::gui::pb::Discovered_system_wrapper>()), app_name_(banner)
{
    units_enum_wrapper_ = std::make_unique<keldo::gui::gbu::qml::Enum_wrapper>(
        std::make_shared<keldo::pb::container::v1::units::Unit>(), "UnitType");

    QFile style(QStringLiteral(":/qss/keldo_blue_grey.qss"));
    if (style.open(QIODevice::ReadOnly))
        style_sheet_ = QString::fromUtf8(style.readAll());

    qmlRegisterUncreatableType<Main_window>("Keldo", 1, 0, "MainController",
                                            "The main window is made by the program.");
    qmlRegisterType<keldo::prj::qt::model::QSetup>("Keldo", 1, 0, "QSetup");
    qmlRegisterAnonymousType<keldo::gui::mdl::Discovered_systems_model>("Keldo", 1);
    qmlRegisterAnonymousType<QSortFilterProxyModel>("Keldo", 1);
    qmlRegisterAnonymousType<QAbstractListModel>("Keldo", 1);
    qmlRegisterUncreatableType<keldo::gui::gbu::qml::Enum_wrapper>("Keldo", 1, 0, "EnumWrapper",
                                                                   "This type can't be created in QML.");
    qmlRegisterType<keldo::ext::qngraph::Setup_message_wrapper>("Keldo", 1, 0, "SetupMessageWrapper");
    qmlRegisterType<keldo::ext::qt::uuid::QUuid>("Keldo", 1, 0, "QUuid");
    qmlRegisterType<keldo::ext::qt::image::QByteImage>("Keldo", 1, 0, "QByteImage");
    keldo::gui::util::add_source_sans_pro_fonts();

    component_browser_window_ = new keldo::gui::cbr::Component_browser_window();
    component_browser_window_->reload_location_list();
    graph_builder_window_ = new keldo::gui::gbu::ui::Graph_builder_window(engine_);
    scene_viewer_window_ = new keldo::gui::scv::Scene_viewer_window();

    // frames_[i] holds wrapped_windows_[i]: 0 is the component browser, 1 the scene viewer.
    // on_module_requested relies on the matching indexes, so both must keep one order.
    wrapped_windows_ = {component_browser_window_, scene_viewer_window_};
    for (std::size_t i = 0; i < wrapped_windows_.size(); ++i)
    {
        auto* frame = new keldo::gui::wrp::Keldo_meshwright_wrapper_widget();
        frame->add_notification_button();
        frame->setStyleSheet(style_sheet_);
        wrapped_windows_[i]->setStyleSheet(style_sheet_);
        frame->set_content_widget(wrapped_windows_[i]);
        frame->setWindowTitle(wrapped_windows_[i]->windowTitle());
        frames_[i] = frame;
    }
    for (auto* frame : frames_)
    {
        // Here disconnect is the window's own signal, which hides QObject::disconnect;
        // on_disconnect answers it.
        connect(frame, &keldo::gui::wrp::Keldo_meshwright_wrapper_widget::connection_status_button_clicked,
                this, &Main_window::disconnect);
        connect(frame, &keldo::gui::wrp::Keldo_meshwright_wrapper_widget::configuration_button_clicked, this,
                &Main_window::configuration_view_requested);
        connect(frame, &keldo::gui::wrp::Keldo_meshwright_wrapper_widget::toggle_visibility_of_sliding_panel,
                this, [this] { emit showView(QStringLiteral("notificationList")); });
        // Closing just hides the frame, so that on_module_requested can show it again with its
        // content.
        connect(frame, &keldo::gui::wrp::Keldo_meshwright_wrapper_widget::close_button_clicked, frame,
                &QWidget::hide);
    }

    // The engine does not own a context object, but it takes over an image provider, hence the
    // plain new below.
    engine_->rootContext()->setContextProperty(QStringLiteral("main_controller"), this);
    engine_->addImageProvider(QStringLiteral("icon_provider"), new keldo::gui::util::Font_icon_provider());
    keldo::gui::util::show_plain_tool_tips(*engine_);
    connect(engine_, &QQmlApplicationEngine::exit, this,
            [](int) { KELDO_LOG(Error, Message_text("Couldn't load mainWindow.qml")); });
    engine_->load(QUrl(QStringLiteral("qrc:/mainWindow.qml")));
    // load returns nothing, so a failure is recognised by the missing root object.
    scene_loaded_ = !engine_->rootObjects().isEmpty();
    if (!scene_loaded_)
        KELDO_LOG(Error, Message_text("Couldn't load mainWindow.qml"));
    engine_->rootContext()->setContextProperty(QStringLiteral("UnitsEnumWrapper"), units_enum_wrapper_.get());

    notifications_proxy_ = new keldo::gui::info::Severity_filter_proxy_model(this);
    notifications_proxy_->sort(0, Qt::DescendingOrder);
    notifications_proxy_->setDynamicSortFilter(true);
    // The row given out is one of the proxy, not of the notification model, and a batch gives one
    // signal: rows 0 to 2 inserted together are announced as 0.
    connect(notifications_proxy_, &QAbstractItemModel::rowsInserted, this,
            [this](const QModelIndex&, int first, int) { emit notification(first); });

    connect(this, &Main_window::disconnect, this, &Main_window::on_disconnect);

    connect_timer_ = new QTimer(this);
    // One shot for each attempt: started on Connecting, stopped by Connected or on_disconnected.
    connect_timer_->setSingleShot(true);
    connect_timer_->setInterval(connect_timeout_ms);
    connect(connect_timer_, &QTimer::timeout, this, &Main_window::on_connect_timeout);
}

// The windows go before the engine, with which the graph builder window was built. Each framed
// window goes before its frame: Qt takes a deleted widget off its parent, so the frame cannot
// delete it again. units_enum_wrapper_, which the QML context refers to, is a member and so
// outlives the engine.
Main_window::~Main_window()
{
    delete component_browser_window_;
    delete graph_builder_window_;
    delete scene_viewer_window_;
    delete engine_;
    for (auto* frame : frames_)
        delete frame;
}

QSortFilterProxyModel* Main_window::notifications() const
{
    return notifications_proxy_;
}

// Lost counts as connected, since the session is not over until on_disconnected; Disconnecting
// does not count.
bool Main_window::is_connected() const
{
    return connection_status_ == Connection_status::Connected ||
           connection_status_ == Connection_status::Lost;
}

// The address is made from the whole system, not taken from the service found: the loop just
// checks that a control service with an address and the protocol P_ZMQ_REP exists. Without one, or
// without a host name, the result is empty.
QString Main_window::control_url() const
{
    const auto* system = static_cast<const discovery::DiscoveredSystemMessage*>(current_system_->message());
    if (!system || system->hostname().empty())
        return {};
    for (const auto& service : system->services())
        if (!service.url().empty() && service.urn() == control_urn &&
            service.protocol() == keldo::pb::controlmessages::v1::Service::P_ZMQ_REP)
            return QString::fromStdString(lyr::msg::sys::discovered_system_control_url(*system));
    return {};
}

// Points into the data content model, so it must not be used longer than that model; null before
// one is set.
keldo::gui::pb::System_catalog_wrapper* Main_window::system_catalog() const
{
    return data_content_model_ ? &data_content_model_->system_catalog() : nullptr;
}

QAbstractTableModel* Main_window::data_content() const
{
    return data_content_model_.get();
}

void Main_window::set_discovered_systems_model(
    std::shared_ptr<keldo::gui::mdl::Discovered_systems_model> model)
{
    discovered_systems_model_ = std::move(model);
    // The engine deletes the provider it is given, so it gets a wrapper of its own around the one
    // from the model.
    if (discovered_systems_model_)
        engine_->addImageProvider(
            QStringLiteral("discovered_system"),
            new keldo::gui::util::Shared_image_provider(discovered_systems_model_->image_provider()));
    emit discoveredSystemsChanged();
}

void Main_window::set_notification_model(std::shared_ptr<keldo::gui::mdl::Notification_model> model)
{
    notification_model_ = std::move(model);
    for (auto* frame : frames_)
        frame->set_notification_model(notification_model_);
    // The proxy keeps a plain pointer; notification_model_ is what keeps the model alive for it.
    notifications_proxy_->setSourceModel(notification_model_.get());
    emit notificationsChanged();
}

void Main_window::set_data_content_model(std::shared_ptr<keldo::gui::mdl::Data_content_model> model)
{
    data_content_model_ = std::move(model);
    if (data_content_model_)
        connect(data_content_model_.get(), &keldo::gui::mdl::Data_content_model::systemCatalogChanged, this,
                &Main_window::systemCatalogChanged);
    emit dataContentChanged();
}

void Main_window::register_remote_file_system_model(QObject* model)
{
    qmlRegisterType<keldo::gui::mdl::Remote_file_system_model>("Keldo", 1, 0, "RemoteFileSystemModel");
    engine_->rootContext()->setContextProperty(QStringLiteral("remoteFileSystemModel"), model);
}

// Turns the mapping round, so that a name picked in the GUI leads to the storage name that
// do_connection expects: the pair a1, System A is kept as System A, a1.
void Main_window::set_system_names(const std::map<std::string, std::string>& names,
                                   const std::string& default_name)
{
    system_names_.clear();
    for (const auto& [storage, display] : names)
        system_names_.insert(QString::fromStdString(display), QString::fromStdString(storage));
    default_system_name_ = QString::fromStdString(default_name);
    emit systemNamesChanged();
    emit defaultSystemNameChanged();
}

// Asks for the disconnection; the state Disconnected comes later, from on_disconnected. A second
// call while Disconnecting emits no status change but repeats the request.
void Main_window::on_disconnect()
{
    if (connection_status_ != Connection_status::Disconnecting)
    {
        connection_status_ = Connection_status::Disconnecting;
        emit connectionStatusChanged();
    }
    emit services_disconnection_requested();
}

void Main_window::set_frames_status(const QString& left, const QString& right, Connection_status status)
{
    for (auto* frame : frames_)
        frame->set_connection_status(left, right, status);
}

// Follows the reports about the connection. Disconnecting as a report means a lost connection,
// unlike the Disconnecting that on_disconnect sets itself. A report of Disconnected falls to the
// default and leaves the state alone, as on_disconnected makes that change.
// connectionStatusChanged is emitted in each case, even when the state stayed the same.
void Main_window::update_when_connection_status_changed(
    Connection_status status, std::shared_ptr<keldo::msg::controlmessages::v1::Discovered_system_safe> system)
{
    switch (status)
    {
    case Connection_status::Connecting:
        // A repeated report does not restart the timer, and one that comes late, while
        // disconnecting, does not bring the attempt back to life.
        if (connection_status_ == Connection_status::Disconnected)
        {
            connection_status_ = Connection_status::Connecting;
            connect_timer_->start();
        }
        set_frames_status(QStringLiteral("connecting ..."), QString(), Connection_status::Connecting);
        break;
    case Connection_status::Connected:
    {
        // A copy, so that the shared system's reader is not held during the signals and loops
        // below. Without a system it stays an empty message.
        auto copy = std::make_shared<discovery::DiscoveredSystemMessage>();
        if (system)
            *copy = *system->read();
        current_system_->set_owned(copy);
        const std::string own =
            discovered_systems_model_ ? discovered_systems_model_->own_guid() : std::string();
        system_name_ =
            QString::fromStdString(lyr::msg::sys::discovered_system_display_name(*copy, own).first);
        emit currentSystemChanged();
        emit systemNameChanged();
        set_frames_status(system_name_, QString(), Connection_status::Connected);
        // Set after the two signals above, so a slot that they call directly still finds the
        // earlier state; connectionStatusChanged at the end announces the new one.
        connection_status_ = Connection_status::Connected;
        connect_timer_->stop();
        // Cleared first, or a system without a web builder would keep the addresses of the
        // previous one.
        web_builder_endpoint_.clear();
        web_builder_edit_endpoint_.clear();
        for (const auto& service : copy->services())
        {
            if (service.urn() != web_builder_urn)
                continue;
            // The outer loop goes on, so of two web builder services the second one's address
            // stands; among the nested services the first edit one is taken.
            web_builder_endpoint_ = QUrl(QString::fromStdString(service.url()));
            for (const auto& nested : service.services())
                if (nested.urn() == web_builder_edit_urn)
                {
                    web_builder_edit_endpoint_ = QUrl(QString::fromStdString(nested.url()));
                    break;
                }
        }
        emit webBuilderEndpointChanged();
        emit webBuilderEditEndpointChanged();
        break;
    }
    case Connection_status::Disconnecting:
        connection_status_ = Connection_status::Lost;
        break;
    default:
        break;
    }
    emit connectionStatusChanged();
}

// Ends a session or an attempt. The state must return to Disconnected, or the next Connecting
// report would not start the timer. current_system_ is not cleared, so on_show_view can still name
// the system afterwards.
void Main_window::on_disconnected()
{
    connect_timer_->stop();
    connection_status_ = Connection_status::Disconnected;
    emit connectionStatusChanged();
    system_name_.clear();
    emit systemNameChanged();
    for (auto* frame : frames_)
    {
        frame->set_connection_status(QStringLiteral("you are"), QStringLiteral("not connected"),
                                     Connection_status::Disconnected);
        frame->hide();
        frame->clear_saved_status_texts();
    }
    component_browser_window_->on_reset();
    graph_builder_window_->on_reset();
    scene_viewer_window_->reset();
}

// Finds a framed window by its current title, so changing a title changes the name to ask for. A
// name that matches neither frame goes to the graph builder window.
void Main_window::on_module_requested(const QString& name)
{
    for (std::size_t i = 0; i < wrapped_windows_.size(); ++i)
        if (wrapped_windows_[i]->windowTitle() == name)
        {
            frames_[i]->show();
            frames_[i]->activateWindow();
            frames_[i]->raise();
            return;
        }
    emit graph_builder_window_->showModule(name);
}

void Main_window::do_connection(int index)
{
    if (!discovered_systems_model_)
        return;
    if (auto system = discovered_systems_model_->system_at(discovered_systems_model_->index(index, 0)))
        request_connection(system);
}

// Builds a system description from separate values. The address and the system name are required,
// and the name must be a storage string of the version table; the hardware id and the security are
// optional.
void Main_window::do_connection(const QString& url, const QString& system_name, const QString& hardware_id,
                                const QString& security)
{
    if (url.isEmpty() || system_name.isEmpty())
        return;
    std::int32_t version = 0;
    try
    {
        version = system_version_table().value_from_storage_string(system_name.toStdString());
    }
    catch (const Bad_enum_storage_string& e)
    {
        // Nothing thrown into QML.
        KELDO_LOG(Warning, Message_text(e.what()));
        return;
    }
    auto message = std::make_shared<discovery::DiscoveredSystemMessage>(
        cmp::make_discovered_system(url.toStdString(), version, ""));
    if (!hardware_id.isEmpty())
        message->set_hardware_id(hardware_id.toStdString());
    // Goes to the first service, and so needs the description to have one.
    if (!security.isEmpty() && message->services_size() > 0)
        message->mutable_services(0)->add_security(security.toStdString());
    request_connection(
        std::make_shared<keldo::msg::controlmessages::v1::Discovered_system_safe>(std::move(message)));
}

// The system must not be null. connecting_to_ is kept for the time-out message: the control
// service's address, else the name, else the host name. With no control service, an empty name and
// the host name lab1, it is lab1.
void Main_window::request_connection(
    std::shared_ptr<keldo::msg::controlmessages::v1::Discovered_system_safe> system)
{
    {
        // The block ends the reader before the signal hands the system on, as a receiver may need
        // access to it too.
        const auto reader = system->read();
        const auto* control = cmp::find_service_by_urn(*reader, cmp::control_service_urn());
        connecting_to_ = QString::fromStdString(control                   ? control->url()
                                                : !reader->name().empty() ? reader->name()
                                                                          : reader->hostname());
    }
    emit services_connection_requested(std::move(system));
}

// on_disconnect does not stop the timer, so it can run out after the user has cancelled; the state
// check ends that case. Otherwise the time-out is logged, announced and followed by the ordinary
// disconnection.
void Main_window::on_connect_timeout()
{
    if (connection_status_ != Connection_status::Connecting)
        return;
    const auto text = format("No answer from %s within %s s: not connected.", connecting_to_.toStdString(),
                             std::to_string(connect_timeout_ms / 1000));
    KELDO_LOG(Warning, text);
    emit connectionTimedOut(QString::fromStdString(text.str()));
    emit disconnect();
}

void Main_window::on_show_view(const QString& id)
{
    emit showView(id);
    if (id != QLatin1String("shutting_down_warning"))
        return;
    const auto* system = static_cast<const discovery::DiscoveredSystemMessage*>(current_system_->message());
    // The system's name, else its host name; empty when the wrapper holds no message.
    const std::string name = !system                   ? std::string()
                             : !system->name().empty() ? system->name()
                                                       : system->hostname();
    keldo::gui::util::Message_box_request request;
    request.icon = QMessageBox::Warning;
    request.title = QStringLiteral("Remote system shut down");
    request.text = QStringLiteral("\"%1\" shut down.").arg(QString::fromStdString(name));
    request.informative_text = QStringLiteral("You have been disconnected from the remote system.");
    keldo::gui::util::show_message_box(request);
}

// Opens absolute http and https addresses that have a host: a file address fails on its scheme,
// docs/page on being relative. The result is false as well when the desktop cannot open the
// address.
bool Main_window::openExternalUrl(const QUrl& url)
{
    const QString scheme = url.scheme().toLower();
    if (!url.isValid() || url.isRelative() ||
        (scheme != QLatin1String("http") && scheme != QLatin1String("https")) || url.host().isEmpty())
    {
        KELDO_LOG(Warning, format("Not opening the address %s: only http and https addresses are opened.",
                                  url.toString().toStdString()));
        return false;
    }
    return QDesktopServices::openUrl(url);
}

void Main_window::clearNotifications()
{
    // The count is the proxy's, so notifications hidden by the minimum severity are not in it.
    notifications_proxy_->removeRows(0, notifications_proxy_->rowCount(QModelIndex()), QModelIndex());
}

// An unknown level is logged and the exception ends here, as none may pass into QML.
void Main_window::setMinimumSeverityLevel(const QString& level)
{
    try
    {
        notifications_proxy_->set_minimum_severity(level.toStdString());
    }
    catch (const Bad_enum_storage_string& e)
    {
        KELDO_LOG(Warning, Message_text(e.what()));
    }
}

} // namespace keldo::app::mwb::gui
