/*
 * Turns set-ups and resource store entries into what the scene shows, and ties the two together by
 * binding cameras to video items. Set-ups arrive from a file or a control message, are stored, and
 * raise a signal that leads to createSetupDisplay, which replaces the scenes in the stack. Streams
 * go through list_sources, which emits model_changed and then binds the cameras again, since new
 * items may now match. Control messages and layer notifications can come on other threads, so
 * their work is passed to this object's thread before it touches scenes or items.
 */
#include "keldo/gui/scv/video_controller.h"

#include "keldo/ext/jsn/protobuf_json.h"
#include "keldo/gui/qml/qml_plugin.h"
#include "keldo/gui/qml/video_item.h"
#include "keldo/log/logger.h"
#include "keldo/message_text.h"
#include "keldo/pb/controlmessages/v1/DataContent.pb.h"
#include "keldo/pb/projection/Setup.pb.h"
#include "keldo/prj/qt/model/camera.h"
#include "keldo/prj/qt/model/view.h"
#include "keldo/prj/setup_converter.h"
#include "keldo/prj/setup_reader.h"
#include "keldo/util/uri_text.h"

#include <QMetaObject>
#include <QQmlEngine>
#include <QThread>

#include <boost/filesystem.hpp>

#include <algorithm>
#include <list>
#include <utility>
#include <vector>

