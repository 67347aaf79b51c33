/*
 * Gives model elements that compare equal one shared QML object. The four lookups use the same
 * linear search and differ in list and constructor. Views and cameras are handed the registry
 * itself, so making one can look up further elements; intrinsics and extrinsics only get their
 * parent.
 */
#include "keldo/prj/qt/model/setup_element_registry.h"

#include "keldo/prj/qt/model/camera.h"
#include "keldo/prj/qt/model/extrinsic.h"
#include "keldo/prj/qt/model/intrinsic.h"
#include "keldo/prj/qt/model/view.h"

#include <QQmlEngine>

namespace keldo::prj::qt::model
{

namespace
{

template <class T, class E, class Make>
T* find_or_make(Element_list<T>& holder, const std::shared_ptr<E>& element, Make make)
{
    if (!element || !holder.list)
    {
        return nullptr;
    }
    auto& list = *holder.list;
    for (int row = 0; row < list.count(); ++row)
    {
        auto* item = static_cast<T*>(list.get(row));
        // Compares contents, not pointers: the first equal row wins, and rows that are null or
        // without an element are passed over.
        if (item != nullptr && item->element() && keldo::prj::model::element_equal(*item->element(), *element))
        {
            return item;
        }
    }
    // Runs before the append, so a new view's camera, intrinsic and extrinsic have their rows
    // before the view has its own.
    T* made = make();
    // Keeps the QML engine from deleting an object that the list still points to.
    QQmlEngine::setObjectOwnership(made, QQmlEngine::CppOwnership);
    list.append(made);
    return made;
}

} // namespace

QView* Setup_element_registry::view_for(const std::shared_ptr<keldo::prj::model::View>& element)
{
    return find_or_make(views, element, [&] { return new QView(element, *this); });
}

QCamera* Setup_element_registry::camera_for(const std::shared_ptr<keldo::prj::model::Camera>& element)
{
    return find_or_make(cameras, element, [&] { return new QCamera(element, *this); });
}

QIntrinsic* Setup_element_registry::intrinsic_for(const std::shared_ptr<keldo::prj::model::Intrinsic>& element)
{
    return find_or_make(intrinsics, element, [&] { return new QIntrinsic(element, owner); });
}

QExtrinsic* Setup_element_registry::extrinsic_for(const std::shared_ptr<keldo::prj::model::Extrinsic>& element)
{
    return find_or_make(extrinsics, element, [&] { return new QExtrinsic(element, owner); });
}

} // namespace keldo::prj::qt::model
