// Before any Qt header: the transformer interface has a member named emit.
#include "keldo/gui/qml/decoder.h"
#include "keldo/gui/qml/gst_base_type_source.h"

#include "keldo/gui/qml/video_controller.h"

#include "keldo/gui/qml/video_item.h"
#include "keldo/log/logger.h"
#include "keldo/lyr/presentation_request.h"
#include "keldo/prj/qt/model/setup.h"
#include "keldo/prj/setup_reader.h"
#include "keldo/util/uri_text.h"

#include <QGuiApplication>
#include <QQmlEngine>
#include <QQuickWindow>

#include <boost/filesystem/path.hpp>

#include <atomic>
#include <filesystem>
#include <list>

namespace keldo::gui::qml
{
namespace
{

std::string utf8(const QString& text)
{
    return text.toUtf8().toStdString();
}

void log_text(keldo::log::Severity severity, const keldo::Message_text& text)
{
    keldo::log::log_message(keldo::log::Log_record_header(severity), text);
}

// What an item waiting for its branch carries to the GUI thread and, from
// there, to the window's render thread. Unregistering the item clears
// `wanted`, so that a branch asked for earlier is never built for an item
// that has gone.
struct Gst_item_entry
{
    std::shared_ptr<Decoder> decoder;
    // Turns null when the item is deleted, which may happen while the entry waits in an event
    // queue or for a frame.
    QPointer<QQuickItem> item;
    std::shared_ptr<Gst_base_type_source> source;
    // Shared with the registry's own entry, so clearing it there reaches the copies already under
    // way; atomic because the render thread reads it too.
    std::shared_ptr<std::atomic<bool>> wanted;
};

// Second hop of an attachment: runs in the item's thread, takes over the video's size if it is
// known, and leaves the building of the branch to the window's next afterRendering.
void attach_after_rendering(const Gst_item_entry& entry)
{
    QQuickItem* item = entry.item.data();
    if (!item || !entry.wanted->load())
        return;
    if (const auto size = entry.source->video_size())
    {
        item->setImplicitWidth(size->first);
        item->setImplicitHeight(size->second);
    }
    QQuickWindow* window = item->window();
    if (!window)
        return;
    // The handle exists only once connect has returned, yet the slot needs it to disconnect
    // itself; both therefore share it through this pointer.
    auto connection = std::make_shared<QMetaObject::Connection>();
    *connection = QObject::connect(
        window, &QQuickWindow::afterRendering, item,
        [entry, connection]
        {
            // Disconnecting first makes this a one-shot: later frames do not add the branch again.
            QObject::disconnect(*connection);
            const auto element = entry.source->element();
            // Checked a second time, since the item may have been unregistered between the queued
            // call and this frame.
            if (element && entry.wanted->load())
                entry.decoder->add_branch(element.get(), entry.item.data());
        },
        Qt::DirectConnection);
    // Asks for a frame; an idle window would otherwise not render, and the slot above would keep
    // waiting.
    window->update();
}

// Display name of a stream on offer.
std::string display_name(const keldo::lyr::Presentation_access::Resource_entry& entry)
{
    // The source id wins over the name: source id cam1 with stream 2 gives cam1-2, whatever the
    // name. A stream alone gives Stream 2.
    if (!entry.source_id.empty() && !entry.stream.empty())
        return entry.source_id + "-" + entry.stream;
    if (!entry.source_id.empty())
        return entry.source_id;
    if (!entry.name.empty())
        return entry.name;
    if (!entry.stream.empty())
        return "Stream " + entry.stream;
    return "nameless";
}

} // namespace

Gst_item_registry::~Gst_item_registry()
{
    unregister_all();
}

// Held weakly, so the registry does not keep the access alive; each use locks it and copes with
// its absence.
void Gst_item_registry::set_presentation_access(std::weak_ptr<keldo::lyr::Presentation_access> access)
{
    access_ = std::move(access);
}

// Turns the query into a source, ties it to a decoder and asks the layer for a presentation sink.
// The picture comes later: once the source reports its element, the decoder gets a branch for the
// item. Each failure on the way is a plain return that leaves the item without an entry.
void Gst_item_registry::register_item(QQuickItem* item, const QString& query, bool new_decoder)
{
    const std::string text = utf8(query);
    // One entry per item: a second query for the same item is ignored until the item is
    // unregistered.
    if (entries_.count(item))
    {
        log_text(keldo::log::Severity::Warning, keldo::format("VideoItem for '%s' already registred.", text));
        return;
    }
    log_text(keldo::log::Severity::Debug, keldo::format("Registering videoItem for '%s'.", text));
    // Created for the first item that does not want its own decoder, even when its query is empty,
    // and then kept for later ones.
    if (!shared_decoder_ && !new_decoder)
        shared_decoder_ = std::make_shared<Decoder>();
    if (text.empty())
        return;

    std::optional<keldo::lyr::Presentation_request> request;
    try
    {
        request.emplace(text);
    }
    catch (const std::exception& e)
    {
        keldo::log::log_exception(keldo::log::Log_record_header(keldo::log::Severity::Info), e);
    }
    if (!request)
    {
        log_text(keldo::log::Severity::Error, keldo::format("Cannot register source using resource '%s'", text));
        return;
    }
    const std::string name = keldo::lyr::source_display_name(*request);
    const auto access = access_.lock();
    if (!access)
    {
        log_text(keldo::log::Severity::Warning,
                 keldo::format("Cannot register source '%s' because presentation presentation access is not "
                               "available anymore.",
                               name));
        return;
    }
    // The decoder named in the query reaches only a newly made Decoder; an item on the shared
    // decoder does not use it.
    std::string filter = request->decoder;
    keldo::tsf::Description accepted;
    if (filter == "none")
    {
        // Decoded raw video from the layer: media VIDEO, codec RAWVIDEO.
        accepted.put("data.media", 2);
        accepted.put("data.codec", 14);
        // The word none is a request for raw data and not a decoder's name, so it must not reach
        // the Decoder as a filter.
        filter.clear();
    }
    keldo::lyr::Source_address address{name, {}};
    address.parameters["sink"] = request->sink;
    address.parameters["grabber"] = request->grabber;
    if (!request->streams.empty())
        address.parameters["streams"] = request->streams;
    std::shared_ptr<Gst_base_type_source> source;
    try
    {
        source = std::make_shared<Gst_base_type_source>(address, std::vector<keldo::tsf::Description>{accepted});
    }
    catch (const std::exception& e)
    {
        keldo::log::log_exception(keldo::log::Log_record_header(keldo::log::Severity::Error), e);
        return;
    }
    keldo::lyr::Source_settings settings;
    // Live and playback forms differ in sink and source id, but both use the same streams.
    settings.live = {request->sink, request->grabber, request->streams};
    if (request->playback)
        settings.playback =
            keldo::lyr::Source_query_form{request->playback->sink, request->playback->source_id, request->streams};
    settings.streams = request->streams;
    source->set_settings(settings);

    const auto decoder = new_decoder ? std::make_shared<Decoder>(name + " decoder", filter) : shared_decoder_;
    // Starts true and is cleared for good on unregistering; a new registration gets a flag of its
    // own.
    const auto wanted = std::make_shared<std::atomic<bool>>(true);
    QPointer<QQuickItem> target = item;
    // The source owns this slot, so the slot holds the source weakly: a
    // shared reference here would keep the source alive for ever.
    const std::weak_ptr<Gst_base_type_source> weak_source = source;
    // Connected before the sink is requested below, so that an element which is ready during that
    // request is not missed.
    source->element_ready().connect(
        [decoder, target, weak_source, wanted](GstElement*)
        {
            QQuickItem* receiver = target.data();
            const auto ready = weak_source.lock();
            // Either the item has been deleted or the registry's side has dropped the source;
            // there is nothing left to attach.
            if (!receiver || !ready)
                return;
            const Gst_item_entry record{decoder, target, ready, wanted};
            // Queued to the item's thread, because the signal may come from another one and the
            // item's size and window must be handled in its own.
            QMetaObject::invokeMethod(
                receiver, [record] { attach_after_rendering(record); }, Qt::QueuedConnection);
        });
    // The entry is made only if the layer accepts the source. Otherwise the item still counts as
    // unregistered and may be tried again.
    if (access->create_presentation_sink(source))
        entries_[item] = Entry{source, decoder, wanted};
}

void Gst_item_registry::unregister_item(QQuickItem* item)
{
    const auto it = entries_.find(item);
    if (it == entries_.end())
        return;
    const Entry& entry = it->second;
    // Cleared before the branch is removed, so that an attachment still waiting for its frame does
    // not start afterwards.
    entry.wanted->store(false);
    // The branch below is removed even when the access has already gone.
    if (const auto access = access_.lock())
        access->release_presentation_sink(entry.source->identifier());
    const auto element = entry.source->element();
    entry.decoder->remove_branch(element.get(), item);
    // Comes last: entry is a reference into the map and dies with this line.
    entries_.erase(it);
}

void Gst_item_registry::unregister_all()
{
    if (entries_.empty())
        return;
    if (const auto access = access_.lock())
        for (const auto& [item, entry] : entries_)
        {
            entry.wanted->store(false);
            access->release_presentation_sink(entry.source->identifier());
            const auto element = entry.source->element();
            entry.decoder->remove_branch(element.get(), item);
        }
    // Covers the case where the access has gone and the loop above did not run: waiting
    // attachments must still be called off.
    for (const auto& [item, entry] : entries_)
        entry.wanted->store(false);
    entries_.clear();
}

Video_controller::Video_controller(QObject* parent) : QObject(parent)
{
    // The root item and the set-ups may arrive in any order. Each arrival triggers
    // createSetupDisplay, which returns early until it has a root and at least one set-up.
    connect(this, &Video_controller::root_item_changed, this, &Video_controller::createSetupDisplay);
    connect(this, &Video_controller::setupFromPathChanged, this, &Video_controller::createSetupDisplay);
    connect(this, &Video_controller::setupFromBackendChanged, this, &Video_controller::createSetupDisplay);
}

Video_controller::~Video_controller()
{
    video_items_.unregister_all();
    gst_items_.unregister_all();
}

// Both registries and the controller need the same access; the controller locks its own copy when
// it lists the resources.
void Video_controller::set_presentation_access(const std::shared_ptr<keldo::lyr::Presentation_access>& access)
{
    video_items_.set_presentation_access(access);
    gst_items_.set_presentation_access(access);
    access_ = access;
}

void Video_controller::on_presentation_layer_notification(keldo::lyr::prs::Prs_layer_notifications notification)
{
    using N = keldo::lyr::prs::Prs_layer_notifications;
    // Before a rebuild the items are released first, and the resource list is read again after
    // that. Notifications other than these two are ignored.
    if (notification == N::before_rebuild)
    {
        release_items();
        refreshResources();
    }
    else if (notification == N::resources_changed)
    {
        refreshResources();
    }
}

// The new set-up is shown only while none has been loaded from a path, as createSetupDisplay
// prefers that one.
void Video_controller::set_setup_from_backend(std::shared_ptr<keldo::prj::model::Setup> setup)
{
    setup_from_backend_ = std::move(setup);
    emit setupFromBackendChanged();
}

void Video_controller::set_root_item(QQuickItem* item)
{
    // Null is ignored, so the previous root stays in use.
    if (!item)
        return;
    root_item_ = item;
    emit root_item_changed(item);
}

std::vector<QObject*> Video_controller::video_items() const
{
    std::vector<QObject*> items;
    // Sources that have no video item at present are left out, so the result can be shorter than
    // the registry.
    for (const auto& [key, source] : video_items_.sources())
        if (auto* item = source->video_item())
            items.push_back(item);
    return items;
}

void Video_controller::register_video_item(QObject* video_item)
{
    video_items_.register_video_item(qobject_cast<Video_item*>(video_item));
}

void Video_controller::unregister_video_item(QObject* video_item)
{
    video_items_.unregister_video_item(qobject_cast<Video_item*>(video_item));
}

void Video_controller::register_item(QQuickItem* video_item, const QString& query, bool new_decoder)
{
    QString text = query;
    // Holding Ctrl while an item is registered requests raw video: sink=a becomes
    // sink=a&decoder=none. The keyboard is queried directly, since the last input event may be out
    // of date.
    if (QGuiApplication::queryKeyboardModifiers() & Qt::ControlModifier)
        text += QStringLiteral("&decoder=none");
    gst_items_.register_item(video_item, text, new_decoder);
}

void Video_controller::unregister_item(QQuickItem* video_item)
{
    gst_items_.unregister_item(video_item);
}

void Video_controller::on_window_visible(bool visible)
{
    // Becoming visible only records the state; items released while hidden are not registered
    // again here.
    window_visible_ = visible;
    if (!visible)
        release_items();
}

// Takes down the video items below the root, then empties both registries. Used when the window is
// hidden and before the layer is rebuilt.
void Video_controller::release_items()
{
    if (root_item_)
    {
        // findChildren searches all levels and returns a list of its own, so taking objects out of
        // the tree below does not disturb the loop.
        for (QObject* object : root_item_->findChildren<QObject*>())
        {
            if (!object->metaObject()->inherits(&Video_item::staticMetaObject))
                continue;
            // The item leaves the registry before its destruction is announced and before it is
            // scheduled for deletion.
            unregister_video_item(object);
            emit static_cast<Video_item*>(object)->destruction();
            // Runs in the object's own thread: at once when that is the current one, else through
            // its event loop. The item is taken out of both the visual and the object tree,
            // because deleteLater only acts later and a new search must not find it.
            QMetaObject::invokeMethod(object,
                                      [object]
                                      {
                                          if (auto* quick = qobject_cast<QQuickItem*>(object))
                                              quick->setParentItem(nullptr);
                                          object->setParent(nullptr);
                                          object->deleteLater();
                                      });
        }
    }
    // Catches what the loop missed: entries whose items are not below the root, and every entry
    // when there is no root.
    video_items_.unregister_all();
    gst_items_.unregister_all();
}

// Hands out one item per query: a registered one if found, else a new one below the root. Null for
// an empty query, or when an item would have to be created without a root.
QQuickItem* Video_controller::getSource(const QString& query)
{
    if (query.isEmpty())
        return nullptr;
    if (auto* found = qobject_cast<QQuickItem*>(video_items_.find_source(query.toStdString())))
        return found;
    if (!root_item_)
        return nullptr;
    auto* item = new Video_item(root_item_);
    // The controller ends the item's life in release_items, so the QML engine must not collect it.
    QQmlEngine::setObjectOwnership(item, QQmlEngine::CppOwnership);
    item->setProperty("query", query);
    item->setWidth(4096);
    item->setHeight(2048);
    register_video_item(item);
    return item;
}

// Describes a resource as query parameters. Name rtp, source id cam1 and stream 2 give
// name=cam1-2, sink=rtp, grabber=cam1, streams=2 and playback=true, in that order; empty fields
// are left out.
std::string Video_controller::resource_query(const keldo::lyr::Presentation_access::Resource_entry& entry)
{
    std::list<std::pair<std::string, std::string>> parameters{{"name", display_name(entry)}};
    if (!entry.name.empty())
        parameters.emplace_back("sink", entry.name);
    if (!entry.source_id.empty())
        parameters.emplace_back("grabber", entry.source_id);
    if (!entry.stream.empty())
        parameters.emplace_back("streams", entry.stream);
    parameters.emplace_back("playback", "true");
    return keldo::util::join_query_parameters(parameters);
}

void Video_controller::refreshResources()
{
    const auto access = access_.lock();
    // Without access the old list stays and no change is signalled.
    if (!access)
        return;
    resources_.clear();
    for (const auto& entry : access->resources())
        resources_.append(QString::fromStdString(resource_query(entry)));
    emit resourcesChanged();
}

// Replaces the set-up on display. The new QSetup is created here, while its scenes are placed in a
// call that runs in the root's thread.
void Video_controller::createSetupDisplay()
{
    // A set-up loaded from a path takes precedence over the backend's.
    const auto chosen = setup_from_path_ ? setup_from_path_ : setup_from_backend_;
    if (!chosen || !root_item_)
        return;
    for (auto* old : root_item_->findChildren<keldo::prj::qt::model::QSetup*>())
    {
        // Detached at once, since deleteLater waits for the event loop and the old display would
        // otherwise remain beside the new one.
        old->setParentItem(nullptr);
        old->setParent(nullptr);
        old->deleteLater();
    }
    auto* shown = new keldo::prj::qt::model::QSetup(chosen, root_item_);
    setup_ = shown;
    QQuickItem* root = root_item_;
    // If the call below is queued, another change may replace this display first; the guard is
    // then null and the scenes are skipped.
    QPointer<keldo::prj::qt::model::QSetup> guard = shown;
    QMetaObject::invokeMethod(root,
                              [this, root, guard]
                              {
                                  if (guard)
                                  {
                                      auto* scenes = guard->getScenes();
                                      // A null scene list ends the loop before its first round,
                                      // and entries that are not visual items are passed over.
                                      for (int i = 0; scenes && i < scenes->count(); ++i)
                                          if (auto* item = qobject_cast<QQuickItem*>(scenes->get(i)))
                                          {
                                              item->setParent(root);
                                              item->setSize(QSizeF(4096, 2048));
                                          }
                                  }
                                  // Emitted even when the guard is null.
                                  emit setupChanged();
                              });
}

void Video_controller::on_setup_path_selected(const std::string& path)
{
    std::shared_ptr<keldo::prj::model::Setup> loaded;
    try
    {
        // The reader answers a missing file with an empty default set-up; a
        // file that is not there has not been loaded.
        const std::filesystem::path file = std::filesystem::u8path(path);
        if (std::filesystem::is_regular_file(file))
            loaded = keldo::prj::Setup_reader::read(boost::filesystem::path(file.wstring()));
    }
    catch (const std::exception& e)
    {
        keldo::log::log_exception(keldo::log::Log_record_header(keldo::log::Severity::Info), e);
    }
    // A missing file and a reader that threw both end here, and a set-up loaded earlier stays in
    // place.
    if (!loaded)
    {
        log_text(keldo::log::Severity::Error, keldo::format("Error loading setup from file %s", path));
        return;
    }
    log_text(keldo::log::Severity::Info, keldo::format("Setup has been loaded from %s", path));
    setup_from_path_ = std::move(loaded);
    emit setupFromPathChanged();
}

void Video_controller::on_setup_path_selected(const QString& path)
{
    on_setup_path_selected(utf8(path));
}

} // namespace keldo::gui::qml
