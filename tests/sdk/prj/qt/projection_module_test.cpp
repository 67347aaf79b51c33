// The projection QML module from C++: the value types' meta-types, aliases
// and comparators, and the extrinsic and intrinsic objects over their shared
// model elements.
#include "keldo/prj/qt/model/extrinsic.h"
#include "keldo/prj/qt/model/intrinsic.h"
#include "keldo/prj/qt/model/values.h"
#include "keldo/prj/qt/projection_factory.h"
#include "keldo/prj/qt/projection_qml_plugin.h"

#include "support/qt/qt_test.h"

#include <QMatrix4x4>
#include <QQuaternion>
#include <QSignalSpy>

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

// Exercises the value types, the projection factory and the two wrapper objects straight from C++.
// The fixture registers the module before each test, so name lookups and variant comparisons find
// their entries. The wrapper tests keep a shared model element beside the Qt object, write through
// the Qt setters, and then check the element, the values read back and the signal counts. The last
// test enters through the two C functions declared here, the entry points that Qt's plugin
// machinery exports, instead of constructing the plugin itself.
extern "C" const char* qt_plugin_query_metadata();
extern "C" QObject* qt_plugin_instance();

namespace keldo::test::prj_qt
{

using namespace keldo::prj::qt::model;
namespace pm = keldo::prj::model;
using spatial::rotation::QEuler;
using spatial::rotation::QEulerOrder;

class ProjectionModuleTest : public qt::Qt_test
{
  protected:
    void SetUp() override
    {
        // The base set-up runs first. The plugin object then dies at the end of this method, so
        // the registrations must not depend on it staying alive.
        qt::Qt_test::SetUp();
        keldo::prj::qt::QProjectionQmlPlugin plugin;
        plugin.registerTypes("any.uri");
    }
};

TEST_F(ProjectionModuleTest, AliasesNameTheValueTypes)
{
    // The name lookup happens at run time and gives 0 for an unknown name. Equal ids therefore
    // show that the alias names this very type and is not a second registration.
    EXPECT_EQ(QMetaType::type("corvane.prj.Euler"), qMetaTypeId<QEuler>());
    EXPECT_EQ(QMetaType::type("corvane.prj.Size"), qMetaTypeId<image::QSize>());
    EXPECT_EQ(QMetaType::type("corvane.prj.Order"), qMetaTypeId<QEulerOrder>());
    EXPECT_EQ(QMetaType::type("corvane.prj.Panotools"), qMetaTypeId<optic::distortion::QPanotools>());
    // The comparison is by character, so the leading colons here and their absence in the next
    // name are both part of what is checked.
    EXPECT_STREQ(QMetaType::typeName(qMetaTypeId<image::QOffset>()), "::keldo::prj::qt::model::image::QOffset");
    EXPECT_STREQ(QMetaType::typeName(qMetaTypeId<metadata::QExtrinsic>()),
                 "keldo::prj::qt::model::metadata::QExtrinsic");
    EXPECT_TRUE(QMetaType::typeFlags(qMetaTypeId<optic::QProjection>()) & QMetaType::IsEnumeration);
    // A missing entry gives index -1 and then a null value, which also fails against the expected
    // text.
    EXPECT_STREQ(keldo::prj::qt::staticMetaObject.classInfo(
                     keldo::prj::qt::staticMetaObject.indexOfClassInfo("Version")).value(),
                 "1.0.0");
}

TEST_F(ProjectionModuleTest, VariantsCompareThroughTheRegisteredEquality)
{
    QEuler a;
    // The order is a plain integer in the value type; getOrder() gives the enumerated form.
    a.order = 5;
    a.yaw = 1.0;
    QEuler b = a;
    EXPECT_EQ(QVariant::fromValue(a), QVariant::fromValue(b));
    b.roll = 0.5;
    EXPECT_NE(QVariant::fromValue(a), QVariant::fromValue(b));

    image::QSize s{2.0, 3.0};
    EXPECT_EQ(QVariant::fromValue(s), QVariant::fromValue(image::QSize{2.0, 3.0}));
    // NaN is unequal to itself, so two variants with identical bytes must still differ. A bytewise
    // comparison would call them equal and fail here.
    const image::QSize nan{std::numeric_limits<double>::quiet_NaN(), 3.0};
    EXPECT_NE(QVariant::fromValue(nan), QVariant::fromValue(nan));
}

TEST_F(ProjectionModuleTest, ValueDefaultsAndModelCopies)
{
    const image::QPlane plane;
    EXPECT_EQ(plane.width, 1.0);
    EXPECT_EQ(plane.height, 1.0);
    EXPECT_EQ(QEuler{}.getOrder(), QEulerOrder::RPY);
    // Two names for one enumerator value, so code that switches on the order cannot have a case
    // for both.
    EXPECT_EQ(QEulerOrder::YPR, QEulerOrder::ZYX);

    // Three distinct angles make a swap visible: 0.1, 0.2 and 0.3 come back as yaw, roll and
    // pitch, not in the more familiar yaw, pitch, roll sequence.
    const pm::Euler model{5, 0.1, 0.2, 0.3};
    const QEuler euler = QEuler::from_model(model);
    EXPECT_EQ(euler.yaw, 0.1);
    EXPECT_EQ(euler.roll, 0.2);
    EXPECT_EQ(euler.pitch, 0.3);
    EXPECT_EQ(euler.to_model(), model);

    metadata::QExtrinsic text;
    // The check mark lies outside Latin-1, so a conversion through that encoding would lose it.
    // The field itself compares equal to the UTF-8 literal.
    text.setName(QString::fromUtf8("Caméra nord ✓"));
    EXPECT_EQ(text.name, "Caméra nord ✓");
    EXPECT_EQ(text.getName(), QString::fromUtf8("Caméra nord ✓"));
}

TEST_F(ProjectionModuleTest, FactoryTakesDegreesAndHoldsRadians)
{
    keldo::prj::qt::QProjectionFactory factory;
    // Yaw is the last angle: the 90 comes back there as half pi, while the other two stay zero.
    const QEuler e = factory.euler(QEulerOrder::YPR, 0.0, 0.0, 90.0);
    EXPECT_EQ(e.getOrder(), QEulerOrder::YPR);
    EXPECT_DOUBLE_EQ(e.yaw, M_PI / 2);
    EXPECT_EQ(e.pitch, 0.0);
    EXPECT_EQ(e.roll, 0.0);
    // Only the angle is converted. The ratio 0.75 passes through unchanged.
    const auto fov = factory.fov(90.0, 0.75);
    EXPECT_DOUBLE_EQ(fov.value, M_PI / 2);
    EXPECT_EQ(fov.ratio, 0.75);
    EXPECT_FALSE(fov.dynamic);
    // Two conversions each round, hence a tolerance instead of exact equality.
    EXPECT_NEAR(factory.degrees(factory.rad(37.5)), 37.5, 1e-12);
    // The third and fourth arguments become the width and the height.
    const auto plane = factory.plane(0.1, 0.2, 0.5, 0.25);
    EXPECT_EQ(plane.width, 0.5);
    EXPECT_EQ(plane.height, 0.25);
    // QVector3D holds floats, so the expected value must be 0.1f; the double 0.1 would not compare
    // equal.
    EXPECT_EQ(factory.position(0.1, 0, 0).x(), 0.1f);
}

TEST_F(ProjectionModuleTest, ExtrinsicWritesTheSharedElementAndAnnouncesEveryWrite)
{
    auto element = std::make_shared<pm::Extrinsic>();
    // Set on the model before the wrapper exists; the flag comes back as the argument of changed
    // below.
    element->position.dynamic = true;
    QExtrinsic extrinsic(element, nullptr);
    QSignalSpy position(&extrinsic, qOverload<bool>(&QExtrinsic::positionChanged));
    QSignalSpy changed(&extrinsic, qOverload<bool>(&QExtrinsic::changed));
    QSignalSpy metadata(&extrinsic, &QExtrinsic::metadataChanged);

    extrinsic.setPosition(QVector3D(0.1f, 2.0f, 3.0f));
    // The same value again, on purpose: the setter announces equal writes too, so both spies count
    // two.
    extrinsic.setPosition(QVector3D(0.1f, 2.0f, 3.0f));
    ASSERT_EQ(position.count(), 2);
    EXPECT_EQ(changed.count(), 2);
    EXPECT_TRUE(changed.at(0).at(0).toBool());
    // The coordinate went through a float, so the model's double holds the widened 0.1f and not
    // 0.1.
    EXPECT_EQ(element->position.x, static_cast<double>(0.1f));

    // A matrix reads back with its 3x3 block and zeros elsewhere, m44 included.
    QMatrix4x4 m(1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16);
    // QMatrix4x4 takes its values row by row: the first row is 1 to 4 and the third is 9 to 12. So
    // m12 is 2 and m31 is 9, where a transposed copy would give 5 and 3.
    extrinsic.setOrientation(QVariant::fromValue(m));
    ASSERT_TRUE(std::holds_alternative<pm::Matrix>(element->orientation.rotation));
    EXPECT_EQ(std::get<pm::Matrix>(element->orientation.rotation).m12, 2.0);
    EXPECT_EQ(std::get<pm::Matrix>(element->orientation.rotation).m31, 9.0);
    const QMatrix4x4 back = extrinsic.getOrientation().value<QMatrix4x4>();
    EXPECT_EQ(back(2, 0), 9.0f);
    EXPECT_EQ(back(0, 3), 0.0f);
    EXPECT_EQ(back(3, 0), 0.0f);
    EXPECT_EQ(back(3, 3), 0.0f);

    QEuler euler;
    euler.yaw = 0.5;
    extrinsic.setOrientation(QVariant::fromValue(euler));
    EXPECT_EQ(extrinsic.getOrientation().value<QEuler>(), euler);

    const int before = changed.count();
    // Neither a string nor, below, a number converts to the expected type. Both writes are dropped
    // without a signal and the Euler rotation stays in place.
    extrinsic.setOrientation(QVariant(QString("sideways")));
    extrinsic.setMetadata(QVariant(42));
    EXPECT_EQ(changed.count(), before);
    EXPECT_EQ(metadata.count(), 0);
    EXPECT_EQ(extrinsic.getOrientation().value<QEuler>(), euler);

    metadata::QExtrinsic text;
    text.name = "north";
    // Metadata has its own signal. The general changed count must stay where it was.
    extrinsic.setMetadata(QVariant::fromValue(text));
    EXPECT_EQ(metadata.count(), 1);
    EXPECT_EQ(changed.count(), before);
    ASSERT_TRUE(element->metadata.has_value());
    EXPECT_EQ(element->metadata->name, "north");
}

TEST_F(ProjectionModuleTest, IntrinsicKeepsTheModelsDynamicFlags)
{
    auto element = std::make_shared<pm::Intrinsic>();
    element->fov.dynamic = true;
    element->offset.dynamic = true;
    QIntrinsic intrinsic(element, nullptr);
    QSignalSpy changed(&intrinsic, &QIntrinsic::changed);

    optic::QFieldOfView fov;
    fov.value = 1.0;
    fov.ratio = 0.5;
    // The value is copied but the model keeps its own dynamic flag, which is also what changed
    // reports.
    intrinsic.setFov(fov);
    EXPECT_TRUE(element->fov.dynamic);
    EXPECT_EQ(element->fov.value, 1.0);
    ASSERT_EQ(changed.count(), 1);
    EXPECT_TRUE(changed.at(0).at(0).toBool());

    // The whole offset is taken, its flag included; the signal says false.
    intrinsic.setOffset(image::QOffset{false, 0.25, 0.5});
    EXPECT_FALSE(element->offset.dynamic);
    ASSERT_EQ(changed.count(), 2);
    EXPECT_FALSE(changed.at(1).at(0).toBool());

    // With no distortion stored, a value of the wrong type leaves the getter's variant invalid and
    // emits nothing.
    intrinsic.setDistortion(QVariant(3));
    EXPECT_FALSE(intrinsic.getDistortion().isValid());
    EXPECT_EQ(changed.count(), 2);
    intrinsic.setDistortion(QVariant::fromValue(optic::distortion::QPanotools{0.1, 0.2, 0.3}));
    ASSERT_TRUE(element->distortion.has_value());
    EXPECT_EQ(intrinsic.getDistortion().value<optic::distortion::QPanotools>().c, 0.3);

    intrinsic.setProjection(optic::QProjection::EQUIRECTANGULAR);
    // The model stores the projection as a plain integer, so the enumerator's number is part of
    // the contract between the two.
    EXPECT_EQ(element->projection, 2);
}

TEST_F(ProjectionModuleTest, ThePluginExportsItsInstanceAndMetadata)
{
    const char* block = qt_plugin_query_metadata();
    ASSERT_NE(block, nullptr);
    // The marker is not null-terminated at this point, so its length is given. Twelve characters
    // and four single bytes put the start of the CBOR data at offset 16.
    EXPECT_EQ(std::string(block, 12), "QTMETADATA !");
    EXPECT_EQ(block[12], 0);
    EXPECT_EQ(block[13], 5); // Qt 5 (the minor version is Debian's, 15)
    // This copies 200 bytes, so the block must be at least 216 long. CBOR keeps text as raw bytes,
    // which lets a plain search find the names.
    const QByteArray cbor(block + 16, 200);
    EXPECT_TRUE(cbor.contains("org.qt-project.Qt.QQmlExtensionInterface/1.0"));
    EXPECT_TRUE(cbor.contains("QProjectionQmlPlugin"));

    QObject* instance = qt_plugin_instance();
    ASSERT_NE(instance, nullptr);
    EXPECT_EQ(qt_plugin_instance(), instance);
    EXPECT_NE(qobject_cast<keldo::prj::qt::QProjectionQmlPlugin*>(instance), nullptr);
    // The exported function tracks its object through a guarded pointer: repeated calls share one
    // instance, and after a delete the next call makes another. Addresses are not compared then,
    // since the allocator may reuse the old one.
    delete instance;
    QObject* again = qt_plugin_instance();
    EXPECT_NE(again, nullptr);
    delete again;
}

} // namespace keldo::test::prj_qt
