/*
 * Checks how pipelines are written to files, read back and validated; a file holds a four-byte
 * little-endian length followed by the serialized pipeline. The file tests write through
 * write_pipeline_file() or put bytes on disk themselves, then compare the raw bytes or the parsed
 * result, each with a folder and a log of its own. sample_pipeline() supplies a complete pipeline
 * to tests of both groups. The kind tests work in memory and cover how versions map to kinds and
 * what a kind allows.
 */
#include "keldo/pb/controlmessages/pipeline_file.h"

#include "keldo/exception.h"

#include "support/captured_log.h"
#include "support/log_lines.h"
#include "support/temporary_folder.h"

#include <google/protobuf/util/message_differencer.h>
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <fstream>
#include <iterator>

namespace keldo::pb::controlmessages
{
namespace
{

namespace fs = std::filesystem;
using msg::controlmessages::v1::Invalid_pipeline;

std::string read_bytes(const fs::path& file)
{
    // A file that cannot be opened reads as an empty string. Binary mode and unformatted iterators
    // keep each byte as it is, whitespace included.
    std::ifstream in(file, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

void write_bytes(const fs::path& file, const std::string& bytes)
{
    // The stream is a temporary, so it is flushed and closed at the end of this statement and the
    // file can be read right after.
    std::ofstream(file, std::ios::binary | std::ios::trunc) << bytes;
}

std::string little_endian(std::uint32_t n)
{
    // Shifting gives the same result on hosts of either byte order. 2 becomes 02 00 00 00, and
    // 0x7FFFFFFF becomes FF FF FF 7F.
    return {static_cast<char>(n & 0xFF), static_cast<char>((n >> 8) & 0xFF),
            static_cast<char>((n >> 16) & 0xFF), static_cast<char>((n >> 24) & 0xFF)};
}

v1::Pipeline sample_pipeline()
{
    auto pipeline = make_pipeline(Pipeline_kind::System_v2);
    auto& body = reset_pipeline_body(*pipeline);
    for (int id : {1, 2})
    {
        auto* component = body.add_pipelinecomponents();
        component->set_componenttype("keldo::cmp::msg::Clock_component");
        component->set_id(id);
        component->set_name("Clock " + std::to_string(id));
        auto* property = component->add_properties();
        property->set_key("period");
        property->add_values()->set_stringvalue("0.5");
    }
    auto* connection = body.add_pipelinecomponentconnections();
    connection->set_fromid(1);
    connection->set_toid(2);
    connection->set_order(0);
    connection->set_threadmode(v1::PipelineComponentConnection::SINGLE_THREADED);
    // One test searches the serialized bytes for this text, so it must not occur earlier in them;
    // the names Clock 1 and Clock 2 do not clash with it.
    pipeline->set_title("Two clocks");
    return *pipeline;
}

bool equal(const v1::Pipeline& a, const v1::Pipeline& b)
{
    // Presence counts too: a field set to its default differs from an unset one, so the sample's
    // order of 0 has to come back as set.
    return google::protobuf::util::MessageDifferencer::Equals(a, b);
}

class Pipeline_file_test : public ::testing::Test
{
  protected:
    test::Temporary_folder folder;
    test::Captured_log log;
};

TEST_F(Pipeline_file_test, APipelineWrittenUnderAnotherExtensionLandsInAKdpFile)
{
    const auto pipeline = sample_pipeline();

    ASSERT_TRUE(write_pipeline_file(pipeline, folder.path() / "x.txt"));

    const auto file = folder.path() / "x.kdp";
    EXPECT_FALSE(fs::exists(folder.path() / "x.txt"));
    const std::string bytes = read_bytes(file);
    const std::string serialized = pipeline.SerializePartialAsString();
    EXPECT_EQ(bytes, little_endian(static_cast<std::uint32_t>(serialized.size())) + serialized);
    // Only the file itself is left: no temporary beside it.
    EXPECT_EQ(std::distance(fs::directory_iterator(folder.path()), fs::directory_iterator()), 1);
    // The mask drops the set-id and sticky bits, which leaves 0600 to compare.
    EXPECT_EQ(fs::status(file).permissions() & fs::perms::all,
              fs::perms::owner_read | fs::perms::owner_write);

    // No x.txt exists, so reading that name works only because the reader replaces the extension
    // as the writer does.
    for (const char* name : {"x.txt", "x", "x.kdp"})
    {
        SCOPED_TRACE(name);
        const auto read = read_pipeline_file(folder.path() / name);
        ASSERT_NE(read, nullptr);
        EXPECT_TRUE(equal(*read, pipeline));
    }
    EXPECT_TRUE(log.messages().empty());
}

TEST_F(Pipeline_file_test, RewritingReplacesTheFileAndKeepsItOwnerOnly)
{
    const auto file = folder.path() / "pipeline.kdp";
    write_bytes(file, "old content that is longer than the new record");
    // Opened to everyone first, so the check below shows that the mode is set anew and not taken
    // over from the old file.
    fs::permissions(file, fs::perms::all);
    auto small = make_pipeline(Pipeline_kind::System_v1);

    ASSERT_TRUE(write_pipeline_file(*small, folder.path() / "pipeline"));

    // A new System_v1 pipeline holds nothing but its version, one byte of key and one of value,
    // hence the length 2. Comparing the whole file also shows that no tail of the longer old
    // content is left.
    EXPECT_EQ(read_bytes(file), little_endian(2) + small->SerializePartialAsString());
    EXPECT_EQ(fs::status(file).permissions() & fs::perms::all,
              fs::perms::owner_read | fs::perms::owner_write);
}

TEST_F(Pipeline_file_test, WritingFailsWithoutAPathOrAFolder)
{
    const auto pipeline = sample_pipeline();
    EXPECT_FALSE(write_pipeline_file(pipeline, ""));
    // The writer does not create the folder; it returns false and logs the full path once.
    const auto missing = folder.path() / "missing" / "p.kdp";
    EXPECT_FALSE(write_pipeline_file(pipeline, missing));
    EXPECT_EQ(test::count_lines(log, "Error", "Error opening file '" + missing.string() + "'."), 1);
}

TEST_F(Pipeline_file_test, FilesWithoutACompleteRecordReadAsNothing)
{
    const std::string serialized = sample_pipeline().SerializePartialAsString();
    const std::string record = little_endian(static_cast<std::uint32_t>(serialized.size())) + serialized;
    const auto file = folder.path() / "p.kdp";
    // Just before the title, the last top-level field: what is left parses.
    const auto boundary = record.find("Two clocks") - 2;
    struct Case
    {
        const char* name;
        std::string bytes;
        bool logged;
    };
    // Fewer than four bytes give no length and return null silently; in the cases with a length,
    // the failure is logged. Cutting between fields leaves bytes that parse as a pipeline without
    // a title, so only the length reveals the loss. The title has ten characters, so its key and
    // its length take one byte each, the 2 subtracted above. The last string needs its explicit
    // size because a zero byte would otherwise end it.
    const Case cases[] = {
        {"empty", "", false},
        {"three bytes", record.substr(0, 3), false},
        {"cut inside a field", record.substr(0, record.size() - 3), true},
        {"cut between fields", record.substr(0, boundary), true},
        {"length beyond the file", little_endian(0x7FFFFFFF) + serialized, true},
        {"not protobuf", little_endian(4) + "\xFF\xFF\xFF\xFF", true},
        {"a required field missing", little_endian(2) + std::string("\x12\x00", 2), true},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        write_bytes(file, c.bytes);
        // The log grows from case to case, so each one is judged by the difference.
        const int before = test::count_lines(log, "Error", "Could not parse input.");
        EXPECT_EQ(read_pipeline_file(file), nullptr);
        EXPECT_EQ(test::count_lines(log, "Error", "Could not parse input."), before + (c.logged ? 1 : 0));
    }
    EXPECT_EQ(read_pipeline_file(folder.path() / "none.kdp"), nullptr);
    EXPECT_EQ(read_pipeline_file(folder.path()), nullptr);
    EXPECT_EQ(read_pipeline_file(""), nullptr);
}

TEST_F(Pipeline_file_test, ALengthOfTwoToTheThirtyFirstOrMoreIsRefused)
{
    const auto file = folder.path() / "p.kdp";
    // One more than the 0x7FFFFFFF of the previous test, which still returns null. From here on
    // the caller gets an exception instead and has to expect both.
    for (std::uint32_t length : {0x80000000u, 0xFFFFFFFFu})
    {
        write_bytes(file, little_endian(length) + "abc");
        EXPECT_THROW(read_pipeline_file(file), Bad_cast_to);
    }
}

TEST_F(Pipeline_file_test, BytesAfterTheRecordAreIgnored)
{
    const std::string serialized = sample_pipeline().SerializePartialAsString();
    const auto file = folder.path() / "p.kdp";
    // The length limits what is parsed; without that limit the trailing text would be read as
    // further fields.
    write_bytes(file, little_endian(static_cast<std::uint32_t>(serialized.size())) + serialized + "trailing");

    const auto read = read_pipeline_file(file);
    ASSERT_NE(read, nullptr);
    EXPECT_TRUE(equal(*read, sample_pipeline()));
}

TEST(Pipeline_kind_test, KindsFollowTheVersion)
{
    v1::Pipeline pipeline;
    // An unset version counts as System_v1, just as 2 does.
    EXPECT_EQ(pipeline_kind(pipeline), Pipeline_kind::System_v1);
    pipeline.set_version(3);
    EXPECT_EQ(pipeline_kind(pipeline), Pipeline_kind::System_v2);
    pipeline.set_version(2);
    EXPECT_EQ(pipeline_kind(pipeline), Pipeline_kind::System_v1);

    EXPECT_EQ(make_pipeline(Pipeline_kind::System_v1)->version(), 2);
    EXPECT_EQ(make_pipeline(Pipeline_kind::System_v2)->version(), 3);
    // A value outside the two kinds still yields a pipeline, marked by version -1 and without a
    // body.
    const auto other = make_pipeline(static_cast<Pipeline_kind>(0));
    EXPECT_EQ(other->version(), -1);
    EXPECT_FALSE(other->has_recordingsettings());
}

TEST(Pipeline_kind_test, ResettingTheBodyCreatesItOrEmptiesItsLists)
{
    auto v1_pipeline = make_pipeline(Pipeline_kind::System_v1);
    // make_pipeline() leaves a System_v1 pipeline without a body, so this call creates it along
    // with its default name.
    EXPECT_EQ(reset_pipeline_body(*v1_pipeline).name(), "System V1 Pipeline");

    auto pipeline = sample_pipeline();
    auto& body = *pipeline.mutable_recordingsettings();
    body.set_name("Mine");
    body.set_namesuffix("_a");
    body.set_maximumpipelinetotalsize(10);
    body.add_pipelineinputpipes()->set_id(7);
    body.add_pipelineoutputpipes()->set_id(8);

    auto& reset = reset_pipeline_body(pipeline);
    // The body is emptied in place, so references to it stay valid.
    EXPECT_EQ(&reset, &body);
    EXPECT_EQ(reset.name(), "Mine");
    EXPECT_EQ(reset.namesuffix(), "_a");
    EXPECT_EQ(reset.maximumpipelinetotalsize(), 10u);
    // Sizes are never negative, so a sum of 0 means that each of the four lists is empty.
    EXPECT_EQ(reset.pipelineinputpipes_size() + reset.pipelinecomponents_size() +
                  reset.pipelineoutputpipes_size() + reset.pipelinecomponentconnections_size(),
              0);
    EXPECT_EQ(pipeline.title(), "Two clocks");
}

TEST(Pipeline_kind_test, ValidationRefusesWhatTheKindDoesNotAllow)
{
    auto empty_v2 = make_pipeline(Pipeline_kind::System_v2);
    reset_pipeline_body(*empty_v2);
    struct Case
    {
        const char* name;
        std::function<void(v1::Pipeline&)> change;
        Pipeline_kind kind;
        bool valid;
    };
    // System_v2 wants its name exact to the letter case and refuses grabbers, a name suffix and a
    // size limit. With body and version cleared, the pipeline counts as System_v1, so the same
    // content passes for that kind and fails for System_v2. Kind 5 is neither of the two, and
    // version 9 is accepted there.
    const Case cases[] = {
        {"empty V2 pipeline", [](v1::Pipeline&) {}, Pipeline_kind::System_v2, true},
        {"V2 with components", [](v1::Pipeline& p) { p = sample_pipeline(); }, Pipeline_kind::System_v2,
         true},
        {"V2 with a grabber",
         [](v1::Pipeline& p)
         {
             auto* g = p.add_grabbers();
             g->set_name("g");
             g->set_grabbertype("t");
         },
         Pipeline_kind::System_v2, false},
        {"V2 named with a lower-case p",
         [](v1::Pipeline& p) { p.mutable_recordingsettings()->set_name("System V2 pipeline"); },
         Pipeline_kind::System_v2, false},
        {"V2 with a name suffix", [](v1::Pipeline& p) { p.mutable_recordingsettings()->set_namesuffix("x"); },
         Pipeline_kind::System_v2, false},
        {"V2 with a size limit",
         [](v1::Pipeline& p) { p.mutable_recordingsettings()->set_maximumpipelinesinglefilesize(1); },
         Pipeline_kind::System_v2, false},
        {"V2 with version 2", [](v1::Pipeline& p) { p.set_version(2); }, Pipeline_kind::System_v2, false},
        {"V2 without body or version",
         [](v1::Pipeline& p)
         {
             p.clear_recordingsettings();
             p.clear_version();
         },
         Pipeline_kind::System_v2, false},
        {"incomplete component",
         [](v1::Pipeline& p) { p.mutable_recordingsettings()->add_pipelinecomponents()->set_id(1); },
         Pipeline_kind::System_v2, false},
        {"V1 without body", [](v1::Pipeline& p) { p = v1::Pipeline(); }, Pipeline_kind::System_v1, true},
        {"V1 with an input pipe",
         [](v1::Pipeline& p) { p.mutable_recordingsettings()->add_pipelineinputpipes()->set_id(1); },
         Pipeline_kind::System_v1, false},
        {"another kind, complete", [](v1::Pipeline& p) { p.set_version(9); }, static_cast<Pipeline_kind>(5),
         true},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        // Each case changes a fresh copy, so none depends on the one before.
        v1::Pipeline pipeline = *empty_v2;
        c.change(pipeline);
        if (c.valid)
            EXPECT_NO_THROW(validate_pipeline(pipeline, c.kind));
        else
            EXPECT_THROW(validate_pipeline(pipeline, c.kind), Invalid_pipeline);
    }
}

} // namespace
} // namespace keldo::pb::controlmessages
