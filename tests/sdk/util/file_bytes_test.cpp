// The one reader of whole files named by clients, pipelines and options: only
// what fstat says is a regular file within the bound is read, and no FIFO
// (with or without a writer, also through a link), socket, device or folder
// holds or fills it. The same table over the readers built on it, and a look
// over the source tree for whole-file reads that bypass it.
#include "keldo/ext/zmq/curve_keys.h"
#include "keldo/pb/controlmessages/pipeline_file.h"
#include "keldo/util/file_bytes.h"
#include "keldo/util/json_tree.h"
#include "keldo/util/regular_file.h"

#include "support/file_text.h"
#include "support/read_inputs.h"
#include "support/source_tree.h"
#include "support/special_files.h"
#include "support/temporary_folder.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <cctype>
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

const std::vector<Read_input>& inputs()
{
    return read_inputs();
}

TEST(Read_file, reads_only_a_regular_file_within_the_bound_and_never_waits)
{
    for_each_read_input("input", bound,
                        [](const Read_input& input, const fs::path& path)
                        {
                            const auto read = util::read_file(path, bound);
                            if (!input.refused)
                            {
                                ASSERT_FALSE(read.failure) << util::read_failure_reason(*read.failure, bound);
                                EXPECT_EQ(read.bytes, "content");
                                return;
                            }
                            ASSERT_TRUE(read.failure);
                            EXPECT_EQ(read.failure->kind, *input.refused);
                            EXPECT_TRUE(read.bytes.empty());
                            EXPECT_EQ(util::readable_file_refusal(path, bound)->kind, *input.refused);
                            EXPECT_TRUE(util::file_bytes(path, bound).empty());
                        });
}

TEST(Read_file, tells_why_it_refused)
{
    EXPECT_EQ(util::read_failure_reason({Kind::Missing, ENOENT}), "does not exist");
    EXPECT_EQ(util::read_failure_reason({Kind::Not_regular, 0}), "is not a regular file");
    EXPECT_EQ(util::read_failure_reason({Kind::Too_large, 0}, 16), "is larger than 16 bytes");
    EXPECT_EQ(util::read_failure_reason({Kind::Unreadable, EACCES}), "cannot be read: Permission denied");
}