namespace keldo::gui::scv
{

namespace v1 = keldo::pb::controlmessages::v1;
using keldo::prj::qt::model::QScene;

namespace
{

// Runs the call in the object's thread: at once when already there.
template <typename F> void run_in_thread_of(QObject* object, F&& call)
{
    // A queued call runs later, from the event loop of the object's thread, and Qt drops it if the
    // object is destroyed first. State tested before queuing may have changed by then, so the
    // callers' lambdas test it again.
    if (object->thread() == QThread::currentThread())
        call();
    else
        QMetaObject::invokeMethod(object, std::forward<F>(call), Qt::QueuedConnection);
}

QString scene_name(const prj::model::Scene& scene)
{
    // Metadata wins even when its name is empty; the uid serves only scenes that have no metadata.
    if (scene.metadata)
        return QString::fromStdString(scene.metadata->name);
    // Each byte one character.
    return QString::fromLatin1(reinterpret_cast<const char*>(scene.uid.data), static_cast<int>(scene.uid.size()));
}

// The tab name of a stream of the resource store.
std::string stream_display_name(const std::string& sink, const std::string& grabber, const std::string& stream)
{
    // The sink counts only without a grabber, and then hides the stream: sink "s", grabber "g",
    // stream "1" gives "g-1", while sink "s" and stream "1" alone give "s".
    if (!grabber.empty() && !stream.empty())
        return grabber + "-" + stream;
    if (!grabber.empty())
        return grabber;
    if (!sink.empty())
        return sink;
    if (!stream.empty())
        return "Stream " + stream;
    return "nameless";
}

// A set-up file is one of the two formats the reader knows, and exists; the
// reader answers anything else with an empty default set-up.
bool is_setup_file(const boost::filesystem::path& path)
{
    boost::system::error_code error;
    const auto extension = path.extension().string();
    // The comparison is case-sensitive, so ".JSON" is refused. With the error_code overload a
    // failing file query yields false instead of throwing.
    return (extension == ".json" || extension == ".kbs") && boost::filesystem::is_regular_file(path, error);
}

// The video items below the item, in its item tree and its object tree.
QList<qml::Video_item*> video_items_below(QQuickItem& item)
{
    // findChildren already searches the whole object tree; the recursion adds items that are
    // reachable only as visual children. The contains checks list an item once even if both trees
    // hold it, so a teardown handles it once.
    QList<qml::Video_item*> found = item.findChildren<qml::Video_item*>();
    for (auto* child : item.childItems())
    {
        if (auto* video_item = qobject_cast<qml::Video_item*>(child); video_item && !found.contains(video_item))
            found.append(video_item);
        for (auto* below : video_items_below(*child))
            if (!found.contains(below))
                found.append(below);
    }
    return found;
}

} // namespace

const QString& Video_controller::stack_object_name()
{
    static const QString name = QStringLiteral("o_setupStack");
    return name;
}

Video_controller::Video_controller(QObject* parent)
    : QObject(parent), scenes_(new Scenes(nullptr, QByteArray(), QByteArrayLiteral("uid")))
{
    // The model has no QObject parent and is exposed to QML, so it is marked as C++ owned: scenes_
    // deletes it, not the engine's garbage collector.
    QQmlEngine::setObjectOwnership(scenes_.data(), QQmlEngine::CppOwnership);
    connect(this, &Video_controller::stackLayoutChanged, this, &Video_controller::createSetupDisplay);
    connect(this, &Video_controller::setupFromPathChanged, this, &Video_controller::createSetupDisplay);
    connect(this, &Video_controller::setupFromBackendChanged, this, &Video_controller::createSetupDisplay);
    if (parent != nullptr)
        if (auto* stack = parent->findChild<QQuickItem*>(stack_object_name()))
            stack_ = stack;
}

Video_controller::~Video_controller() { video_items_.unregister_all(); }

// A rebuilt layer's store can be filled, and its changes told, before its
// access arrives here: the sources are listed from the new access itself.
void Video_controller::set_presentation_access(const std::shared_ptr<lyr::Presentation_access>& access)
{
    presentation_access_ = access;
    // The handler gets the access before list_sources runs, because the emitted lists can lead the
    // scene to create items that register with the handler.
    video_items_.set_presentation_access(access);
    if (window_visible_)
        list_sources();
}

void Video_controller::set_stack(QQuickItem* stack)
{
    if (stack == nullptr)
        return;
    // stack_ is a QPointer, so it turns null by itself when the item is deleted. The signal is
    // sent even for the same item again, which rebuilds the scenes.
    stack_ = stack;
    emit stackLayoutChanged(stack);
}

void Video_controller::on_window_visible(bool visible)
{
    // Showing the window only sets the flag; the sources are listed at the next new access,
    // resource change or output catalog. Hiding it removes the items at once.
    window_visible_ = visible;
    if (!visible)
        tear_down_video_items();
}

void Video_controller::on_presentation_layer_notification(lyr::prs::Prs_layer_notifications notification)
{
    // The layer notifies on its own threads; the items are the GUI's.
    run_in_thread_of(this, [self = QPointer<Video_controller>(this), notification]
                     {
                         // Visibility is tested when the call runs, not when the notification
                         // came, so a window hidden in between gets no new items.
                         if (!self || !self->window_visible_)
                             return;
                         if (notification == lyr::prs::Prs_layer_notifications::before_rebuild)
                             self->tear_down_video_items();
                         else if (notification == lyr::prs::Prs_layer_notifications::resources_changed)
                             self->list_sources();
                     });
}

void Video_controller::on_control_message(const Control_message_handle& message)
{
    if (!message)
        return;
    // The response is copied out of the inner block so that the object returned by read() is
    // released before any handling starts, and so that a queued call owns its data.
    std::optional<v1::ResponseBase> response;
    {
        const auto control = message->read();
        // The connected system is gone (it may come back as a new instance):
        // the items let go of their sources and say so, rather than show
        // their last pictures as if live. The next output catalog lists
        // the streams anew.
        const bool lost = std::any_of(control->events().begin(), control->events().end(),
                                      [](const auto& event)
                                      {
                                          return event.has_connectionstateevent() &&
                                                 event.connectionstateevent().connectionstate() ==
                                                     v1::events::ConnectionStateEventMessage::LOST;
                                      });
        // There is no return here: a message carrying both the lost event and a response first
        // releases the items and then has its response handled.
        if (lost)
            run_in_thread_of(this,
                             [self = QPointer<Video_controller>(this)]
                             {
                                 if (self)
                                     self->unregister_items();
                             });
        if (!control->has_response())
            return;
        const auto type = control->response().type();
        if (type != v1::GET_OUTPUT_CATALOG && type != v1::GET_DATA_CONTENT)
            return;
        response = control->response();
    }
    // Messages come on the pipe's thread; the set-ups and items are the GUI's.
    run_in_thread_of(this, [this, response = std::move(*response)]
                     {
                         if (response.type() == v1::GET_OUTPUT_CATALOG)
                         {
                             // The catalog response is only a trigger; its content is not read, as
                             // list_sources takes the streams from the resource store.
                             if (window_visible_)
                                 list_sources();
                         }
                         else if (response.HasExtension(v1::GetDataContentResponseMessage::GetDataContentResponse))
                             take_data_content(response);
                     });
}

void Video_controller::reset()
{
    system_setup_.reset();
    tear_down_video_items();
}

void Video_controller::on_setup_path_selected(const QString& path) { on_setup_path_selected(path.toStdString()); }

void Video_controller::on_setup_path_selected(const std::string& path)
{
    std::shared_ptr<prj::model::Setup> setup;
    // A throwing reader leaves setup null, so a parse failure and an unsuitable path end in the
    // same branch below.
    try
    {
        const boost::filesystem::path file(path);
        if (is_setup_file(file))
            setup = prj::Setup_reader::read(file);
    }
    catch (const std::exception& e)
    {
        log::log_exception(log::Severity::Info, e);
    }
    if (!setup)
    {
        KELDO_LOG(Error, format("Error loading setup from file %s", path));
        // No signal is sent on failure: the scenes on display stay, and the next rebuild falls
        // back to system_setup_.
        file_setup_.reset();
        return;
    }
    KELDO_LOG(Info, format("Setup has been loaded from %s", path));
    file_setup_ = std::move(setup);
    emit setupFromPathChanged();
}

void Video_controller::take_data_content(const v1::ResponseBase& response)
{
    const auto& content = response.GetExtension(v1::GetDataContentResponseMessage::GetDataContentResponse);
    for (const auto& entry : content.datacontent())
    {
        // Incomplete entries and other content types are skipped, but a bad PROJECTION_SETUP entry
        // ends the whole loop. With a valid A, an empty B and a valid C, A has been taken and
        // shown, and C is not looked at.
        if (!entry.has_type() || !entry.has_data() || !entry.has_id() || entry.type() != v1::PROJECTION_SETUP)
            continue;
        if (entry.data().empty())
        {
            KELDO_LOG(Debug, format("Video_controller: Empty PROJECTION_SETUP has been received: %s", entry.id()));
            return;
        }
        pb::projection::Setup message;
        std::string error;
        if (!ext::jsn::json_text_to_message(entry.data(), message, true, error))
        {
            KELDO_LOG(Error, format("Error creating setup: %s", entry.id()));
            KELDO_LOG(Debug, format("Video_controller: %s", error));
            return;
        }
        prj::Setup_converter converter;
        auto setup = std::make_shared<prj::model::Setup>(converter.to_model(message));
        // A set-up without scenes is refused before the assignment, so it cannot replace the last
        // usable one.
        if (setup->scenes.empty())
        {
            KELDO_LOG(Error, format("Setup has no scene: %s", entry.id()));
            return;
        }
        KELDO_LOG(Info, format("Setup has been received: %s", entry.id()));
        system_setup_ = std::move(setup);
        // Sent even while a file set-up is loaded; the rebuild then shows the file's scenes again,
        // and the new system set-up waits in system_setup_.
        emit setupFromBackendChanged();
    }
}

void Video_controller::createSetupDisplay()
{
    // The file's set-up takes precedence over the system's. Without a set-up or a stack the
    // current scenes and names are left as they are.
    const auto setup = file_setup_ ? file_setup_ : system_setup_;
    if (!setup || !stack_)
        return;
    for (auto* scene : stack_->findChildren<QScene*>())
    {
        // deleteLater acts only once control is back in the event loop, so the old scene is
        // unparented now: it leaves the display at once and a further rebuild does not find it
        // again. findChildren returned its own list, which unparenting does not alter.
        scene->setParent(nullptr);
        scene->setParentItem(nullptr);
        scene->deleteLater();
    }
    scene_names_.clear();
    scenes_->clear();
    for (const auto& scene : setup->scenes)
    {
        // Names and scenes are appended in the same pass, so index i means the same scene in both.
        // scene_changed is sent after the loop, when both are complete.
        scene_names_.append(scene_name(scene));
        // The item gets its own copy of the scene, which does not depend on the set-up staying
        // loaded.
        auto* item = new QScene(std::make_shared<prj::model::Scene>(scene), stack_.data());
        item->setWidth(4096);
        item->setHeight(2048);
        connect_camera_sources(*item);
        scenes_->append(item);
    }
    emit scene_changed(scene_names_);
}

void Video_controller::connect_camera_sources(QScene& scene)
{
    for (auto* view : scene.viewList())
    {
        auto* camera = view != nullptr ? view->getCamera() : nullptr;
        if (camera == nullptr)
            continue;
        // Cleared first, so that a camera with no query or no match does not keep an item from an
        // earlier binding.
        camera->setSource(nullptr);
        const auto query = camera->getSourceQuery().toStdString();
        if (query.empty())
            continue;
        if (auto* item = qobject_cast<QQuickItem*>(video_items_.find_source(query)))
            camera->setSource(item);
        else
            KELDO_LOG(Error, format("Source matching '%s' has not been found.", query));
    }
}

void Video_controller::connect_camera_sources()
{
    if (!stack_)
        return;
    for (int i = 0; i < scenes_->count(); ++i)
        if (auto* scene = qobject_cast<QScene*>(scenes_->get(i)))
            connect_camera_sources(*scene);
}

std::pair<std::string, std::string> Video_controller::source_of_stream(const std::string& sink,
                                                                     const std::string& grabber,
                                                                     const std::string& stream)
{
    // Empty parts are left out of the query but the name is not: sink "s" with stream "1" gives
    // the name "s" and the pairs name=s, sink=s, streams=1, playback=true.
    const auto name = stream_display_name(sink, grabber, stream);
    std::list<std::pair<std::string, std::string>> pairs{{"name", name}};
    if (!sink.empty())
        pairs.emplace_back("sink", sink);
    if (!grabber.empty())
        pairs.emplace_back("grabber", grabber);
    if (!stream.empty())
        pairs.emplace_back("streams", stream);
    pairs.emplace_back("playback", "true");
    return {keldo::util::join_query_parameters(pairs), name};
}

void Video_controller::list_sources()
{
    if (!window_visible_)
        return;
    // An access that has expired ends the call without a signal, so the lists shown so far remain.
    // Otherwise the lock keeps it alive while its resources are read.
    const auto access = presentation_access_.lock();
    if (!access)
        return;
    QStringList queries;
    QStringList names;
    for (const auto& entry : access->resources())
    {
        // name, source id and stream of a resource: its sink, grabber and stream.
        const auto [query, name] = source_of_stream(entry.name, entry.source_id, entry.stream);
        queries.append(QString::fromStdString(query));
        names.append(QString::fromStdString(name));
        KELDO_LOG(Debug, format("Source extracted from Resource Store: %s", query));
    }
    emit model_changed(queries, names);
    // Binding follows the signal, because directly connected slots have then already passed on the
    // new lists. If the stack lives in this thread, the call runs immediately.
    if (stack_)
        run_in_thread_of(stack_.data(), [self = QPointer<Video_controller>(this)]
                         {
                             if (self)
                                 self->connect_camera_sources();
                         });
}

void Video_controller::tear_down_video_items()
{
    // Sources are released first, while the items still exist; the items themselves go below.
    video_items_.unregister_all();
    if (stack_)
    {
        for (auto* item : video_items_below(*stack_))
        {
            // The signal is looked up by name at run time, and the test avoids a warning from
            // invokeMethod for items that lack it. The direct call lets its handlers finish before
            // the item is unparented.
            if (item->metaObject()->indexOfSignal("destruction()") >= 0)
                QMetaObject::invokeMethod(item, "destruction", Qt::DirectConnection);
            run_in_thread_of(item, [item = QPointer<qml::Video_item>(item)]
                             {
                                 if (!item)
                                     return;
                                 item->setParent(nullptr);
                                 item->setParentItem(nullptr);
                                 item->deleteLater();
                             });
        }
    }
    // Sent even without a stack, so the view also forgets its old queries and names.
    emit model_changed({}, {});
}

void Video_controller::register_video_item(qml::Video_item* video_item) { video_items_.register_video_item(video_item); }

void Video_controller::unregister_items()
{
    // The items are collected first, so that the loop over sources() is over before unregistering
    // can change what it walks through.
    std::vector<qml::Video_item*> items;
    for (const auto& [key, source] : video_items_.sources())
        if (auto* item = source->video_item())
            items.push_back(item);
    for (auto* item : items)
        video_items_.unregister_video_item(item);
}

void Video_controller::unregister_video_item(qml::Video_item* video_item)
{
    video_items_.unregister_video_item(video_item);
}

} // namespace keldo::gui::scv
