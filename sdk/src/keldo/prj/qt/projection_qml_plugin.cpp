/*
 * Makes the projection types known to Qt and QML when the plugin is loaded. Value types and enums
 * go to the meta-type system, under the names by which properties, signatures and QML may ask for
 * them; the enum namespaces, object types and the factory go into the QML module. The objects'
 * properties rely on the value types registered before them.
 */
#include "keldo/prj/qt/projection_qml_plugin.h"

#include "keldo/ext0/qt/qqml_object_list_model.h"
#include "keldo/prj/qt/model/camera.h"
#include "keldo/prj/qt/model/extrinsic.h"
#include "keldo/prj/qt/model/intrinsic.h"
#include "keldo/prj/qt/model/scene.h"
#include "keldo/prj/qt/model/values.h"
#include "keldo/prj/qt/model/view.h"
#include "keldo/prj/qt/projection_factory.h"

#include <QMetaType>
#include <QtQml>

namespace keldo::prj::qt
{

namespace
{

constexpr const char* module_uri = "corvane.prj";
constexpr int major_version = 1;
constexpr int minor_version = 0;

// The type's own name ("::keldo::...") and its alias, and the name without
// the leading scope operator, which is how the objects' signatures spell it.
template <typename T> void register_value_type(const char* alias)
{
    // The first call fixes the id; the later ones only add further names for the same id. Qt finds
    // a type by the exact text of its name, so "::keldo::prj::qt::model::image::QOffset" and the
    // same name without the leading colons need an entry each.
    const int id = qRegisterMetaType<T>();
    qRegisterMetaType<T>(alias);
    const char* own = QMetaType::typeName(id);
    if (own != nullptr && own[0] == ':' && own[1] == ':')
    {
        qRegisterMetaType<T>(own + 2);
    }
}

// Called by the engine when the singleton is first needed. The engine takes ownership of the
// result, which is why it gets no parent.
QObject* provide_factory(QQmlEngine*, QJSEngine*)
{
    return new QProjectionFactory();
}

} // namespace

// The uri passed in is ignored; everything goes under module_uri.
void QProjectionQmlPlugin::registerTypes(const char* /*uri*/)
{
    using namespace model;

    register_value_type<image::QOffset>("corvane.prj.Offset");
    register_value_type<image::QShear>("corvane.prj.Shear");
    register_value_type<image::QScale>("corvane.prj.Scale");
    qRegisterMetaType<image::QProportion>("corvane.prj.Proportion");
    register_value_type<image::QPlane>("corvane.prj.Plane");
    register_value_type<image::QSize>("corvane.prj.Size");
    // Lets QVariant compare two sizes by their members through operator==. Comparators can be
    // registered once per type, hence the check before it; the Euler type below follows the same
    // pattern.
    if (!QMetaType::hasRegisteredComparators<image::QSize>())
    {
        QMetaType::registerEqualsComparator<image::QSize>();
    }
    register_value_type<spatial::rotation::QEuler>("corvane.prj.Euler");
    if (!QMetaType::hasRegisteredComparators<spatial::rotation::QEuler>())
    {
        QMetaType::registerEqualsComparator<spatial::rotation::QEuler>();
    }
    qRegisterMetaType<optic::QProjection>("corvane.prj.Projection");
    qRegisterMetaType<spatial::rotation::QEulerOrder>("corvane.prj.Order");
    register_value_type<optic::QFieldOfView>("corvane.prj.FieldOfView");
    register_value_type<optic::distortion::QPanotools>("corvane.prj.Panotools");
    // These are the metadata gadgets, not the object types of the same names registered further
    // down, so the qualifier matters. They are declared without leading colons, so one plain
    // registration gives the name that signatures use.
    qRegisterMetaType<metadata::QExtrinsic>();
    qRegisterMetaType<metadata::QIntrinsic>();
    qRegisterMetaType<metadata::QCamera>();
    qRegisterMetaType<metadata::QScene>();

    qRegisterMetaType<QQmlListProperty<QView>>();

    const char* only_enums = "Error: only enums";
    // Registers a namespace's meta-object so that QML can read its enumerators, such as Order.YPR,
    // which is 5; trying to create one reports the error text.
    qmlRegisterUncreatableMetaObject(image::staticMetaObject, module_uri, major_version, minor_version,
                                     "Proportion", only_enums);
    qmlRegisterUncreatableMetaObject(spatial::rotation::staticMetaObject, module_uri, major_version,
                                     minor_version, "Order", only_enums);
    qmlRegisterUncreatableMetaObject(optic::staticMetaObject, module_uri, major_version, minor_version,
                                     "Projection", only_enums);

    // QML receives these lists from C++ properties and needs the type to use them, but cannot make
    // one itself.
    qmlRegisterUncreatableType<keldo::ext0::qt::QQmlObjectListModelBase>(
        module_uri, major_version, minor_version, "ObjectListModel", "Error: cannot create QQmlObjectListModel");

    // These can be created in QML, which calls the constructor without arguments; a View made that
    // way starts with a default model view of its own.
    qmlRegisterType<QExtrinsic>(module_uri, major_version, minor_version, "Extrinsic");
    qmlRegisterType<QIntrinsic>(module_uri, major_version, minor_version, "Intrinsic");
    qmlRegisterType<QCamera>(module_uri, major_version, minor_version, "Camera");
    qmlRegisterType<QView>(module_uri, major_version, minor_version, "View");
    qmlRegisterType<QScene>(module_uri, major_version, minor_version, "Scene");

    qmlRegisterSingletonType<QProjectionFactory>(module_uri, major_version, minor_version, "KldProjection",
                                                 provide_factory);
}

} // namespace keldo::prj::qt
