/*
 * Owns a projection set-up and the list models that present its elements to QML. Data flows from
 * setup_ through build_scenes, which makes a QScene for each model scene; the QScene in turn asks
 * the shared registry for its views. The lists must therefore exist before scenes are built.
 * initialize runs the same path again for a set-up received as a protobuf message, after replacing
 * setup_ and emptying the lists.
 */
#include "keldo/prj/qt/model/setup.h"

#include "keldo/prj/qt/model/camera.h"
#include "keldo/prj/qt/model/extrinsic.h"
#include "keldo/prj/qt/model/intrinsic.h"
#include "keldo/prj/qt/model/scene.h"
#include "keldo/prj/qt/model/variant_conversion.h"
#include "keldo/prj/qt/model/view.h"
#include "keldo/prj/setup_converter.h"
#include "keldo/prj/setup_reader.h"

#include <QQmlEngine>

#include <utility>

namespace keldo::prj::qt::model
{

namespace pm = keldo::prj::model;

QSetup::QSetup(QQuickItem* parent) : QQuickItem(parent), setup_(std::make_shared<pm::Setup>())
{
    make_lists();
    build_scenes();
}

QSetup::QSetup(std::shared_ptr<pm::Setup> setup, QQuickItem* parent) : QQuickItem(parent), setup_(std::move(setup))
{
    if (!setup_)
    {
        setup_ = std::make_shared<pm::Setup>();
    }
    make_lists();
    build_scenes();
}

QSetup::~QSetup()
{
    registry_ = Setup_element_registry{};
    setup_.reset();
}

void QSetup::make_lists()
{
    // Must be set before build_scenes, because the QScene constructor takes this owner as its
    // parent item.
    registry_.owner = this;
    const QByteArray uid_role("uid");
    registry_.scenes = {this, QSharedPointer<ext0::qt::QQmlObjectListModel<QScene>>::create(this, QByteArray(), uid_role)};
    registry_.views = {this, QSharedPointer<ext0::qt::QQmlObjectListModel<QView>>::create(this, QByteArray(), uid_role)};
    registry_.cameras = {this,
                         QSharedPointer<ext0::qt::QQmlObjectListModel<QCamera>>::create(this, QByteArray(), uid_role)};
    registry_.intrinsics = {
        this, QSharedPointer<ext0::qt::QQmlObjectListModel<QIntrinsic>>::create(this, QByteArray(), uid_role)};
    registry_.extrinsics = {
        this, QSharedPointer<ext0::qt::QQmlObjectListModel<QExtrinsic>>::create(this, QByteArray(), uid_role)};
}

void QSetup::build_scenes()
{
    for (const auto& scene : setup_->scenes)
    {
        // The scene is copied, so a QScene's writes to scene fields such as the aspect ratio stay
        // in its copy. The views are held by pointer and remain shared with setup_.
        auto* item = new QScene(std::make_shared<pm::Scene>(scene), registry_);
        // Keeps the QML engine's garbage collector from deleting an item that the list still
        // refers to.
        QQmlEngine::setObjectOwnership(item, QQmlEngine::CppOwnership);
        registry_.scenes.list->append(item);
    }
}

QVariant QSetup::getMetadata() const
{
    if (!setup_->metadata)
    {
        return {};
    }
    return QVariant::fromValue(metadata::QSetup::from_model(*setup_->metadata));
}

void QSetup::setMetadata(QVariant t_metadata)
{
    if (!detail::holds_or_converts<metadata::QSetup>(t_metadata))
    {
        return;
    }
    setup_->metadata = detail::value_or(t_metadata, metadata::QSetup{}).to_model();
    emit metadataChanged();
}

void QSetup::initialize(keldo::pb::projection::Setup setup)
{
    Setup_converter converter;
    const pm::Setup converted = converter.to_model(setup);
    Setup_reader gathering;
    // The converted message is not used directly: setup_ becomes what the reader builds from the
    // views added here.
    gathering.add_complete_views(converted);
    setup_ = std::shared_ptr<pm::Setup>(gathering.build_setup());

    // Embedded pictures are not shown from the set-up: the editor gives the
    // cameras their source items.
    for (const auto& scene : setup_->scenes)
    {
        // This has to happen before build_scenes, so that the new QScene objects start from the
        // replaced sources.
        for (const auto& view : scene.views)
        {
            if (view && view->camera && view->camera->imagery &&
                std::holds_alternative<pm::Embedded>(view->camera->imagery->source))
            {
                view->camera->imagery->source = pm::Extern{""};
            }
        }
    }

    // build_scenes only appends, so without clearing, the former scenes would stay in the list
    // beside the new ones.
    registry_.scenes.list->clear();
    registry_.views.list->clear();
    registry_.cameras.list->clear();
    registry_.intrinsics.list->clear();
    registry_.extrinsics.list->clear();
    build_scenes();
    // Emitted last, when the scene list is filled again and listeners can read it.
    emit initialized();
}

} // namespace keldo::prj::qt::model
