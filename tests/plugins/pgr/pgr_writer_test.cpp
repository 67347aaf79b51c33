// The PGR Writer: numbered files in each format, read back by OpenCV in
// Debian's python3, one trigger per written file, and its refusals.
#include "keldo/cmp/pgr/pgr_messages.h"
#include "keldo/exception.h"

#include "pgr_fixture.h"
#include "support/captured_log.h"
#include "support/command_output.h"
#include "support/component/component_outputs.h"
#include "support/component/plugin_components.h"
#include "support/environment_variable.h"
#include "support/temporary_folder.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <cstring>

namespace keldo::test
{
namespace
{

// "<columns> <rows>" of each file as OpenCV reads it, "none" when it cannot.
std::vector<std::string> opencv_sizes(const std::vector<std::filesystem::path>& files)
{
    // OpenCV's shape gives rows before columns, so the two are swapped for printing. The script
    // uses double quotes inside because the shell receives it in single quotes.
    std::string command = "/usr/bin/python3 -c 'import sys, cv2\nfor f in sys.argv[1:]:\n"
                          "    i = cv2.imread(f, cv2.IMREAD_UNCHANGED)\n"
                          "    print(\"none\" if i is None else \"%d %d\" % (i.shape[1], i.shape[0]))'";
    // The quotes keep a path with spaces in one argument; a path must not contain a single quote
    // itself.
    for (const auto& file : files)
        command += " '" + file.string() + "'";
    return command_output_lines(command);
}

// Runs one writer plugin against a temporary folder. A test calls start with a format and a base
// path, then write for each image, and looks at the files on disk and at the triggers gathered in
// outputs_.
class Pgr_writer : public testing::Test
{
  protected:
    void SetUp() override
    {
        writer_ = create_plugin("pgr_writer", "wr");
        outputs_ = std::make_unique<Component_outputs>(*writer_);
    }
    void TearDown() override
    {
        // The collector refers to the writer, so it is released before the writer is stopped and
        // destroyed.
        outputs_.reset();
        writer_->stop_component();
    }
    // May be called repeatedly in one test: it stops the writer first, sets both properties and
    // then initializes, so the new values are in place when the component reads them. A failed
    // initialize returns false without a start.
    bool start(const std::string& format, const std::filesystem::path& base)
    {
        writer_->stop_component();
        set_value(*writer_, "save_file_format", format);
        set_value(*writer_, "image_base_path", cmp::make_file_path(base));
        return writer_->initialize_component(cmp::Component_context()) && writer_->start_component();
    }
    bool write() { return writer_->receive("input", processed_message(), {}); }

