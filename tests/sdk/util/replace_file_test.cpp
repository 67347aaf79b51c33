// The one whole-file writer over targets that are no regular files: a FIFO
// and a device node, also through a link, are written in place within a
// deadline (or refused where asked), never replaced by a regular file; a
// regular or missing target, and a link to one, is replaced whole. Also the
// writers of pipeline files, credentials and CURVE keys on it.
#include "keldo/auth/credentials_file.h"
#include "keldo/ext/zmq/curve_keys.h"
#include "keldo/pb/controlmessages/pipeline_file.h"
#include "keldo/pb/controlmessages/v1/Pipeline.pb.h"
#include "keldo/util/replace_file.h"

#include "support/file_text.h"
#include "support/special_files.h"
#include "support/temporary_folder.h"

#include <gtest/gtest.h>

#include <sys/inotify.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace keldo::test
{
namespace
{

namespace fs = std::filesystem;
using util::Replace_file_failure;

// Every kind of target a table runs over: the plain ones and their nearest
// variants.
std::vector<Target_kind> every_target_kind()
{
    std::vector<Target_kind> kinds(std::begin(all_target_kinds), std::end(all_target_kinds));
    kinds.insert(kinds.end(), std::begin(linked_target_kinds), std::end(linked_target_kinds));
    return kinds;
}

// No temporary file of a replacement is left in the folder.
bool no_leftover(const fs::path& folder)
{
    for (const auto& entry : fs::directory_iterator(folder))
        if (entry.path().filename().string().rfind('.', 0) == 0)
            return false;
    return true;
}

TEST(Replace_file, writes_into_a_fifo_or_device_in_place_also_through_a_link_and_replaces_only_regular_targets)
{
    for (const Target_kind kind : every_target_kind())
    {
        Temporary_folder folder;
        Prepared_target target(folder.path(), kind);
        SCOPED_TRACE(target.name());
        if (!target.available())
            continue;
        const auto failure = util::replace_file(target.path(), "abcdef", util::Replaced_mode::Keep_existing);
        EXPECT_TRUE(no_leftover(folder.path()));
        if (kind == Target_kind::socket)
        {
            // Nothing can open it for writing; it stays a socket.
            ASSERT_TRUE(failure);
            EXPECT_EQ(failure->error, ENXIO);
            EXPECT_TRUE(target.untouched());
            continue;
        }
        ASSERT_FALSE(failure) << util::failure_reason(*failure);
        EXPECT_TRUE(target.holds("abcdef"));
    }
}

TEST(Replace_file, refuses_a_fifo_or_device_also_through_a_link_when_asked_and_leaves_it_as_it_was)
{
    for (const Target_kind kind : every_target_kind())
    {
        Temporary_folder folder;
        Prepared_target target(folder.path(), kind);
        SCOPED_TRACE(target.name());
        if (!target.available())
            continue;
        const auto failure = util::replace_file(target.path(), "abcdef", util::Replaced_mode::Owner_only,
                                                util::Special_target::Refuse);
        if (is_special_kind(kind))
        {
            ASSERT_TRUE(failure);
            EXPECT_EQ(failure->step, Replace_file_failure::Step::Not_regular);
            EXPECT_EQ(util::failure_reason(*failure), "not a regular file");
            EXPECT_TRUE(target.untouched());
        }
        else
        {
            EXPECT_FALSE(failure);
            EXPECT_TRUE(target.holds("abcdef"));
        }
    }
}

TEST(Replace_file, a_fifo_that_nobody_reads_fails_at_once_instead_of_waiting)
{
    Temporary_folder folder;
    const fs::path fifo = folder.path() / "fifo";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    const auto failure = util::replace_file(fifo, "abcdef");
    ASSERT_TRUE(failure);
    EXPECT_EQ(failure->step, Replace_file_failure::Step::Create);
    EXPECT_EQ(failure->error, ENXIO);
    EXPECT_TRUE(is_fifo_node(fifo));
}

// A reader that opens the FIFO and never reads holds no writer for longer
// than the deadline: 1 MB does not fit into the pipe, and the write fails.
TEST(Replace_file, a_fifo_whose_reader_never_reads_fails_within_the_deadline)
{
    for (const Target_kind kind : {Target_kind::fifo, Target_kind::link_to_fifo})
    {
        Temporary_folder folder;
        Prepared_target target(folder.path(), kind);
        SCOPED_TRACE(target.name());
        const auto started = std::chrono::steady_clock::now();
        const auto failure = util::replace_file(target.path(), std::string(1 << 20, 'x'));
        const auto took = std::chrono::steady_clock::now() - started;
        ASSERT_TRUE(failure);
        EXPECT_EQ(failure->step, Replace_file_failure::Step::Timed_out);
        EXPECT_EQ(failure->error, ETIMEDOUT);
        EXPECT_EQ(util::failure_reason(*failure), "the write timed out after 3 s");
        EXPECT_GE(took, util::in_place_write_deadline);
        EXPECT_LT(took, util::in_place_write_deadline + std::chrono::seconds(2));
        EXPECT_TRUE(is_fifo_node(folder.path() / (kind == Target_kind::fifo ? "target" : "linked")));
    }
}

// The names of what is made in the folder while the call runs.
std::vector<std::string> names_created_during(const fs::path& folder, const std::function<void()>& call)
{
    const int watch = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    EXPECT_GE(watch, 0);
    EXPECT_GE(::inotify_add_watch(watch, folder.c_str(), IN_CREATE), 0);
    call();
    std::vector<std::string> names;
    alignas(inotify_event) char buffer[64 * 1024];
    for (ssize_t got; (got = ::read(watch, buffer, sizeof buffer)) > 0;)
        for (char* at = buffer; at < buffer + got;)
        {
            const auto* event = reinterpret_cast<const inotify_event*>(at);
            if (event->len > 0)
                names.emplace_back(event->name);
            at += sizeof(inotify_event) + event->len;
        }
    ::close(watch);
    return names;
}

// Every name the file system takes, up to its 255 bytes, is replaced: the
// temporary file beside it has a name of its own length. What a killed
// replacement leaves under that name is found as the target's leftover, and
// a leftover of another target is not.
TEST(Replace_file, replaces_a_target_whatever_the_length_of_its_name)
{
    for (const std::size_t length : {1u, 100u, 247u, 248u, 255u})
        for (const bool existing : {false, true})
        {
            SCOPED_TRACE(std::to_string(length) + (existing ? " bytes, existing" : " bytes, missing"));
            Temporary_folder folder;
            const fs::path target = folder.path() / std::string(length, 'n');
            if (existing)
                write_text(target, "old");
            std::optional<Replace_file_failure> failure;
            const auto made =
                names_created_during(folder.path(), [&] { failure = util::replace_file(target, "new"); });
            EXPECT_FALSE(failure) << util::failure_reason(*failure);
            EXPECT_TRUE(no_leftover(folder.path()));
            if (failure)
                continue;
            EXPECT_EQ(file_text(target), "new");

            // The temporary name, left behind as a kill would leave it.
            ASSERT_EQ(made.size(), 1u) << testing::PrintToString(made);
            const fs::path leftover = folder.path() / made.front();
            write_text(leftover, "torn");
            const fs::path other = folder.path() / std::string(length, 'o');
            write_text(other, "other");
            EXPECT_EQ(util::remove_replacement_leftovers(other), 0u);
            EXPECT_TRUE(fs::exists(leftover));
            EXPECT_EQ(util::remove_replacement_leftovers(target), 1u);
            EXPECT_FALSE(fs::exists(leftover));
            EXPECT_EQ(file_text(target), "new");
            EXPECT_EQ(file_text(other), "other");
        }
}

// One writer per kind of caller on the shared writer: pipeline files go into
// a FIFO or device in place; credentials and keys never do.
TEST(Replace_file, writers_of_pipelines_write_in_place_and_writers_of_keys_refuse)
{
    keldo::pb::controlmessages::v1::Pipeline pipeline;
    pipeline.set_title("in place");
    Temporary_folder reference;
    ASSERT_TRUE(keldo::pb::controlmessages::write_pipeline_file(pipeline, reference.path() / "p.kdp"));
    const std::string record = file_text(reference.path() / "p.kdp");
    const std::string key(40, 'k');
    // Whether it wrote; a refusal names the path and the reason.
    const auto refused = [](const std::function<void()>& write, const fs::path& path)
    {
        try
        {
            write();
            return false;
        }
        catch (const std::exception& e)
        {
            const std::string text = e.what();
            EXPECT_NE(text.find(path.string()), std::string::npos) << text;
            EXPECT_NE(text.find("not a regular file"), std::string::npos) << text;
            return true;
        }
    };
    struct Writer
    {
        const char* name;
        const char* file;
        bool refuses_special;
        std::string bytes;
        std::function<bool(const fs::path&)> write;
    };
    const Writer writers[] = {
        {"pipeline file", "pipeline.kdp", false, record,
         [&](const fs::path& path)
         { return keldo::pb::controlmessages::write_pipeline_file(pipeline, path); }},
        {"credentials", "credentials.json", true, "{}",
         [&](const fs::path& path)
         { return !refused([&] { keldo::auth::write_credentials_text(path, "{}"); }, path); }},
        {"curve key", "curve.priv", true, key,
         [&](const fs::path& path)
         { return !refused([&] { keldo::ext::zmq::write_curve_key_file(path, key); }, path); }},
    };
    for (const auto& writer : writers)
        for (const Target_kind kind : every_target_kind())
        {
            Temporary_folder folder;
            Prepared_target target(folder.path(), kind, writer.file);
            SCOPED_TRACE(std::string(writer.name) + " into " + target.name());
            if (!target.available())
                continue;
            // A socket takes no bytes from any of them.
            if ((is_special_kind(kind) && writer.refuses_special) || kind == Target_kind::socket)
            {
                EXPECT_FALSE(writer.write(target.path()));
                EXPECT_TRUE(target.untouched());
                continue;
            }
            EXPECT_TRUE(writer.write(target.path()));
            EXPECT_TRUE(target.holds(writer.bytes));
        }
}

} // namespace
} // namespace keldo::test
