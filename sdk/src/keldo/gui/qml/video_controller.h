// The graph builder QML's "keldo.video": connects on-screen video items to
// the presentation layer along both display paths (VideoItem items of the
// QtAV path, GstGLVideoItem items fed by a GStreamer decoder branch), lists
// the streams the layer offers, shows a projection set-up below its root
// item, and drops every item when the window hides or the layer resets.
#pragma once

#include "keldo/gui/qml/video_item_handler.h"
#include "keldo/lyr/prs/presentation_access.h"

#include <boost/config.hpp>

#include <QObject>
#include <QPointer>
#include <QQuickItem>
#include <QString>
#include <QStringList>

#include <atomic>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace keldo::prj::model
{
class Setup;
}

namespace keldo::gui::qml
{

class Decoder;
class Gst_base_type_source;

// The GStreamer items: per item its source element's presentation source and
// the decoder whose branch draws into it.
class BOOST_SYMBOL_VISIBLE Gst_item_registry
{
  public:
    struct Entry
    {
        std::shared_ptr<Gst_base_type_source> source;
        std::shared_ptr<Decoder> decoder;
        // Cleared on unregistration: a branch not yet built is then never built.
        std::shared_ptr<std::atomic<bool>> wanted;
    };

    ~Gst_item_registry();

    void set_presentation_access(std::weak_ptr<keldo::lyr::Presentation_access> access);
    void register_item(QQuickItem* item, const QString& query, bool new_decoder);
    void unregister_item(QQuickItem* item);
    void unregister_all();

    const std::map<QQuickItem*, Entry>& entries() const { return entries_; }
    const std::shared_ptr<Decoder>& shared_decoder() const { return shared_decoder_; }

  private:
    std::weak_ptr<keldo::lyr::Presentation_access> access_;
    std::map<QQuickItem*, Entry> entries_;
    std::shared_ptr<Decoder> shared_decoder_;
};

class BOOST_SYMBOL_VISIBLE Video_controller : public QObject
{
    Q_OBJECT
    Q_PROPERTY(QQuickItem* rootItem READ root_item WRITE set_root_item NOTIFY root_item_changed)
    Q_PROPERTY(QQuickItem* setup READ setup NOTIFY setupChanged)
    Q_PROPERTY(QStringList resources READ resources NOTIFY resourcesChanged)

  public:
    explicit Video_controller(QObject* parent = nullptr);
    ~Video_controller() override;

    void set_presentation_access(const std::shared_ptr<keldo::lyr::Presentation_access>& access);
    // 0: release every item, then refresh the resources; 3: refresh them.
    void on_presentation_layer_notification(keldo::lyr::prs::Prs_layer_notifications notification);
    // The set-up the back end gives (shown unless one was loaded from a file).
    void set_setup_from_backend(std::shared_ptr<keldo::prj::model::Setup> setup);

    QQuickItem* root_item() const { return root_item_; }
    void set_root_item(QQuickItem* item);
    QQuickItem* setup() const { return setup_; }
    QStringList resources() const { return resources_; }
    Gst_item_registry& gst_items() { return gst_items_; }
    // The query of one stream on offer: "name" (its display name), "sink",
    // "grabber", "streams", each only when not empty, and "playback".
    static std::string resource_query(const keldo::lyr::Presentation_access::Resource_entry& entry);
    // The VideoItem items registered, in order.
    std::vector<QObject*> video_items() const;

    Q_INVOKABLE void register_video_item(QObject* video_item);
    Q_INVOKABLE void unregister_video_item(QObject* video_item);
    Q_INVOKABLE void register_item(QQuickItem* video_item, const QString& query, bool new_decoder);
    Q_INVOKABLE void unregister_item(QQuickItem* video_item);
    Q_INVOKABLE void refreshResources();

  public slots:
    void on_window_visible(bool visible);
    void on_setup_path_selected(const std::string& path);
    void on_setup_path_selected(const QString& path);
    void createSetupDisplay();
    QQuickItem* getSource(const QString& query);

  signals:
    void setupChanged();
    void root_item_changed(QQuickItem* item);
    void setupFromPathChanged();
    void setupFromBackendChanged();
    void resourcesChanged();

  private:
    void release_items();

    std::shared_ptr<keldo::prj::model::Setup> setup_from_backend_;
    std::shared_ptr<keldo::prj::model::Setup> setup_from_path_;
    // Items of the QtAV path (VideoItem), registered by QML.
    Video_item_handler video_items_;
    Gst_item_registry gst_items_;
    bool window_visible_ = false;
    QQuickItem* root_item_ = nullptr;
    QQuickItem* setup_ = nullptr;
    std::weak_ptr<keldo::lyr::Presentation_access> access_;
    QStringList resources_;
};

} // namespace keldo::gui::qml
