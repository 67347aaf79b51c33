// The one reader of whole files named by clients, pipelines and options: only
// what fstat says is a regular file within the bound is read, and no FIFO
// (with or without a writer, also through a link), socket, device or folder
// holds or fills it. The same table over the readers built on it, and a look
// over the source tree for whole-file reads that bypass it.
#include "keldo/ext/zmq/curve_keys.h"
#include "keldo/pb/controlmessages/pipeline_file.h"
#include "keldo/util/file_bytes.h"
#include "keldo/util/json_tree.h"

#include "support/file_text.h"
#include "support/special_files.h"
#include "support/temporary_folder.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <fstream>
#include <functional>
#include <memory>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <vector>

namespace keldo::test
{
namespace
{

namespace fs = std::filesystem;
using Kind = util::File_read_failure::Kind;

constexpr std::uintmax_t bound = 16;

// A FIFO with both ends held open by the test: a reader of it would get
// nothing and wait for ever.
class Written_fifo
{
  public:
    explicit Written_fifo(const fs::path& path)
    {
        if (::mkfifo(path.c_str(), 0600) != 0)
            throw std::runtime_error("mkfifo " + path.string());
        descriptor_ = ::open(path.c_str(), O_RDWR | O_NONBLOCK | O_CLOEXEC);
    }
    ~Written_fifo()
    {
        if (descriptor_ >= 0)
            ::close(descriptor_);
    }
    Written_fifo(const Written_fifo&) = delete;
    Written_fifo& operator=(const Written_fifo&) = delete;

