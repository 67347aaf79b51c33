/*
 * Plays the remote side for Remote_file_system_model: the model asks for a folder through a
 * signal, and the test answers with a listing. A folder that has not been listed holds one
 * "loading..." row, fetchMore() sends the request, and the answer is matched to its folder by path
 * and replaces the placeholder. Each level must therefore be listed before its children can be
 * fetched. The tests cover both slash and backslash paths.
 */
#include "keldo/gui/mdl/remote_file_system_model.h"

#include "support/qt/model_tester.h"
#include "support/qt/qt_test.h"

#include <QSignalSpy>

#include <string>
#include <vector>

namespace keldo::gui::mdl
{
namespace
{

namespace r = remote_file_role;
using Listing = Remote_file_system_model::Listing;
using Entry = keldo::pb::controlmessages::v1::FileSystemEntry;

// The path names the folder being answered, with "" for the root; the entries carry bare names,
// from which the model has to build the full paths.
Listing listing(const std::string& path,
                std::vector<std::pair<Entry::FileSystemEntryType, std::string>> entries)
{
    Listing message;
    message.set_path(path);
    for (const auto& [type, name] : entries)
    {
        auto* entry = message.add_contents();
        entry->set_type(type);
        entry->set_name(name);
    }
    return message;
}

class Remote_file_system_model_test : public test::qt::Qt_test
{
  protected:
    Remote_file_system_model model;
    std::vector<std::string> requests;

    void SetUp() override
    {
        // Emitter and receiver live in the same thread, so the slot runs directly and the request
        // is recorded before fetchMore() returns.
        QObject::connect(&model, &Remote_file_system_model::list_directory_contents_request, &model,
                         [this](const std::string& path) { requests.push_back(path); });
    }

    // Looks a child up by its shown name, so the tests do not depend on the order of rows within a
    // folder. An invalid index means there is no such child.
    QModelIndex find(const QModelIndex& parent, const QString& name)
    {
        for (int row = 0; row < model.rowCount(parent); ++row)
            if (model.index(row, 0, parent).data().toString() == name)
                return model.index(row, 0, parent);
        return QModelIndex();
    }
};

TEST_F(Remote_file_system_model_test, lists_folder_by_folder_on_demand)
{
    test::qt::Model_tester tester(&model);
    ASSERT_EQ(model.rowCount(), 1);
    EXPECT_EQ(model.index(0, 0).data().toString(), "loading...");
    // The tester may already have asked for the root; it is asked for once.
    model.fetchMore(QModelIndex());
    model.fetchMore(QModelIndex());
    ASSERT_EQ(requests, std::vector<std::string>{""});

    QSignalSpy done(&model, &Remote_file_system_model::processingDone);
    // Still one row afterwards, as the disk takes the place of the placeholder.
    model.on_list_directory_contents_response(listing("", {{Entry::DISK, "/"}}));
    EXPECT_EQ(done.count(), 1);
    ASSERT_EQ(model.rowCount(), 1);
    const QModelIndex disk = model.index(0, 0);
    EXPECT_EQ(disk.data().toString(), "/");
    EXPECT_EQ(model.kind_of(disk), Remote_file_item::disk);
    model.fetchMore(disk);
    ASSERT_EQ(requests.back(), "/");
    // Four entries but three rows: the one with the empty name is skipped. The hidden folder does
    // get a row and is merely marked as hidden.
    model.on_list_directory_contents_response(listing("/", {{Entry::DIRECTORY, "home"},
                                                            {Entry::DIRECTORY, ".cache"},
                                                            {Entry::FILE, "notes.txt"},
                                                            {Entry::FILE, ""}}));
    ASSERT_EQ(model.rowCount(disk), 3);
    const QModelIndex home = find(disk, "home");
    const QModelIndex hidden = find(disk, ".cache");
    const QModelIndex file = find(disk, "notes.txt");
    // The disk "/" already ends in the separator, so joining must not add another; below "/home"
    // one is added, giving "/home/a.so".
    EXPECT_EQ(model.path_of(home), "/home");
    EXPECT_EQ(home.data(r::path).toString(), "/home");
    EXPECT_EQ(model.kind_of(home), Remote_file_item::folder);
    EXPECT_TRUE(model.is_hidden(hidden));
    EXPECT_FALSE(model.is_hidden(home));
    EXPECT_EQ(model.kind_of(file), Remote_file_item::file);
    // A file has neither children nor a placeholder, so views will not try to expand it.
    EXPECT_EQ(model.rowCount(file), 0);
    EXPECT_FALSE(model.canFetchMore(file));
    EXPECT_FALSE(model.index(0, 1, file).isValid());
    // The type column describes the file by its extension.
    EXPECT_FALSE(model.index(file.row(), 1, disk).data().toString().isEmpty());
    EXPECT_EQ(model.index(home.row(), 1, disk).data().toString(), "folder");

    model.fetchMore(home);
    model.on_list_directory_contents_response(listing("/home", {{Entry::FILE, "a.so"}}));
    EXPECT_EQ(model.path_of(model.index(0, 0, home)), "/home/a.so");

    // A listing nobody asked for only reports that it was handled.
    model.on_list_directory_contents_response(listing("/tmp", {{Entry::FILE, "x"}}));
    // Four answers so far: the root, "/", "/home" and the unrequested "/tmp".
    EXPECT_EQ(done.count(), 4);
    EXPECT_FALSE(find(disk, "tmp").isValid());
    EXPECT_TRUE(tester.complaints().isEmpty()) << tester.complaints().join("\n").toStdString();
}

TEST_F(Remote_file_system_model_test, windows_paths_are_joined_with_backslashes_and_a_reset_starts_again)
{
    // No Model_tester in this test: it might fetch the root by itself, and the canFetchMore()
    // check below needs a root nobody has asked for.
    ASSERT_EQ(model.rowCount(), 1);
    EXPECT_EQ(model.index(0, 0).data().toString(), "loading...");
    ASSERT_TRUE(model.canFetchMore(QModelIndex()));
    model.fetchMore(QModelIndex());
    // While the request is pending the model offers no second one.
    EXPECT_FALSE(model.canFetchMore(QModelIndex()));
    model.on_list_directory_contents_response(listing("", {{Entry::DISK, "C:"}}));
    const QModelIndex disk = model.index(0, 0);
    // The one row is the placeholder, there before anything was fetched, so a view can show the
    // disk as expandable.
    EXPECT_EQ(model.rowCount(disk), 1);
    EXPECT_TRUE(model.canFetchMore(disk));
    model.fetchMore(disk);
    ASSERT_EQ(requests.back(), "C:");
    model.on_list_directory_contents_response(listing("C:", {{Entry::DIRECTORY, "Users"}}));
    const QModelIndex users = model.index(0, 0, disk);
    EXPECT_EQ(model.path_of(users), "C:\\Users");
    model.fetchMore(users);
    // The path has to be spelled exactly as the model joined it, or the listing would not find its
    // folder.
    model.on_list_directory_contents_response(listing("C:\\Users", {{Entry::FILE, "x.dll"}}));
    EXPECT_EQ(model.path_of(model.index(0, 0, users)), "C:\\Users\\x.dll");

    // After the reset the root is back in its first state: one placeholder and ready to be
    // requested again.
    model.reset_model();
    ASSERT_EQ(model.rowCount(), 1);
    EXPECT_EQ(model.index(0, 0).data().toString(), "loading...");
    EXPECT_TRUE(model.canFetchMore(QModelIndex()));
}

} // namespace
} // namespace keldo::gui::mdl
