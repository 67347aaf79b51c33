/*
 * Drives Data_content_model through its public calls: filling it with stored contents, catalogs
 * and presentation settings, then editing, discarding, saving and resetting. Contents are matched
 * by Id, and the model keeps the received text beside the user's text, so the edited mark is the
 * difference between the two. Presentation settings go in as a property tree, are shown and edited
 * as JSON text, and are parsed back into a tree when read. Where a Model_tester watches the model,
 * its complaints are checked last so that they cover the whole run.
 */
#include "keldo/gui/mdl/data_content_model.h"

#include "support/qt/model_tester.h"
#include "support/qt/qt_test.h"

#include <QSignalSpy>

namespace keldo::gui::mdl
{
namespace
{

namespace r = data_content_role;
namespace v1 = keldo::pb::controlmessages::v1;

v1::DataContent content(const char* id, v1::DataContentType type, const char* data)
{
    v1::DataContent c;
    c.set_id(id);
    c.set_type(type);
    c.set_data(data);
    return c;
}

class Data_content_model_test : public test::qt::Qt_test
{
};

TEST_F(Data_content_model_test, rows_for_stored_content_catalogs_and_presentation_settings)
{
    // Rows follow the order of the calls: 0 and 1 are configuration, 2 is user data, 3 the output
    // catalog, 4 the system catalog and 5 the presentation settings. The row numbers below rely on
    // this order.
    Data_content_model model;
    test::qt::Model_tester tester(&model);
    model.add_or_update_content(content("/srv/cfg/a.json", v1::CONFIGURATION, "{\"a\": 1}"));
    // A second item of the same type has its own Id and its own row.
    model.add_or_update_content(content("/srv/cfg/b.json", v1::CONFIGURATION, "{\"b\": 2}"));
    model.add_or_update_content(content("/srv/user.txt", v1::USER_DATA, "notes"));
    v1::OutputCatalog output;
    // A catalog with nothing set in it still gets its row.
    model.set_output_catalog(output);
    v1::SystemCatalog system;
    system.set_name("bench");
    QSignalSpy catalog_changed(&model, &Data_content_model::systemCatalogChanged);
    model.set_system_catalog(system);
    boost::property_tree::ptree settings;
    settings.put("view.zoom", "2");
    model.add_presentation_settings(settings);

    ASSERT_EQ(model.rowCount(), 6);
    EXPECT_EQ(catalog_changed.count(), 1);
    const auto at = [&](int row, int role, int column = 0) { return model.index(row, column).data(role); };
    // For stored content the id role gives the last part of the path, so "/srv/cfg/a.json" is
    // shown as "a.json", while the path role keeps the whole Id.
    EXPECT_EQ(at(0, r::id).toString(), "a.json");
    EXPECT_EQ(at(0, r::path).toString(), "/srv/cfg/a.json");
    EXPECT_EQ(at(1, r::value).toString(), "{\"b\": 2}");
    EXPECT_EQ(at(1, Qt::DisplayRole, 1).toString(), "{\"b\": 2}");
    EXPECT_EQ(at(0, r::content_type).toString(), "configuration");
    EXPECT_EQ(at(2, r::content_type).toString(), "user_data");
    EXPECT_EQ(at(2, Qt::DisplayRole, 2).toString(), "text/plain");
    EXPECT_FALSE(at(0, r::read_only).toBool());

    // A catalog's entry is keyed by the full protobuf type name; the id role turns that into a
    // readable label for views.
    EXPECT_EQ(model.entries()[3].id, "keldo::pb::controlmessages::v1::OutputCatalog");
    EXPECT_EQ(model.entries()[4].id, "keldo::pb::controlmessages::v1::SystemCatalog");
    EXPECT_EQ(at(3, r::id).toString(), "Output catalog");
    EXPECT_EQ(at(4, r::id).toString(), "System catalog");
    EXPECT_TRUE(at(4, r::value).toString().contains("\"name\": \"bench\""));
    // Read-only has to hold in three places: the role, the item flags that views look at, and
    // setData() itself, which refuses the edit even when called directly.
    for (int row : {3, 4})
    {
        EXPECT_TRUE(at(row, r::read_only).toBool());
        EXPECT_FALSE(model.flags(model.index(row, 1)) & Qt::ItemIsEditable);
        EXPECT_EQ(at(row, r::content_type).toString(), "other");
        EXPECT_FALSE(model.setData(model.index(row, 1), "edited", Qt::EditRole));
    }
    // The settings row has the same content type "other" as the catalogs, so
    // is_presentation_settings() is what tells them apart.
    EXPECT_TRUE(model.is_presentation_settings(5));
    EXPECT_EQ(at(5, r::content_type).toString(), "other");
    EXPECT_EQ(at(5, Qt::DisplayRole, 2).toString(), "application/json");
    boost::property_tree::ptree read;
    ASSERT_TRUE(model.read_presentation_settings(5, read));
    EXPECT_EQ(read.get<std::string>("view.zoom"), "2");
    EXPECT_EQ(model.roleNames().size(), 9);
    EXPECT_FALSE(model.index(6, 0).isValid());
    EXPECT_TRUE(tester.complaints().isEmpty()) << tester.complaints().join("\n").toStdString();
}

TEST_F(Data_content_model_test, edits_only_column_one_and_tracks_what_differs_from_the_received_text)
{
    Data_content_model model;
    test::qt::Model_tester tester(&model);
    model.add_or_update_content(content("/srv/a.txt", v1::USER_DATA, "received"));
    // Plain indexes can be kept through this test because row 0 is only updated after this point;
    // no row is inserted or removed.
    const QModelIndex name = model.index(0, 0);
    const QModelIndex text = model.index(0, 1);

    EXPECT_FALSE(model.setData(name, "typed", Qt::EditRole));
    EXPECT_FALSE(model.setData(text, "typed", Qt::DisplayRole));
    EXPECT_EQ(text.data().toString(), "received");
    EXPECT_TRUE(model.setData(text, "typed", Qt::EditRole));
    EXPECT_TRUE(name.data(r::edited).toBool());
    // Typing the received text back clears the mark.
    EXPECT_TRUE(model.setData(text, "received", Qt::EditRole));
    EXPECT_FALSE(name.data(r::edited).toBool());
    // Writing the text that is already there returns false, since nothing changes.
    EXPECT_FALSE(model.setData(text, "received", Qt::EditRole));

    // The same Id again updates the row; the user's text stays.
    EXPECT_TRUE(model.setData(text, "mine", Qt::EditRole));
    model.add_or_update_content(content("/srv/a.txt", v1::USER_DATA, "newer"));
    EXPECT_EQ(model.rowCount(), 1);
    EXPECT_EQ(text.data().toString(), "mine");
    EXPECT_TRUE(name.data(r::edited).toBool());
    // Now the received text catches up with the user's: both are "mine", so the mark clears
    // without an edit.
    model.add_or_update_content(content("/srv/a.txt", v1::USER_DATA, "mine"));
    EXPECT_FALSE(name.data(r::edited).toBool());

    EXPECT_TRUE(model.setData(text, "discard me", Qt::EditRole));
    // Discarding goes back to the latest received text, "mine" from the update above, and not to
    // the first one, "received".
    model.discard_changes();
    EXPECT_EQ(text.data().toString(), "mine");
    EXPECT_FALSE(name.data(r::edited).toBool());

    // Saving marks the model as loading until an answer arrives.
    QSignalSpy loading(&model, &Data_content_model::loadingChanged);
    emit model.persist();
    EXPECT_TRUE(model.loading());
    model.add_or_update_content(content("/srv/a.txt", v1::USER_DATA, "saved"));
    EXPECT_FALSE(model.loading());
    // One change to true on persist and one back to false on the answer.
    EXPECT_EQ(loading.count(), 2);
    EXPECT_TRUE(tester.complaints().isEmpty()) << tester.complaints().join("\n").toStdString();
}

TEST_F(Data_content_model_test, presentation_settings_that_do_not_parse_leave_the_tree_as_it_was)
{
    Data_content_model model;
    boost::property_tree::ptree settings;
    settings.put("theme", "dark");
    model.add_presentation_settings(settings);
    // The edit is accepted although it is not JSON; the failure shows up when the settings are
    // read.
    ASSERT_TRUE(model.setData(model.index(0, 1), "{ not json", Qt::EditRole));
    boost::property_tree::ptree read;
    // This key would be lost if a failed read cleared the tree or filled it partly.
    read.put("kept", "yes");
    std::string error;
    EXPECT_FALSE(model.read_presentation_settings(0, read, &error));
    EXPECT_FALSE(error.empty());
    EXPECT_EQ(read.get<std::string>("kept"), "yes");
    // Row 3 does not exist, which fails like bad text does; the error argument can be left out.
    EXPECT_FALSE(model.read_presentation_settings(3, read));

    // Re-added after a reset, the row shows the settings again, unedited.
    model.reset_model();
    EXPECT_EQ(model.rowCount(), 0);
    model.add_presentation_settings(settings);
    EXPECT_TRUE(model.index(0, 1).data().toString().contains("\"theme\": \"dark\""));
    EXPECT_FALSE(model.index(0, 0).data(r::edited).toBool());
}

} // namespace
} // namespace keldo::gui::mdl
