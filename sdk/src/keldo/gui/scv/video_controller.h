// The scene viewer's video pane without its view: the projection set-up the
// Setup tab shows (from a file the user picks, else from the connected
// system's PROJECTION_SETUP data content), one QScene per scene in the tab's
// stack, the video sources the Video tab shows (one VideoItem per stream of
// the presentation layer's resource store), and the binding of every scene
// camera to the video item that matches its source query best.
#pragma once

#include "keldo/ext0/qt/qqml_object_list_model.h"
#include "keldo/gui/qml/video_item_handler.h"
#include "keldo/gui/util/module_controller.h"
#include "keldo/gui/util/std_meta_types.h"
#include "keldo/prj/model/setup.h"
#include "keldo/prj/qt/model/scene.h"

#include <QObject>
#include <QPointer>
#include <QQuickItem>
#include <QSharedPointer>
#include <QStringList>

#include <memory>
#include <string>
#include <utility>

namespace keldo::gui::scv
{

class Video_controller : public QObject
{
    Q_OBJECT
    Q_PROPERTY(QQuickItem* stack READ stack WRITE set_stack NOTIFY stackLayoutChanged)
    Q_PROPERTY(Scenes* scenes READ scenes CONSTANT)

  public:
    using Scenes = keldo::ext0::qt::QQmlObjectListModel<keldo::prj::qt::model::QScene>;
    using Control_message_handle = util::Module_controller::Control_message_handle;

    // With a parent, the stack is the first item below it named
    // stack_object_name(), taken without stackLayoutChanged.
    explicit Video_controller(QObject* parent = nullptr);
    ~Video_controller() override;

    // Lists the sources of the new access while the window is visible.
    void set_presentation_access(const std::shared_ptr<lyr::Presentation_access>& access);
    // Acts on 0 (tear the video items down) and 3 (list the sources) while
    // the window is visible.
    void on_presentation_layer_notification(lyr::prs::Prs_layer_notifications notification);
    // GET_OUTPUT_CATALOG responses list the sources (window visible);
    // GET_DATA_CONTENT responses bring PROJECTION_SETUP entries.
    void on_control_message(const Control_message_handle& message);
    // Forgets the system's set-up (the file's stays) and tears the video
    // items down; the Setup tab is not rebuilt.
    void reset();

    QQuickItem* stack() const { return stack_; }
    // A null item changes nothing.
    void set_stack(QQuickItem* stack);
    Scenes* scenes() const { return scenes_.data(); }
    const QStringList& scene_names() const { return scene_names_; }
    bool window_visible() const { return window_visible_; }
    const std::shared_ptr<prj::model::Setup>& file_setup() const { return file_setup_; }
    const std::shared_ptr<prj::model::Setup>& system_setup() const { return system_setup_; }
    const qml::Video_item_handler& video_items() const { return video_items_; }

    static const QString& stack_object_name();
    // The query and the tab name of a stream of the resource store (sink,
    // grabber, stream): the name is grabber-stream, the grabber, the sink,
    // "Stream " and the stream, or "nameless"; the query names what is set,
    // always with "playback=true".
    static std::pair<std::string, std::string> source_of_stream(const std::string& sink, const std::string& grabber,
                                                                const std::string& stream);

  signals:
    void model_changed(QStringList queries, QStringList names);
    void scene_changed(QStringList names);
    void stackLayoutChanged(QQuickItem* stack);
    void setupFromPathChanged();
    void setupFromBackendChanged();

  public slots:
    void on_window_visible(bool visible);
    void on_setup_path_selected(const std::string& path);
    void on_setup_path_selected(const QString& path);
    void register_video_item(keldo::gui::qml::Video_item* video_item);
    void unregister_video_item(keldo::gui::qml::Video_item* video_item);
    void createSetupDisplay();

  private:
    void take_data_content(const keldo::pb::controlmessages::v1::ResponseBase& response);
    void list_sources();
    void tear_down_video_items();
    // Unregisters every registered item's source; the items stay, "Unregistered".
    void unregister_items();
    void connect_camera_sources();
    void connect_camera_sources(prj::qt::model::QScene& scene);

    std::shared_ptr<prj::model::Setup> system_setup_;
    std::shared_ptr<prj::model::Setup> file_setup_;
    QSharedPointer<Scenes> scenes_;
    qml::Video_item_handler video_items_;
    bool window_visible_ = false;
    QPointer<QQuickItem> stack_;
    QStringList scene_names_;
    std::weak_ptr<lyr::Presentation_access> presentation_access_;
};

} // namespace keldo::gui::scv