// The readers of pipeline files, JSON files and key files, and a streaming
// reader on util::Regular_file_stream, refuse every kind that is no regular
// file, each in its own way, without waiting.
TEST(Read_file, every_reader_on_it_refuses_what_is_no_regular_file)
{
    struct Reader
    {
        const char* name;
        // True when it read something.
        std::function<bool(const fs::path&)> read;
    };
    const std::vector<Reader> readers{
        {"pipeline file",
         [](const fs::path& p) { return pb::controlmessages::read_pipeline_file(p) != nullptr; }},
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
        {"streamed file",
         [](const fs::path& p)
         {
             util::Regular_file_stream in(p);
             std::string word;
             return in.is_open() && static_cast<bool>(in >> word);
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
            Held_inputs held;
            if (!make_read_input(input, path, held))
                continue;
            EXPECT_FALSE(reader.read(path));
        }
}

// A stream on the rule reads and seeks a regular file as std::ifstream does,
// and says why it refused anything else, naming the path.
TEST(Regular_file_stream, streams_a_regular_file_and_names_what_it_refused)
{
    for_each_read_input(
        "input", bound,
        [](const Read_input& input, const fs::path& path)
        {
            util::Regular_file_stream in(path, std::ios::binary);
            if (!input.refused || *input.refused == Kind::Too_large) // a stream has no bound
            {
                ASSERT_TRUE(in.is_open());
                if (input.refused)
                    return;
                in.seekg(3);
                std::string rest;
                std::getline(in, rest);
                EXPECT_EQ(rest, "tent");
                return;
            }
            EXPECT_FALSE(in);
            EXPECT_FALSE(in.is_open());
            ASSERT_TRUE(in.failure());
            EXPECT_EQ(in.failure()->kind, *input.refused);
            if (*input.refused == Kind::Not_regular)
            {
                EXPECT_EQ(util::refusal_text(path, *in.failure()), "'" + path.string() + "' is not a regular file.");
            }
        });
}

// A writer on the rule writes a regular or new file (through a link as
// std::ofstream does, unless told otherwise) and refuses a folder, FIFO,
// socket or device, also through a link, leaving it as it was: a FIFO's
// reader gets nothing and no writer waits for one.
TEST(Regular_file_stream, writes_only_into_a_regular_file)
{
    std::vector<Target_kind> kinds(std::begin(all_target_kinds), std::end(all_target_kinds));
    kinds.insert(kinds.end(), std::begin(linked_target_kinds), std::end(linked_target_kinds));
    for (const auto kind : kinds)
    {
        Temporary_folder folder;
        Prepared_target target(folder.path(), kind);
        SCOPED_TRACE(target.name());
        if (!target.available())
            continue;
        util::Regular_file_stream out(target.path(), std::ios::out | std::ios::trunc);
        out << "new";
        out.close();
        if (is_special_kind(kind))
        {
            EXPECT_FALSE(out);
            ASSERT_TRUE(out.failure());
            EXPECT_EQ(out.failure()->kind, Kind::Not_regular);
            EXPECT_TRUE(target.untouched());
            continue;
        }
        EXPECT_TRUE(out);
        const bool linked = kind == Target_kind::link_to_regular || kind == Target_kind::link_to_missing;
        EXPECT_EQ(file_text(linked ? folder.path() / "linked" : target.path()), "new");
    }

    Temporary_folder folder;
    const fs::path linked = folder.path() / "linked", link = folder.path() / "link";
    write_text(linked, "old, longer");
    fs::create_symlink("linked", link);
    fs::create_directory(folder.path() / "folder");
    EXPECT_EQ(
        util::open_regular_file(folder.path() / "folder", util::Regular_file_access::Write).failure()->kind,
        Kind::Not_regular);
    // Not through the link: refused, or the link is replaced by the file.
    auto refused = util::open_regular_file(link, util::Regular_file_access::Write, util::no_file_size_bound,
                                           util::Regular_file_link::Refuse);
    EXPECT_FALSE(refused.is_open());
    EXPECT_EQ(refused.failure()->error, ELOOP);
    auto replaced = util::open_regular_file(link, util::Regular_file_access::Write, util::no_file_size_bound,
                                            util::Regular_file_link::Replace);
    ASSERT_TRUE(replaced.is_open());
    EXPECT_EQ(::write(replaced.descriptor(), "new", 3), 3);
    EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(link)));
    EXPECT_EQ(file_text(link), "new");
    EXPECT_EQ(file_text(linked), "old, longer");
    // A regular file is truncated, appended to, or read and written as it is.
    util::Regular_file_stream(linked, std::ios::app) << "!";
    EXPECT_EQ(file_text(linked), "old, longer!");
    {
        util::Regular_file_stream both(linked, std::ios::in | std::ios::out);
        both.seekp(0);
        both << "OLD";
    }
    EXPECT_EQ(file_text(linked), "OLD, longer!");
    util::Regular_file_stream(linked, std::ios::out) << "x";
    EXPECT_EQ(file_text(linked), "x");
    // Not through a link for reading either.
    EXPECT_EQ(
        util::read_file(util::open_regular_file(folder.path() / "link", util::Regular_file_access::Read,
                                                util::no_file_size_bound, util::Regular_file_link::Refuse))
            .bytes,
        "new");
    fs::remove(link);
    fs::create_symlink("linked", link);
    EXPECT_EQ(
        util::read_file(util::open_regular_file(link, util::Regular_file_access::Read,
                                                util::no_file_size_bound, util::Regular_file_link::Refuse))
            .failure->error,
        ELOOP);
}

// Whether the source text opens a file otherwise than through util::read_file,
// util::open_regular_file and util::Regular_file_stream (or util::replace_file
// for whole writes): with std::ifstream, std::ofstream, std::fstream, fopen,
// or an open(..., O_RDONLY) of anything but a folder.
bool opens_a_file_itself(const std::string& text)
{
    static const std::regex stream(R"(std::(basic_)?[io]?fstream\b|\bf(re)?open\s*\()");
    if (std::regex_search(text, stream))
        return true;
    // Each call of open, with its arguments up to the end of the statement.
    const auto word = [](char c) { return std::isalnum(static_cast<unsigned char>(c)) || c == '_'; };
    for (std::size_t at = text.find("open"); at != std::string::npos; at = text.find("open", at + 4))
    {
        std::size_t after = at + 4;
        while (after < text.size() && std::isspace(static_cast<unsigned char>(text[after])))
            ++after;
        if ((at > 0 && word(text[at - 1])) || after >= text.size() || text[after] != '(')
            continue;
        const std::string arguments = text.substr(after, text.find(';', after) - after);
        if (arguments.find("O_RDONLY") != std::string::npos &&
            arguments.find("O_DIRECTORY") == std::string::npos)
            return true;
    }
    return false;
}