  private:
    int descriptor_ = -1;
};

// One input of each kind in a folder of its own.
struct Input
{
    const char* name;
    std::optional<Kind> refused; // nothing: read whole
    std::function<void(const fs::path&, std::vector<std::shared_ptr<void>>&)> make;
};

const std::vector<Input>& inputs()
{
    static const std::vector<Input> all{
        {"regular", std::nullopt, [](const fs::path& p, auto&) { write_text(p, "content"); }},
        {"link to a regular file", std::nullopt,
         [](const fs::path& p, auto&)
         {
             write_text(p.parent_path() / "linked", "content");
             fs::create_symlink("linked", p);
         }},
        {"missing", Kind::Missing, [](const fs::path&, auto&) {}},
        {"folder", Kind::Not_regular, [](const fs::path& p, auto&) { fs::create_directory(p); }},
        {"fifo without a writer", Kind::Not_regular,
         [](const fs::path& p, auto&) { ASSERT_EQ(::mkfifo(p.c_str(), 0600), 0); }},
        {"fifo with a writer that writes nothing", Kind::Not_regular,
         [](const fs::path& p, auto& held) { held.push_back(std::make_shared<Written_fifo>(p)); }},
        {"link to a fifo", Kind::Not_regular,
         [](const fs::path& p, auto&)
         {
             ASSERT_EQ(::mkfifo((p.parent_path() / "linked").c_str(), 0600), 0);
             fs::create_symlink("linked", p);
         }},
        {"socket", Kind::Not_regular,
         [](const fs::path& p, auto& held) { held.push_back(std::make_shared<Bound_socket>(p)); }},
        {"over the bound", Kind::Too_large,
         [](const fs::path& p, auto&) { write_text(p, std::string(bound + 1, 'x')); }},
        // A zero device node of the test's own, only as root.
        {"link to a zero device", Kind::Not_regular,
         [](const fs::path& p, auto&)
         {
             if (running_as_root() &&
                 ::mknod((p.parent_path() / "linked").c_str(), S_IFCHR | 0666, ::makedev(1, 5)) == 0)
                 fs::create_symlink("linked", p);
         }},
    };
    return all;
}

TEST(Read_file, reads_only_a_regular_file_within_the_bound_and_never_waits)
{
    for (const auto& input : inputs())
    {
        SCOPED_TRACE(input.name);
        Temporary_folder folder;
        const fs::path path = folder.path() / "input";
        std::vector<std::shared_ptr<void>> held;
        input.make(path, held);
        if (!fs::exists(fs::symlink_status(path)) && input.refused != Kind::Missing)
            continue; // a device node the test may not make
        const auto read = util::read_file(path, bound);
        if (!input.refused)
        {
            ASSERT_FALSE(read.failure) << util::read_failure_reason(*read.failure, bound);
            EXPECT_EQ(read.bytes, "content");
            continue;
        }
        ASSERT_TRUE(read.failure);
        EXPECT_EQ(read.failure->kind, *input.refused);
        EXPECT_TRUE(read.bytes.empty());
        EXPECT_EQ(util::readable_file_refusal(path, bound)->kind, *input.refused);
        EXPECT_TRUE(util::file_bytes(path, bound).empty());
    }
}

TEST(Read_file, tells_why_it_refused)
{
    EXPECT_EQ(util::read_failure_reason({Kind::Missing, ENOENT}), "does not exist");
    EXPECT_EQ(util::read_failure_reason({Kind::Not_regular, 0}), "is not a regular file");
    EXPECT_EQ(util::read_failure_reason({Kind::Too_large, 0}, 16), "is larger than 16 bytes");
    EXPECT_EQ(util::read_failure_reason({Kind::Unreadable, EACCES}), "cannot be read: Permission denied");
}

// The readers of pipeline files, JSON files and key files refuse
// every kind that is no regular file, each in its own way, without waiting.
TEST(Read_file, every_reader_on_it_refuses_what_is_no_regular_file)
{
    struct Reader
    {
        const char* name;
        // True when it read something.
        std::function<bool(const fs::path&)> read;
    };
    const std::vector<Reader> readers{
        {"pipeline file", [](const fs::path& p) { return pb::controlmessages::read_pipeline_file(p) != nullptr; }},
        {"JSON file",
         [](const fs::path& p)
         {
             try
             {
                 util::read_json_tree_file(p);
                 return true;
             }
             catch (const std::exception&)
             {
                 return false;
             }
         }},
        {"key file",
         [](const fs::path& p)
         {
             try
             {
                 return !ext::zmq::read_curve_key_file(p).empty();
             }
             catch (const std::exception&)
             {
                 return false;
             }
         }},
    };
    for (const auto& reader : readers)
        for (const auto& input : inputs())
        {
            if (!input.refused || *input.refused == Kind::Too_large)
                continue;
            SCOPED_TRACE(std::string(reader.name) + " of " + input.name);
            Temporary_folder folder;
            const fs::path path = folder.path() / "input.kdp";
            std::vector<std::shared_ptr<void>> held;
            input.make(path, held);
            if (!fs::exists(fs::symlink_status(path)) && input.refused != Kind::Missing)
                continue;
            EXPECT_FALSE(reader.read(path));
        }
}

// Whole files are read through util::read_file: a new std::ifstream or
// fopen in the SDK, an extension or a plugin is one of the streaming readers
// named here, or it is a bypass.
TEST(Read_file, no_other_whole_file_reader_in_the_source_tree)
{
    // A relative name of this file is one from the build folder, where the
    // compiler ran: the folder above the one of the test programs.
    fs::path self = __FILE__;
    if (self.is_relative())
        self = fs::read_symlink("/proc/self/exe").parent_path().parent_path() / self;
    const fs::path root = fs::weakly_canonical(self).parent_path().parent_path().parent_path().parent_path();
    ASSERT_TRUE(fs::is_directory(root / "sdk" / "src")) << root;
    const std::set<std::string> streaming{
        // Files of the system itself: /proc, the machine id, a cache of its own.
        "sdk/src/keldo/util/app/application_info.cpp",
        "sdk/src/keldo/util/replace_file.cpp",
        "sdk/src/keldo/ext/hwmon/cpu_monitor.cpp",
        "extensions/gstreamer/discovery_cache.cpp",
        "extensions/gstreamer/gst_extension_discoverer.cpp",
        // Recordings and their indexes, read piece by piece with seeks.
        "sdk/src/keldo/util/rec/recording_file_info.cpp",
        "sdk/src/keldo/util/rec/recording_location_reader.h",
        "sdk/src/keldo/ext/pgr/sim/stream.cpp",
        "extensions/jsonify/recording_reader.cpp",
        "extensions/jsonify/recording_reader.h",
        // Headers of files read by a library afterwards (shared libraries,
        // model weights); the model's names file word by word.
        "extensions/code/code_block_shared_library.cpp",
        "plugins/detector/object/model_check.cpp",
        "plugins/detector/object/object_detector.cpp",
        // Stand-ins of vendor platforms reading the test bus a test names.
        "sdk/src/keldo/ext/flir/flycapture/api/flycapture_api.cpp",
        "sdk/src/keldo/ext/pgr/sim/camera.cpp",
        // Writers, which go through util::replace_file or stream recordings.
        "extensions/diskio/meta_file_writer.cpp",
        "extensions/diskio/diskio_image_writer.cpp",
    };
    const std::regex reader(R"(std::ifstream|\bfopen\s*\()");
    std::vector<std::string> bypasses;
    for (const char* top : {"sdk/src/keldo", "extensions", "plugins"})
        for (const auto& entry : fs::recursive_directory_iterator(root / top))
        {
            const auto extension = entry.path().extension();
            if (!entry.is_regular_file() || (extension != ".cpp" && extension != ".h"))
                continue;
            const std::string relative = entry.path().lexically_relative(root).string();
            // The GUI reads what its user picks in its own dialogs.
            if (relative.rfind("sdk/src/keldo/gui/", 0) == 0 || streaming.count(relative))
                continue;
            if (std::regex_search(file_text(entry.path()), reader))
                bypasses.push_back(relative);
        }
    EXPECT_TRUE(bypasses.empty()) << ::testing::PrintToString(bypasses);
}

} // namespace
} // namespace keldo::test
