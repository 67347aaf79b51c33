/*
 * Checks the helpers shared by the Galaxy camera code: the table of device classes, the log
 * prefix, the test for serial numbers that may become file names, and the folder for configuration
 * snapshots. The folder tests redirect TMPDIR to a temporary folder of their own, so that the path
 * under test can be planted beforehand as a link, a file or another user's folder. Preparing the
 * folder creates it or closes it to the owner, then logs it; the separate check accepts only what
 * is already there. Refusals arrive as filesystem exceptions, some of which are also told apart by
 * their text.
 */
#include "keldo/ext/galaxy/galaxy_common.h"

#include "support/captured_log.h"
#include "support/environment_variable.h"
#include "support/temporary_folder.h"

#include <boost/filesystem/operations.hpp>
#include <gtest/gtest.h>

#include <filesystem>
#include <sys/stat.h>

namespace keldo::ext::galaxy
{
namespace
{

using keldo::test::Captured_log;
using keldo::test::Environment_variable;
using keldo::test::Temporary_folder;

TEST(Galaxy_device_class, TableHoldsTheFourClasses)
{
    // One device class with its number and three texts: the name used for storage, the one shown
    // to users, and the description.
    struct Row
    {
        int value;
        const char* storage;
        const char* display;
        const char* description;
    };
    const Row rows[] = {
        {0, "GX_DEVICE_CLASS_UNKNOWN", "Unknown", "Unknown device type."},
        {1, "GX_DEVICE_CLASS_USB2", "USB 2.0 Vision", "USB 2.0 Vision device."},
        {2, "GX_DEVICE_CLASS_GEV", "GigE Vision", "GigE Vision (ethernet) device."},
        {3, "GX_DEVICE_CLASS_U3V", "USB 3.0 Vision", "USB 3.0 Vision device."},
    };
    const Enum_info& info = galaxy_device_class_info();
    EXPECT_EQ(info.values().size(), 4u);
    for (const Row& row : rows)
    {
        SCOPED_TRACE(row.storage);
        EXPECT_EQ(info.storage_text(row.value), row.storage);
        EXPECT_EQ(info.display_text(row.value).str(), row.display);
        EXPECT_EQ(info.description(row.value).str(), row.description);
        // The storage name must lead back to the same number, or a stored setting would be read as
        // another class.
        EXPECT_EQ(info.value_from_storage_string(row.storage), row.value);
    }
    // Valid numbers run from 0 to 3, so 4 is the first one outside and must throw instead of
    // returning an empty text. Repeated calls return the same table object, so references to it
    // can be kept.
    EXPECT_THROW(info.storage_text(4), std::out_of_range);
    EXPECT_EQ(&info, &galaxy_device_class_info());
}

TEST(Galaxy_sdk_message, PrefixesTheWrapperName)
{
    EXPECT_EQ(galaxy_sdk_message("Error capturing frame."),
              "Daheng Imaging's Galaxy SDK wrapper: Error capturing frame.");
}

TEST(Galaxy_serial_number, OnlyPlainNamesMayNameASnapshot)
{
    struct Row
    {
        std::string serial;
        bool plain;
    };
    // Only "." and ".." are special as whole names, so "..." and "x.." pass while "../x" fails for
    // its separator. Control characters are refused as well. The last row gives its length of 5,
    // because a plain literal would end at the zero byte and test only "nul".
    const Row rows[] = {
        {"KE0200120046", true}, {"a.b", true},      {"...", true},
        {"x..", true},          {"", false},        {".", false},
        {"..", false},          {"../x", false},    {"a/b", false},
        {"/abs", false},        {"a\\b", false},    {"a\nb", false},
        {"tab\t", false},       {"del\x7f", false}, {std::string("nul\0x", 5), false},
    };
    for (const Row& row : rows)
    {
        SCOPED_TRACE(row.serial);
        EXPECT_EQ(is_plain_serial_number(row.serial), row.plain);
    }
}

// The members depend on their order: the folder must exist before TMPDIR can point to it, and the
// expected path is built from it last. The fixture does not create the snapshot folder itself, so
// each test decides what lies at that path.
class Galaxy_snapshot_folder : public ::testing::Test
{
  protected:
    Temporary_folder folder_;
    Environment_variable tmpdir_{"TMPDIR", folder_.path().string()};
    std::filesystem::path directory_ = folder_.path() / "keldo_cmp_plg_video_galaxy_Galaxy_grabber";
};

TEST_F(Galaxy_snapshot_folder, PathsLieInTheTemporaryDirectory)
{
    EXPECT_EQ(galaxy_configuration_directory().string(), directory_.string());
    EXPECT_EQ(galaxy_configuration_file("KE01").string(), (directory_ / "KE01.config").string());
}

TEST_F(Galaxy_snapshot_folder, PreparedFolderIsOwnerOnlyAndLogged)
{
    // The log capture has to exist before the call, or the message would be missed.
    Captured_log log;
    prepare_configuration_directory("Galaxy grabber discoverer");
    struct stat st
    {
    };
    // lstat does not follow links, so the next check proves a real folder at this path and not a
    // link to one.
    ASSERT_EQ(::lstat(directory_.c_str(), &st), 0);
    EXPECT_TRUE(S_ISDIR(st.st_mode));
    // The mask drops the file type and leaves the nine permission bits; 0700 gives the owner full
    // access and group and others none.
    EXPECT_EQ(st.st_mode & 0777, 0700u);
    EXPECT_TRUE(log.contains("Galaxy grabber discoverer: Exporting configuration files to directory '" +
                             directory_.string() + "'."));

    // A folder left open to others by an earlier run is closed again, and
    // preparing twice is fine.
    ASSERT_EQ(::chmod(directory_.c_str(), 0777), 0);
    prepare_configuration_directory("p");
    ASSERT_EQ(::lstat(directory_.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0700u);
}

TEST_F(Galaxy_snapshot_folder, MissingTemporaryDirectoryFails)
{
    // This replaces the fixture's value for the length of the test. The parent "gone" does not
    // exist, and preparing must fail instead of creating the missing parent too.
    Environment_variable tmpdir("TMPDIR", (folder_.path() / "gone").string());
    EXPECT_THROW(prepare_configuration_directory("p"), boost::filesystem::filesystem_error);
}

TEST_F(Galaxy_snapshot_folder, SymbolicLinkIsRefused)
{
    const auto elsewhere = folder_.path() / "elsewhere";
    std::filesystem::create_directory(elsewhere);
    // The link sits exactly where the snapshot folder is expected and leads to a real folder, so a
    // check that followed links would accept it.
    std::filesystem::create_directory_symlink(elsewhere, directory_);
    Captured_log log;
    try
    {
        prepare_configuration_directory("p");
        // FAIL returns from the test and does not throw, so the handler below cannot swallow it.
        FAIL() << "a linked folder was accepted";
    }
    catch (const boost::filesystem::filesystem_error& e)
    {
        EXPECT_NE(std::string(e.what()).find("symbolic link"), std::string::npos) << e.what();
    }
    // The message must not appear for a refused folder, since it announces that files are exported
    // there.
    EXPECT_FALSE(log.mentions("Exporting configuration files"));
    // The link's target keeps its permissions.
    EXPECT_NE(std::filesystem::status(elsewhere).permissions() & std::filesystem::perms::group_all,
              std::filesystem::perms::none);
}

TEST_F(Galaxy_snapshot_folder, FileInPlaceOfTheFolderIsRefused)
{
    {
        std::FILE* f = std::fopen(directory_.c_str(), "w");
        ASSERT_NE(f, nullptr);
        std::fclose(f);
    }
    EXPECT_THROW(prepare_configuration_directory("p"), boost::filesystem::filesystem_error);
    // The check is also called directly, because it has to refuse a wrong kind of entry without
    // relying on the preparation step before it.
    EXPECT_THROW(check_configuration_directory(directory_.string()), boost::filesystem::filesystem_error);
}

TEST_F(Galaxy_snapshot_folder, FolderOfAnotherUserIsRefused)
{
    // Only root can hand a folder to someone else; elsewhere the check is
    // covered by the symbolic-link and file cases.
    if (::geteuid() != 0)
        GTEST_SKIP() << "needs root to give the folder away";
    // The folder is a real one and differs only in its owner, so the refusal must come from the
    // ownership test, as the text looked for below confirms.
    std::filesystem::create_directory(directory_);
    ASSERT_EQ(::chown(directory_.c_str(), 65534, 65534), 0);
    try
    {
        prepare_configuration_directory("p");
        FAIL() << "a folder of another user was accepted";
    }
    catch (const boost::filesystem::filesystem_error& e)
    {
        EXPECT_NE(std::string(e.what()).find("another user"), std::string::npos) << e.what();
    }
}

TEST_F(Galaxy_snapshot_folder, MissingFolderFailsTheCheck)
{
    // Unlike preparing, the check does not create the folder: a path with nothing there is an
    // error.
    EXPECT_THROW(check_configuration_directory(directory_.string()), boost::filesystem::filesystem_error);
}

} // namespace
} // namespace keldo::ext::galaxy