TEST(Read_file, the_source_tree_look_finds_every_form_of_a_bypass)
{
    for (const char* line :
         {"std::ifstream in(path);", "std::ofstream out(path);", "std::fstream both(path);",
          "FILE* f = std::fopen(path, \"r\");", "FILE* f = fopen (path, \"r\");",
          "std::freopen(p, \"r\", stdin);", "const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);",
          "fd = open(name,\n O_RDONLY);"})
        EXPECT_TRUE(opens_a_file_itself(line)) << line;
    for (const char* line : {"util::Regular_file_stream in(path);", "in.open(path, std::ios::binary);",
                             "::fdopen(descriptor, \"w\");", "std::iostream& out",
                             "::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);"})
        EXPECT_FALSE(opens_a_file_itself(line)) << line;
}

// Files named by clients, pipelines and options are opened by the rule; what
// opens a file itself in the SDK, an extension or a plugin is one of the
// readers of the system's own files named here, or it is a bypass.
TEST(Read_file, no_other_whole_file_reader_in_the_source_tree)
{
    const fs::path root = source_root(__FILE__);
    const std::set<std::string> own_files{
        // The rule itself.
        "sdk/src/keldo/util/regular_file.cpp",
        "sdk/src/keldo/util/regular_file.h",
        // Files of the system itself, at paths that no client, pipeline or
        // option names: the process's umask from /proc/self/status, the
        // machine id, the CPU counters of /proc/stat.
        "sdk/src/keldo/util/replace_file.cpp",
        "sdk/src/keldo/util/app/application_info.cpp",
        "sdk/src/keldo/ext/hwmon/cpu_monitor.cpp",
        // GStreamer's discovery cache and its blacklist, both in the
        // system's own per-user data folder.
        "extensions/gstreamer/discovery_cache.cpp",
        "extensions/gstreamer/gst_extension_discoverer.cpp",
    };
    std::vector<std::string> bypasses;
    for_each_source(root, {"sdk/src/keldo", "extensions", "plugins"},
                    [&](const fs::path& file, const std::string& relative)
                    {
                        // The GUI reads what its user picks in its own dialogs.
                        if (relative.rfind("sdk/src/keldo/gui/", 0) == 0 || own_files.count(relative))
                            return;
                        if (opens_a_file_itself(file_text(file)))
                            bypasses.push_back(relative);
                    });
    EXPECT_TRUE(bypasses.empty()) << ::testing::PrintToString(bypasses);
}

// The reads of one answer share its bound, however often the requests name
// a file, and what is made of a file counts too.
TEST(Answer_file_reads, share_one_bound_and_refuse_what_goes_beyond_it)
{
    Temporary_folder folder;
    const auto file = folder.path() / "six.bin";
    write_text(file, "abcdef");
    util::Answer_file_reads reads(16);
    EXPECT_EQ(reads.read(file).bytes, "abcdef");
    EXPECT_EQ(reads.read(file).bytes, "abcdef");
    const auto third = reads.read(file);
    ASSERT_TRUE(third.failure);
    EXPECT_EQ(third.failure->kind, Kind::Too_large);
    EXPECT_TRUE(third.bytes.empty());
    EXPECT_FALSE(reads.take(5));
    EXPECT_TRUE(reads.take(4));
    EXPECT_FALSE(reads.take(1));
    EXPECT_EQ(reads.refusal(), "the answer would be larger than 16 bytes");
}

// The nodes and runnables that answer a request with the bytes of files
// read them through the bound of one answer, never through a reader of their
// own: a new path that reads a named file into an answer cannot forget it.
TEST(Answer_file_reads, the_answers_of_requests_read_files_only_through_their_bound)
{
    const std::regex whole_file_read(R"(\bread_file\s*\()");
    std::vector<std::string> bypasses;
    for_each_source(source_root(__FILE__), {"sdk/src/keldo/lyr/msg/system_v2", "extensions/control"},
                    [&](const fs::path& file, const std::string& relative)
                    {
                        if (std::regex_search(file_text(file), whole_file_read))
                            bypasses.push_back(relative);
                    });
    EXPECT_TRUE(bypasses.empty()) << ::testing::PrintToString(bypasses);
}

} // namespace
} // namespace keldo::test
