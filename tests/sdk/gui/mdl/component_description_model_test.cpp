/*
 * Drives the table model that lists component descriptions and the devices found for them.
 * Descriptions are added by type id; a device report becomes a row once its type is known, and a
 * repeated id updates its row in place. Tests read rows through roles, and a model tester attached
 * to the model collects complaints about its signals and indexes. Reading an icon starts work off
 * the GUI thread, so that test waits for the result.
 */
#include "keldo/gui/mdl/component_description_model.h"

#include "keldo/gui/pb/message_wrapper.h"
#include "support/qt/component_descriptions.h"
#include "support/qt/model_tester.h"
#include "support/qt/qt_test.h"

#include <QSignalSpy>

namespace keldo::gui::mdl
{
namespace
{

namespace r = description_role;
using test::qt::description;
using test::qt::device;

class Component_description_model_test : public test::qt::Qt_test
{
  protected:
    // The tester is attached before the samples are added, so it also watches these inserts. It is
    // declared after the model and therefore destroyed first.
    Component_description_model_test() : tester(&model)
    {
        for (const auto& d : test::qt::sample_descriptions())
            model.add_description(d);
    }

    QVariant at(int row, int role, int column = 0) const { return model.index(row, column).data(role); }

    Component_description_model model;
    test::qt::Model_tester tester;
};

TEST_F(Component_description_model_test, one_row_per_description_and_keywords_without_discovery_only)
{
    ASSERT_EQ(model.rowCount(), 3);
    // "Video" belongs to both Camera and Finder but is listed once, and Finder's "Discovery Only"
    // is left out. Finder's own row still carries both keywords, as the checks on row 2 show.
    EXPECT_EQ(model.keywords(), (QStringList{"Video", "Sensor", "Control"}));
    EXPECT_EQ(at(0, r::id), QVariant("test::Camera"));
    EXPECT_EQ(at(0, Qt::DisplayRole), QVariant("Camera"));
    EXPECT_EQ(at(0, r::keywords), QVariant(QStringList{"Video", "Sensor"}));
    EXPECT_EQ(at(2, r::keyword_ids), QVariant(QStringList{"discovery_only", "video"}));
    // The text to filter by is the name followed by each keyword with a # before it.
    EXPECT_EQ(at(2, r::filter), QVariant("Finder #Discovery Only #Video"));
    EXPECT_EQ(at(2, r::is_discovery_only), QVariant(true));
    EXPECT_EQ(at(0, r::is_discovery_only), QVariant(false));
    EXPECT_EQ(at(0, r::is_device), QVariant(false));
    EXPECT_FALSE(at(0, r::display_info).isValid());
    EXPECT_EQ(at(0, Qt::DisplayRole, 2), QVariant("keldo::cmp::msg::Sensor"));
    EXPECT_EQ(at(0, Qt::DisplayRole, 3), QVariant("keldo::cmp::msg::Sensor, keldo::cmp::msg::Image"));
    EXPECT_EQ(at(0, Qt::DisplayRole, 5), QVariant("out"));
    EXPECT_FALSE(at(0, Qt::ToolTipRole, 1).isValid());
    EXPECT_EQ(model.headerData(2, Qt::Horizontal), QVariant("H_2"));
    EXPECT_EQ(model.columnCount(), 6);
    EXPECT_TRUE(model.flags(model.index(0, 0)).testFlag(Qt::ItemIsDragEnabled));
    EXPECT_FALSE(model.indexFromId("nope").isValid());
    EXPECT_EQ(model.indexFromId("test::Clock").row(), 1);
    // The icon is drawn off the GUI thread; the row changes once it is there.
    QSignalSpy changed(&model, &QAbstractItemModel::dataChanged);
    // The first read returns nothing yet and sets off the drawing; the spy must already exist then
    // to catch the change. That change names row 0 and the decoration role alone, so views need
    // not read the rest again.
    EXPECT_FALSE(at(0, Qt::DecorationRole).isValid());
    ASSERT_TRUE(wait_until([&] { return at(0, Qt::DecorationRole).isValid(); }));
    EXPECT_EQ(at(0, Qt::DecorationRole).value<QIcon>().availableSizes().value(0), QSize(512, 512));
    ASSERT_TRUE(wait_until([&] { return changed.count() >= 1; }));
    EXPECT_EQ(changed[0][0].toModelIndex().row(), 0);
    EXPECT_EQ(changed[0][2].value<QVector<int>>(), QVector<int>{Qt::DecorationRole});
    EXPECT_TRUE(tester.complaints().isEmpty()) << tester.complaints().join('\n').toStdString();
}

TEST_F(Component_description_model_test, devices_wait_for_their_type_and_a_second_report_updates_the_row)
{
    // The type is still unknown, so the device waits and the count stays at 3. Adding the type
    // brings two rows at once: the type at row 3 and the device at row 4.
    model.add_discovered_device(device("test::Later", "cam1", "Front"));
    EXPECT_EQ(model.rowCount(), 3);
    model.add_or_update_description(
        description("test::Later", "Later", {{"discovery_only", "Discovery Only"}}));
    ASSERT_EQ(model.rowCount(), 5);
    // The row's id is made of the type's id, the device's id and "disc", joined by @. The name
    // comes from the device, the description text from its type.
    EXPECT_EQ(at(4, r::id), QVariant("test::Later@cam1@disc"));
    EXPECT_EQ(at(4, r::name), QVariant("Front"));
    EXPECT_EQ(at(4, r::is_device), QVariant(true));
    EXPECT_EQ(at(4, r::is_discovery_only), QVariant(false));
    EXPECT_EQ(at(4, r::description), QVariant("Later does its work."));
    const auto entry = model.find_description("test::Later@cam1@disc");
    ASSERT_TRUE(entry);
    {
        // The block ends the life of d before the device is reported again and its entry is
        // replaced.
        const auto d = entry->read();
        // The instance id stays with the device.
        ASSERT_EQ(d->supportedproperties_size(), 1);
        EXPECT_EQ(d->supportedproperties(0).id(), "url");
    }

    auto again = device("test::Later", "cam1", "Front door");
    again.set_displayinfo("10.0.0.7");
    model.add_discovered_device(again);
    EXPECT_EQ(model.rowCount(), 5);
    EXPECT_EQ(at(4, r::name), QVariant("Front door"));
    EXPECT_EQ(at(4, r::display_info), QVariant("10.0.0.7"));
    // Holders of the former entry keep it whole.
    EXPECT_EQ(entry->read()->displayname(), "Front");
    // An update puts a new entry in the row instead of changing the old one, so a pointer taken
    // earlier shows the old name until it is looked up again.
    EXPECT_NE(model.find_description("test::Later@cam1@disc"), entry);

    model.add_or_update_description(description("test::Clock", "Clock 2"));
    EXPECT_EQ(at(1, r::name), QVariant("Clock 2"));
    EXPECT_EQ(model.rowCount(), 5);
    EXPECT_TRUE(tester.complaints().isEmpty()) << tester.complaints().join('\n').toStdString();
}

TEST_F(Component_description_model_test, the_message_role_and_get_object_hand_out_wrappers)
{
    // Reading the message role hands over a wrapper that the caller must delete.
    auto* wrapper = qobject_cast<pb::Component_description_safe_wrapper*>(
        at(0, r::message).value<pb::Component_description_safe_wrapper*>());
    ASSERT_NE(wrapper, nullptr);
    EXPECT_EQ(wrapper->get("Name"), QVariant("test::Camera"));
    delete wrapper;

    // The map has one key per role name, "message" included, so it too carries a wrapper to
    // delete.
    const QVariantMap object = model.getObject(model.indexFromId("test::Clock"));
    EXPECT_EQ(object.value("name"), QVariant("Clock"));
    EXPECT_EQ(object.size(), model.roleNames().size());
    delete object.value("message").value<QObject*>();
    const QVariantMap none = model.getObject(QModelIndex());
    for (const auto& value : none)
        EXPECT_FALSE(value.isValid());
}

TEST_F(Component_description_model_test, a_reset_empties_everything)
{
    // Created after the samples were added, so it counts only signals from here on.
    QSignalSpy keywords(&model, &Component_description_model::keywordsChanged);
    model.add_discovered_device(device("test::Unknown", "x", "X"));
    model.reset_model();
    EXPECT_EQ(model.rowCount(), 0);
    EXPECT_TRUE(model.keywords().isEmpty());
    EXPECT_GE(keywords.count(), 1);
    EXPECT_FALSE(model.find_description("test::Camera"));
    // The waiting device went with the reset.
    model.add_or_update_description(description("test::Unknown", "Unknown"));
    // A device that had survived the reset would appear with its type and make two rows.
    EXPECT_EQ(model.rowCount(), 1);
    EXPECT_TRUE(tester.complaints().isEmpty()) << tester.complaints().join('\n').toStdString();
}

} // namespace
} // namespace keldo::gui::mdl
