// The GUI's application object for QML ("main_controller"): it owns the QML
// engine of the main scene, the three native module windows and the frames
// around two of them, and offers QML the connection: discovered systems,
// status, connected system, web builder endpoints, notifications and the
// stored data content.
#pragma once

#include "keldo/gui/sys/connection_status.h"
#include "keldo/gui/util/discovered_system_safe.h"

#include <QAbstractTableModel>
#include <QObject>
#include <QSortFilterProxyModel>
#include <QString>
#include <QUrl>
#include <QVariantMap>

#include <array>
#include <map>
#include <memory>
#include <string>

class QQmlApplicationEngine;
class QTimer;
class QWidget;

namespace keldo::gui::cbr
{
class Component_browser_window;
}
namespace keldo::gui::gbu::ui
{
class Graph_builder_window;
}
namespace keldo::gui::gbu::qml
{
class Enum_wrapper;
}
namespace keldo::gui::scv
{
class Scene_viewer_window;
}
namespace keldo::gui::wrp
{
class Keldo_meshwright_wrapper_widget;
}
namespace keldo::gui::info
{
class Severity_filter_proxy_model;
}
namespace keldo::gui::mdl
{
class Data_content_model;
class Discovered_systems_model;
class Notification_model;
} // namespace keldo::gui::mdl
namespace keldo::gui::pb
{
class Discovered_system_wrapper;
class System_catalog_wrapper;
} // namespace keldo::gui::pb

namespace keldo::app::mwb::gui
{

// It asks for a connection through its signals and learns the state through
// update_when_connection_status_changed, so what QML reads is a stored copy, not a live query. The
// inline getters only read members; a change reaches a QML binding only when the matching NOTIFY
// signal is emitted.
class Main_window : public QObject
{
    Q_OBJECT
    Q_PROPERTY(keldo::gui::mdl::Discovered_systems_model* discoveredSystems READ discovered_systems NOTIFY
                   discoveredSystemsChanged)
    Q_PROPERTY(QSortFilterProxyModel* notifications READ notifications NOTIFY notificationsChanged)
    Q_PROPERTY(int connectionStatus READ connection_status_value NOTIFY connectionStatusChanged)
    Q_PROPERTY(bool isConnected READ is_connected NOTIFY connectionStatusChanged)
    Q_PROPERTY(QString systemName READ system_name NOTIFY systemNameChanged)
    Q_PROPERTY(QString appName READ app_name NOTIFY appNameChanged)
    Q_PROPERTY(QVariantMap systemNames READ system_names NOTIFY systemNamesChanged)
    Q_PROPERTY(QString defaultSystemName READ default_system_name NOTIFY defaultSystemNameChanged)
    Q_PROPERTY(QUrl webBuilderEndpoint READ web_builder_endpoint NOTIFY webBuilderEndpointChanged)
    Q_PROPERTY(
        QUrl webBuilderEditEndpoint READ web_builder_edit_endpoint NOTIFY webBuilderEditEndpointChanged)
    Q_PROPERTY(keldo::gui::pb::Discovered_system_wrapper* currentSystem READ current_system_wrapper NOTIFY
                   currentSystemChanged)
    Q_PROPERTY(QString controlUrl READ control_url NOTIFY currentSystemChanged)
    Q_PROPERTY(
        keldo::gui::pb::System_catalog_wrapper* systemCatalog READ system_catalog NOTIFY systemCatalogChanged)
    Q_PROPERTY(QAbstractTableModel* dataContent READ data_content NOTIFY dataContentChanged)

  public:
    // The connection states as QML reads them (MainController.Connected, ...).
    enum Status
    {
        // The numbers are part of the contract with QML: connection_status_value() casts a
        // Connection_status to int without going through this enum, so both enums must keep the
        // same value for each state. If Connected became 2 here alone, a QML comparison with
        // MainController.Connected would match a different state.
        Connecting = 0,
        Connected = 1,
        Disconnected = 2,
        Disconnecting = 3,
        Lost = 4,
    };
    Q_ENUM(Status)

    // A connection that has no answer within the ping client's time-out (and
    // a second for its first tick) is given up.
    static constexpr int connect_timeout_ms = 5000;

    explicit Main_window(const QString& banner);
    // Defined in the source file because two unique_ptr members hold types that are only declared
    // here, and destroying them needs the complete types.
    ~Main_window() override;

    void set_discovered_systems_model(std::shared_ptr<keldo::gui::mdl::Discovered_systems_model> model);
    void set_notification_model(std::shared_ptr<keldo::gui::mdl::Notification_model> model);
    void set_data_content_model(std::shared_ptr<keldo::gui::mdl::Data_content_model> model);
    // The component browser's remote file system model, for QML.
    void register_remote_file_system_model(QObject* model);
    // Storage text -> display text, and the default storage text.
    void set_system_names(const std::map<std::string, std::string>& names, const std::string& default_name);

    // These window accessors lend pointers: the caller must not delete them, and gets null for a
    // window that has not been created yet.
    keldo::gui::cbr::Component_browser_window* component_browser_window() const
    {
        return component_browser_window_;
    }
    keldo::gui::gbu::ui::Graph_builder_window* graph_builder_window() const { return graph_builder_window_; }
    keldo::gui::scv::Scene_viewer_window* scene_viewer_window() const { return scene_viewer_window_; }
    QQmlApplicationEngine* engine() const { return engine_; }
    // The index must be 0 or 1: the cast turns a negative value into a huge one, and operator[] on
    // std::array need not check it. For example, -1 becomes the largest std::size_t, far past the
    // two entries.
    keldo::gui::wrp::Keldo_meshwright_wrapper_widget* frame(int index) const
    {
        return frames_[static_cast<std::size_t>(index)];
    }
    // False when the main scene did not load.
    bool scene_loaded() const { return scene_loaded_; }