    // Declared first and so destroyed last, which keeps the folder in place until the writer is
    // gone.
    Temporary_folder folder_;
    std::shared_ptr<cmp::Component> writer_;
    std::unique_ptr<Component_outputs> outputs_;
};

TEST_F(Pgr_writer, writes_every_format_as_a_file_its_reader_recognises)
{
    // The extension is not always the key in lower case: JPEG gives .jpg.
    const std::vector<std::pair<std::string, std::string>> formats{
        {"PGM", ".pgm"}, {"PPM", ".ppm"},   {"BMP", ".bmp"},   {"JPEG", ".jpg"},
        {"PNG", ".png"}, {"TIFF", ".tiff"}, {"EXIF", ".exif"}, {"HDR", ".hdr"}};
    std::vector<std::filesystem::path> files;
    for (const auto& [format, extension] : formats)
    {
        SCOPED_TRACE(format);
        // The base path is a prefix of the file name, not a folder: PNG_frame becomes
        // PNG_frame0.png and then PNG_frame1.png.
        ASSERT_TRUE(start(format, folder_.path() / (format + "_frame")));
        EXPECT_TRUE(write());
        EXPECT_TRUE(write());
        // The first file of each format is read back by OpenCV in one go after the loop; the
        // second is only checked to exist.
        files.push_back(folder_.path() / (format + "_frame0" + extension));
        EXPECT_TRUE(std::filesystem::is_regular_file(folder_.path() / (format + "_frame1" + extension)));
    }
    // The size is that of the image from processed_message, 40 columns by 20 rows.
    EXPECT_EQ(opencv_sizes(files), std::vector<std::string>(formats.size(), "40 20"));
    // The collector is not cleared between formats, so eight formats with two writes each leave 16
    // triggers.
    EXPECT_EQ(outputs_->on("output").size(), 2 * formats.size());
    EXPECT_EQ(outputs_->on("output").front()->get_type(), cmp::message_type::empty());
}

TEST_F(Pgr_writer, numbers_from_zero_after_every_initialize)
{
    ASSERT_TRUE(start("PNG", folder_.path() / "frame"));
    EXPECT_TRUE(write());
    EXPECT_TRUE(write());
    // After this, frame1.png is left over from the first run. A reappearing frame0.png shows that
    // the count began again, and a missing frame2.png that it did not go on.
    std::filesystem::remove(folder_.path() / "frame0.png");
    ASSERT_TRUE(start("PNG", folder_.path() / "frame"));
    EXPECT_TRUE(write());
    EXPECT_TRUE(std::filesystem::is_regular_file(folder_.path() / "frame0.png"));
    EXPECT_FALSE(std::filesystem::exists(folder_.path() / "frame2.png"));
}

TEST_F(Pgr_writer, a_failed_save_logs_sends_no_trigger_and_keeps_the_number)
{
    // The folder "missing" is never created. Starting succeeds all the same; the error shows up
    // only when an image is saved.
    ASSERT_TRUE(start("JPEG", folder_.path() / "missing" / "frame"));
    {
        Captured_log log;
        EXPECT_FALSE(write());
        EXPECT_FALSE(write());
        EXPECT_TRUE(log.contains("PGR Writer 'wr': Error writing PGR image."));
    }
    EXPECT_EQ(outputs_->count(), 0u);
    // Both attempts must have reached the SDK, with number 0 each time, because a failed save does
    // not use up its number.
    const auto saves = ladybug_calls_of("ladybugSaveImage");
    ASSERT_EQ(saves.size(), 2u);
    EXPECT_EQ(saves[0], saves[1]); // the same name twice
    EXPECT_NE(saves[0].find((folder_.path() / "missing" / "frame0.jpg").string()), std::string::npos);
}

// The key must match in case too, so "jpeg" is refused although "JPEG" is a choice. After both
// refusals the property still holds its default.
TEST_F(Pgr_writer, refuses_a_format_that_is_no_key)
{
    // The choices restrict the property, so such a text never reaches initialize.
    for (const std::string format : {"GIF", "jpeg"})
        EXPECT_THROW(set_value(*writer_, "save_file_format", format), cmp::Bad_property_value) << format;
    EXPECT_EQ(writer_->properties().get_property("save_file_format")->get_value(),
              cmp::Property_value(std::string("JPEG")));
}

TEST(Pgr_writer_defaults, writes_image_0_jpg_into_the_users_own_temporary_folder)
{
    Temporary_folder folder;
    // The folder variable must be set before the writer is created, since no base path is given
    // here and the default one is under test.
    Environment_variable tmpdir("TMPDIR", folder.path().string());
    auto writer = create_plugin("pgr_writer", "wr");
    ASSERT_TRUE(writer->initialize_component(cmp::Component_context()));
    ASSERT_TRUE(writer->start_component());
    EXPECT_TRUE(writer->receive("input", processed_message(), {}));
    EXPECT_EQ(opencv_sizes({folder.path() / ("keldo-" + std::to_string(::geteuid())) / "image_0.jpg"}),
              std::vector<std::string>{"40 20"});
    // There is no fixture here to stop the writer, so the test does it.
    writer->stop_component();
    EXPECT_THROW(create_plugin("pgr_writer", "wr2", &stored_values()),
                 cmp::Component_construction_from_properties_not_supported);
}

} // namespace
} // namespace keldo::test
