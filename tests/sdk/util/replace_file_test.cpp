// The one whole-file writer over targets that are no regular files: a FIFO
// and a device node are written in place (or refused where asked), never
// replaced by a regular file; a regular or missing target is replaced whole.
// Also the writers of pipeline files, credentials and CURVE keys on it.
#include "keldo/auth/credentials_file.h"
#include "keldo/ext/zmq/curve_keys.h"
#include "keldo/pb/controlmessages/pipeline_file.h"
#include "keldo/pb/controlmessages/v1/Pipeline.pb.h"
#include "keldo/util/replace_file.h"

#include "support/file_text.h"
#include "support/special_files.h"
#include "support/temporary_folder.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <functional>

namespace keldo::test
{
namespace
{

namespace fs = std::filesystem;
using util::Replace_file_failure;

TEST(Replace_file, writes_into_a_fifo_or_device_in_place_and_replaces_only_regular_targets)
{
    for (const Target_kind kind : all_target_kinds)
    {
        Temporary_folder folder;
        Prepared_target target(folder.path(), kind);
        SCOPED_TRACE(target.name());
        if (!target.available())
            continue;
        const auto failure = util::replace_file(target.path(), "abcdef", util::Replaced_mode::Keep_existing);
        ASSERT_FALSE(failure) << util::failure_reason(*failure);
        EXPECT_TRUE(target.holds("abcdef"));
        // Nothing is left beside it.
        EXPECT_EQ(std::distance(fs::directory_iterator(folder.path()), fs::directory_iterator()), 1);
    }
}

TEST(Replace_file, refuses_a_fifo_or_device_when_asked_and_leaves_it_as_it_was)
{
    for (const Target_kind kind : all_target_kinds)
    {
        Temporary_folder folder;
        Prepared_target target(folder.path(), kind);
        SCOPED_TRACE(target.name());
        if (!target.available())
            continue;
        const auto failure = util::replace_file(target.path(), "abcdef", util::Replaced_mode::Owner_only,
                                                util::Special_target::Refuse);
        if (kind == Target_kind::fifo || kind == Target_kind::device)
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
        for (const Target_kind kind : all_target_kinds)
        {
            Temporary_folder folder;
            Prepared_target target(folder.path(), kind, writer.file);
            SCOPED_TRACE(std::string(writer.name) + " into " + target.name());
            if (!target.available())
                continue;
            const bool special = kind == Target_kind::fifo || kind == Target_kind::device;
            if (special && writer.refuses_special)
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