    keldo::gui::mdl::Discovered_systems_model* discovered_systems() const
    {
        return discovered_systems_model_.get();
    }
    // Not inline like its neighbours: turning a Severity_filter_proxy_model pointer into its base
    // class needs the full class, which this header only declares.
    QSortFilterProxyModel* notifications() const;
    keldo::gui::sys::Connection_status connection_status() const { return connection_status_; }
    int connection_status_value() const { return static_cast<int>(connection_status_); }
    bool is_connected() const;
    QString system_name() const { return system_name_; }
    QString app_name() const { return app_name_; }
    QVariantMap system_names() const { return system_names_; }
    QString default_system_name() const { return default_system_name_; }
    QUrl web_builder_endpoint() const { return web_builder_endpoint_; }
    QUrl web_builder_edit_endpoint() const { return web_builder_edit_endpoint_; }
    // Null when no wrapper is held. The object stays owned by current_system_, since QML takes no
    // ownership of an object it reads through a property.
    keldo::gui::pb::Discovered_system_wrapper* current_system_wrapper() const
    {
        return current_system_.get();
    }
    QString control_url() const;
    keldo::gui::pb::System_catalog_wrapper* system_catalog() const;
    QAbstractTableModel* data_content() const;

    // Opens an address that a remote system announced: absolute http and
    // https URLs only; another logs a Warning and opens nothing.
    Q_INVOKABLE bool openExternalUrl(const QUrl& url);
    Q_INVOKABLE void clearNotifications();
    Q_INVOKABLE void setMinimumSeverityLevel(const QString& level);

  signals:
    // The argument has the type that Services_controller::connect_service takes; that slot ignores
    // null and copies the record, so the sender keeps its own object.
    void services_connection_requested(
        std::shared_ptr<keldo::msg::controlmessages::v1::Discovered_system_safe> system);
    void services_disconnection_requested();
    // This name hides the QObject::disconnect overloads inside the class, so code here that wants
    // to cut a Qt connection must write QObject::disconnect.
    void disconnect();
    void discoveredSystemsChanged();
    void notificationsChanged();
    // Serves both connectionStatus and isConnected, so one emission refreshes the two together.
    void connectionStatusChanged();
    void webBuilderEndpointChanged();
    void webBuilderEditEndpointChanged();
    void systemNameChanged();
    // Also the notifier of controlUrl: a change of the address alone must emit this too, or
    // bindings keep the old text.
    void currentSystemChanged();
    void systemCatalogChanged();
    void appNameChanged();
    void systemNamesChanged();
    void defaultSystemNameChanged();
    void dataContentChanged();
    void configuration_view_requested();
    void notification(int index);
    void showView(QString id);
    // A connection given up: the text for the user.
    void connectionTimedOut(QString text);

  public slots:
    void update_when_connection_status_changed(
        keldo::gui::sys::Connection_status connection_status,
        std::shared_ptr<keldo::msg::controlmessages::v1::Discovered_system_safe> current_system);
    void on_module_requested(const QString& name);
    void do_connection(int index);
    void do_connection(const QString& url, const QString& system_name, const QString& hardware_id,
                       const QString& security);

  private slots:
    void on_disconnected();
    void on_show_view(const QString& id);

  private:
    // An ordinary function, unlike the slot on_disconnected() with nearly the same name; only the
    // slot can be named in a string-based connect.
    void on_disconnect();
    void request_connection(std::shared_ptr<keldo::msg::controlmessages::v1::Discovered_system_safe> system);
    void on_connect_timeout();
    void set_frames_status(const QString& left, const QString& right,
                           keldo::gui::sys::Connection_status status);

    // The braces set both entries to null, so frame() gives a null pointer, not an undefined one,
    // before the frames exist.
    std::array<keldo::gui::wrp::Keldo_meshwright_wrapper_widget*, 2> frames_{};
    keldo::gui::cbr::Component_browser_window* component_browser_window_ = nullptr;
    keldo::gui::gbu::ui::Graph_builder_window* graph_builder_window_ = nullptr;
    keldo::gui::scv::Scene_viewer_window* scene_viewer_window_ = nullptr;
    QQmlApplicationEngine* engine_ = nullptr;
    std::array<QWidget*, 2> wrapped_windows_{};
    // Assigning a new wrapper destroys the old one and leaves pointers from
    // current_system_wrapper() dangling. Emit currentSystemChanged after a replacement so that
    // bindings read the new one.
    std::unique_ptr<keldo::gui::pb::Discovered_system_wrapper> current_system_;
    std::shared_ptr<keldo::gui::mdl::Notification_model> notification_model_;
    std::shared_ptr<keldo::gui::mdl::Data_content_model> data_content_model_;
    keldo::gui::sys::Connection_status connection_status_ = keldo::gui::sys::Connection_status::Disconnected;
    // discovered_systems() hands out this model's raw pointer, which does not keep it alive. After
    // a replacement the old model lives on only if another owner still holds it.
    std::shared_ptr<keldo::gui::mdl::Discovered_systems_model> discovered_systems_model_;
    keldo::gui::info::Severity_filter_proxy_model* notifications_proxy_ = nullptr;
    QString style_sheet_;
    QString system_name_;
    QString app_name_;
    QVariantMap system_names_;
    QString default_system_name_;
    QUrl web_builder_endpoint_;
    std::unique_ptr<keldo::gui::gbu::qml::Enum_wrapper> units_enum_wrapper_;
    QUrl web_builder_edit_endpoint_;
    bool scene_loaded_ = false;
    QTimer* connect_timer_ = nullptr;
    // The address last asked for, for the time-out's text.
    QString connecting_to_;
};

} // namespace keldo::app::mwb::gui
