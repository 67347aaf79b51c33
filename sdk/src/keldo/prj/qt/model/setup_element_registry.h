// How a set-up shown in QML shares its elements by identity: the set-up's
// lists, and the object that stands for a model element, found in its list
// (by the model's element equality) or created, owned by the set-up and
// appended.
#pragma once

#include "keldo/ext0/qt/qqml_object_list_model.h"
#include "keldo/prj/model/elements.h"

#include <QObject>
#include <QSharedPointer>

#include <memory>

namespace keldo::prj::qt::model
{

class QScene;
class QView;
class QCamera;
class QIntrinsic;
class QExtrinsic;

template <class T> struct Element_list
{
    QObject* owner = nullptr;
    QSharedPointer<keldo::ext0::qt::QQmlObjectListModel<T>> list;
};

struct Setup_element_registry
{
    // The set-up: parent of every object made here.
    QObject* owner = nullptr;
    Element_list<QScene> scenes;
    Element_list<QView> views;
    Element_list<QCamera> cameras;
    Element_list<QIntrinsic> intrinsics;
    Element_list<QExtrinsic> extrinsics;

    QView* view_for(const std::shared_ptr<keldo::prj::model::View>& element);
    QCamera* camera_for(const std::shared_ptr<keldo::prj::model::Camera>& element);
    QIntrinsic* intrinsic_for(const std::shared_ptr<keldo::prj::model::Intrinsic>& element);
    QExtrinsic* extrinsic_for(const std::shared_ptr<keldo::prj::model::Extrinsic>& element);
};

} // namespace keldo::prj::qt::model
