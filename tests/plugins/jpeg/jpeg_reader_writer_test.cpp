// The JPEG Reader and Writer: whole files with and without their header,
// the round trip to the same path, refused messages, and a write cut short.
#include "jpeg_plugin.h"

#include "keldo/cmp/jpeg/jpeg_message.h"
#include "keldo/cmp/path_message.h"

#include "support/data/jpeg_samples.h"

#include <gtest/gtest.h>

#include <sys/resource.h>
#include <sys/stat.h>

#include <csignal>

namespace keldo::test
{
namespace
{

using cmp::jpeg::Jpeg_message;
using ext::jpeg::Color_space;
namespace fs = std::filesystem;

const Jpeg_samples& samples()
{
    static const Jpeg_samples made;
    return made;
}

// Throws where an assertion would not compile, since fatal gtest assertions need a function
// returning void. The reference does not keep the message alive, so the plugin and its recorded
// outputs must outlast its use.
const Jpeg_message& only_jpeg(const Jpeg_plugin& plugin)
{
    const auto sent = plugin.outputs->on("output");
    if (sent.size() != 1 || sent[0]->get_type() != "jpeg")
        throw std::runtime_error("no single jpeg message");
    return static_cast<const Jpeg_message&>(*sent[0]);
}

// gtest builds a new fixture for each test, so each one has its own folder.
class Jpeg_reader_writer : public ::testing::Test
{
  protected:
    Temporary_folder folder;
};

TEST_F(Jpeg_reader_writer, reads_files_with_or_without_their_header)
{
    const fs::path empty = folder.path() / "empty.jpg";
    const fs::path block = folder.path() / "block.bin";
    const fs::path colour = folder.path() / "colour.jpg";
    write_file(empty, "");
    write_file(block, std::string(4096, 'z'));
    write_file(colour, samples().colour);
    struct Case
    {
        // A reference to one of the paths above, which outlive the table.
        const fs::path& path;
        bool decode_header;
        // Whether the file is read at all: the empty file and the block of 'z' pass as plain bytes
        // but fail once their header is decoded.
        bool read;
        std::uint32_t size;
    };
    const Case cases[] = {
        {empty, true, false, 0},
        {empty, false, true, 0},
        {block, false, true, 4096},
        {block, true, false, 0},
        {colour, true, true, std::uint32_t(samples().colour.size())},
    };
    for (const auto& c : cases)
    {
        Captured_log log(log::Severity::Error);
        Jpeg_plugin reader("jpeg_reader", {{"decode_header", c.decode_header}});
        EXPECT_EQ(reader.receive(std::make_shared<cmp::Path_message>(c.path)), c.read) << c.path;
        if (!c.read)
        {
            EXPECT_EQ(reader.outputs->count(), 0u);
            EXPECT_TRUE(log.mentions("keldo::ext::jpeg: ")) << c.path;
            continue;
        }
        const Jpeg_message& jpeg = only_jpeg(reader);
        EXPECT_EQ(jpeg.image()->size(), c.size);
        ASSERT_TRUE(jpeg.path());
        EXPECT_EQ(*jpeg.path(), c.path);
        // The image carries a header only when the reader was told to decode it; otherwise even
        // its absence is not an error.
        EXPECT_EQ(jpeg.image()->header().has_value(), c.decode_header);
        if (c.decode_header)
        {
            // Only the colour file gets this far, as the other rows with decode_header are
            // refused.
            EXPECT_EQ(*jpeg.image()->header(), (ext::jpeg::Image_format{64, 48, Color_space::Ycbcr}));
        }
    }
    Captured_log log(log::Severity::Error);
    Jpeg_plugin reader("jpeg_reader");
    EXPECT_FALSE(reader.receive(std::make_shared<cmp::Path_message>(folder.path() / "missing.jpg")));
    EXPECT_TRUE(
        log.mentions("keldo::ext::jpeg: Unable to open file: " + (folder.path() / "missing.jpg").string()));
}

TEST_F(Jpeg_reader_writer, a_file_read_and_written_back_is_the_same_file_byte_for_byte)
{
    const fs::path path = folder.path() / "round.jpg";
    write_file(path, samples().progressive);
    // Sets a mode to look for after the write, which must not lose it.
    ASSERT_EQ(::chmod(path.c_str(), 0640), 0);
    Jpeg_plugin reader("jpeg_reader");
    Jpeg_plugin writer("jpeg_writer");
    ASSERT_TRUE(reader.receive(std::make_shared<cmp::Path_message>(path)));
    const auto sent = reader.outputs->on("output");
    ASSERT_EQ(sent.size(), 1u);
    // Changes the file between reading and writing. The final comparison then proves both that the
    // message held its own bytes and that the writer really wrote them.
    write_file(path, "changed meanwhile");
    EXPECT_TRUE(writer.receive(sent[0]));
    EXPECT_TRUE(read_file(path) == samples().progressive);
    struct stat status = {};
    ASSERT_EQ(::stat(path.c_str(), &status), 0);
    EXPECT_EQ(status.st_mode & 0777, 0640u);
    const auto triggers = writer.outputs->on("output");
    ASSERT_EQ(triggers.size(), 1u);
    // The writer's output carries no picture, just an empty message once the file is written.
    EXPECT_EQ(triggers[0]->get_type(), "empty");
}

TEST_F(Jpeg_reader_writer, the_writer_refuses_messages_without_path_or_image)
{
    Jpeg_plugin writer("jpeg_writer");
    const fs::path path = folder.path() / "x.jpg";
    auto* buffer = static_cast<unsigned char*>(std::malloc(4));
    std::memcpy(buffer, "abcd", 4);
    const auto image = std::make_shared<ext::jpeg::Image>(buffer, 4);
    struct Case
    {
        std::shared_ptr<const ext::jpeg::Image> image;
        const fs::path* path;
        const char* line;
    };
    // Each row lacks exactly one of the two, so each must give its own line.
    const Case cases[] = {{image, nullptr, "JPEG image path absent."},
                          {nullptr, &path, "JPEG image absent."}};
    for (const auto& c : cases)
    {
        Captured_log log(log::Severity::Error);
        EXPECT_FALSE(writer.receive(std::make_shared<Jpeg_message>(c.image, c.path, nullptr, nullptr)));
        EXPECT_TRUE(log.contains(std::string("JPEG Writer 'under_test': ") + c.line)) << c.line;
    }
    EXPECT_EQ(writer.outputs->count(), 0u);
    // The row without an image does name a path, and still no file may appear there.
    EXPECT_FALSE(fs::exists(path));
}

TEST_F(Jpeg_reader_writer, a_write_cut_short_leaves_the_original_file)
{
    const fs::path path = folder.path() / "kept.jpg";
    write_file(path, samples().grey);
    const fs::path large = folder.path() / "large.jpg";
    write_file(large, samples().colour);
    Jpeg_plugin reader("jpeg_reader");
    ASSERT_TRUE(reader.receive(std::make_shared<cmp::Path_message>(large)));
    const Jpeg_message& read = only_jpeg(reader);
    Jpeg_plugin writer("jpeg_writer");
    // The large picture is aimed at the path of the small one, so the write would replace an
    // existing file.
    const auto retargeted = std::make_shared<Jpeg_message>(read.image(), &path, nullptr, nullptr);
    Captured_log log(log::Severity::Error);
    // Exceeding the file size limit raises SIGXFSZ, which ends the process by default; ignored, it
    // lets the write fail with an error instead.
    const auto previous = std::signal(SIGXFSZ, SIG_IGN);
    rlimit old_limit = {};
    ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &old_limit), 0);
    rlimit limit = old_limit;
    // The limit lies 10 bytes above the original's size, so writing can begin but not finish. Only
    // the soft limit is lowered, which allows it to be raised again afterwards.
    limit.rlim_cur = samples().grey.size() + 10;
    ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &limit), 0);
    // The answer is kept and checked later, so that the limit and the signal handler are restored
    // before an assertion can leave the test.
    const bool written = writer.receive(retargeted);
    ::setrlimit(RLIMIT_FSIZE, &old_limit);
    std::signal(SIGXFSZ, previous);
    // Confirms that the picture really was too large for the limit; otherwise the test would prove
    // nothing.
    ASSERT_GT(samples().colour.size(), samples().grey.size() + 10);
    EXPECT_FALSE(written);
    EXPECT_TRUE(log.mentions("keldo::ext::jpeg: Unable to write file: " + path.string()));
    EXPECT_TRUE(read_file(path) == samples().grey);
    EXPECT_EQ(writer.outputs->count(), 0u);
}

} // namespace
} // namespace keldo::test
