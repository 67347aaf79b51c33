/*
 * Hosts the QML scene and keeps its context properties in step with a video controller. The
 * constructor registers resources and types, gives each context property a starting value and only
 * then loads the page, since the page needs all of them while loading. set_controller later swaps
 * in the real objects and hands the page's stack to the controller; from then on the controller's
 * signals refresh the lists.
 */
#include "keldo/gui/scv/video_widget.h"

#include "keldo/gui/qml/qml_plugin.h"
#include "keldo/gui/qml/video_item.h"
#include "keldo/gui/scv/video_controller.h"
#include "keldo/gui/util/plain_text.h"
#include "keldo/prj/qt/projection_qml_plugin.h"

#include <QHBoxLayout>
#include <QQmlContext>
#include <QQmlEngine>
#include <QQuickItem>
#include <QUrl>

#include <mutex>

// Outside every namespace, as Q_INIT_RESOURCE must be.
static void register_scene_viewer_resources() { Q_INIT_RESOURCE(scene_viewer); }

namespace keldo::gui::scv
{

namespace
{

void register_types()
{
    // Types live for the process; the projection module and ours once.
    static std::once_flag once;
    // QML type registration applies to the whole process, so further widgets skip it.
    std::call_once(once,
                   []
                   {
                       keldo::prj::qt::QProjectionQmlPlugin projection;
                       projection.registerTypes("");
                       qmlRegisterType<qml::Video_item>("Keldo", 1, 0, "VideoItem");
                       qmlRegisterType<Video_controller>("Keldo", 1, 0, "VideoController");
                       qmlRegisterType<Video_widget_i18n>("Keldo", 1, 0, "VideoWidgetI18n");
                   });
}

} // namespace

Video_widget::Video_widget(QWidget* parent) : QWidget(parent), view_(new QQuickView())
{
    register_scene_viewer_resources();
    register_types();
    // The container takes ownership of the view's window, which is why view_ is not deleted here.
    auto* container = QWidget::createWindowContainer(view_, this);
    container->setFocusPolicy(Qt::StrongFocus);
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(container);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
    // Made after the view's container, so that it outlives the scene that reads it.
    auto* i18n = new Video_widget_i18n(this);

    auto* context = view_->rootContext();
    // Empty values define the names before loading; a binding that meets an undefined name fails
    // with a reference error.
    context->setContextProperty(QStringLiteral("videoItemQueries"), QStringList());
    context->setContextProperty(QStringLiteral("videoItemNames"), QStringList());
    context->setContextProperty(QStringLiteral("controller"), QVariant::fromValue<QObject*>(nullptr));
    context->setContextProperty(QStringLiteral("scenes"), QVariant::fromValue<QObject*>(nullptr));
    context->setContextProperty(QStringLiteral("sceneNames"), QStringList());
    context->setContextProperty(QStringLiteral("i18n"), i18n);

    util::show_plain_tool_tips(*view_->engine());
    // The resize mode first: set after the load it leaves the root unsized.
    view_->setResizeMode(QQuickView::SizeRootObjectToView);
    view_->setSource(QUrl(QStringLiteral("qrc:/main.qml")));
}

void Video_widget::set_controller(Video_controller* controller)
{
    if (controller == nullptr)
        return;
    // Connected before the stack is handed over below, because that step can build the scenes and
    // send scene_changed at once.
    connect(controller, &Video_controller::model_changed, this, &Video_widget::on_model_changed);
    connect(controller, &Video_controller::scene_changed, this, &Video_widget::on_scene_changed);
    auto* context = view_->rootContext();
    context->setContextProperty(QStringLiteral("controller"), controller);
    // The scenes model is one object for the controller's lifetime, so it is set once. The names
    // are a copied list and must be set again at each scene_changed.
    context->setContextProperty(QStringLiteral("scenes"), QVariant::fromValue<QObject*>(controller->scenes()));
    context->setContextProperty(QStringLiteral("sceneNames"), controller->scene_names());
    // Without a root object, as after a failed load, no stack is passed. Otherwise the property
    // write runs set_stack, which also displays a set-up that arrived earlier.
    if (auto* root = view_->rootObject())
        if (auto* stack = root->findChild<QQuickItem*>(Video_controller::stack_object_name()))
            controller->setProperty("stack", QVariant::fromValue(stack));
}

void Video_widget::on_model_changed(QStringList queries, QStringList names)
{
    auto* context = view_->rootContext();
    // An empty list needs no clearing pass, since the assignments below already empty both
    // properties.
    if (!queries.isEmpty())
    {
        // Emptied first, so that the same queries still give new items.
        context->setContextProperty(QStringLiteral("videoItemQueries"), QStringList());
        context->setContextProperty(QStringLiteral("videoItemNames"), QStringList());
    }
    context->setContextProperty(QStringLiteral("videoItemQueries"), queries);
    context->setContextProperty(QStringLiteral("videoItemNames"), names);
}

void Video_widget::on_scene_changed(QStringList names)
{
    view_->rootContext()->setContextProperty(QStringLiteral("sceneNames"), names);
}

} // namespace keldo::gui::scv
