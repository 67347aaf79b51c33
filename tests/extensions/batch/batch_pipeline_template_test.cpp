// The pipeline template of a batch: its component map, its check, and its
// rewrite for one recording, read back from the .kdp bytes by protoc.
#include "batch_pipeline_template.h"

#include "keldo/pb/controlmessages/pipeline_file.h"

#include "support/command_output.h"
#include "support/component/pipeline_text.h"
#include "support/data/recording_files.h"
#include "support/temporary_folder.h"

#include <gtest/gtest.h>

namespace keldo::xtn::batch
{
namespace
{

namespace fs = std::filesystem;
using test::component;
using test::property;

// Pipelines are built from text with a few component types, then classified or rewritten. A
// component map, from type to component names, is made first and passed to both the check and the
// rewrite. The rewrite changes the pipeline in place; the result is written to a file, decoded by
// protoc and parsed again, so expectations are compared with what was stored, not with the object
// in memory.
const std::string events_type = "keldo::cmp::plg::control::system::System_events";
const std::string reader_type = "keldo::cmp::plg::diskio::file_reader::base_type_reader::Base_type_reader";
const std::string writer_type = "keldo::cmp::plg::diskio::file_writer::base_type_writer::Base_type_writer";
const std::string location_type = "keldo::cmp::plg::diskio::recording_location::Recording_location";

// Old values that no case expects after a rewrite, so any "*", "x" or "/old" left behind shows
// that a property was not touched.
const std::string reader_properties = property("recording_directory", "*") + property("filename_stem", "x") +
                                      property("recording_location_directory", "/old");
// Writers have no recording_directory. The location-only case gives the same two properties to the
// events and location components.
const std::string writer_properties =
    property("filename_stem", "x") + property("recording_location_directory", "/old");

// The pipeline as protoc decodes it from the pipeline file's record.
std::string decoded(const pb::controlmessages::v1::Pipeline& pipeline, const fs::path& folder)
{
    const fs::path file = folder / "rewritten.kdp";
    EXPECT_TRUE(pb::controlmessages::write_pipeline_file(pipeline, file));
    // The message starts after the first four bytes of the file. protoc decodes a bare message
    // from its standard input, so these bytes have to be cut off first.
    test::write_file(folder / "body.bin", test::read_file(file).substr(4));
    std::string text;
    for (const auto& line :
         test::command_output_lines(std::string(KELDO_TEST_PROTOC) + " -I " + KELDO_TEST_PROTO_ROOT +
                                    " --decode=keldo.pb.controlmessages.v1.Pipeline "
                                    "keldo/pb/controlmessages/v1/Pipeline.proto < " +
                                    (folder / "body.bin").string()))
        text += line + "\n";
    return text;
}

// The text of the single value of the named component's property in protoc's
// output, "" when absent, "<n values>" when not one.
std::string value_of(const pb::controlmessages::v1::Pipeline& pipeline, const std::string& name,
                     const std::string& key)
{
    // The first component that has both the name and the key decides; one with the right name but
    // without the key is passed over. Since an absent property gives "", an expected "" cannot
    // tell it from a property holding an empty text.
    for (const auto& c : pipeline.recordingsettings().pipelinecomponents())
        if (c.name() == name)
            for (const auto& p : c.properties())
                if (p.key() == key)
                    return p.values_size() == 1 ? p.values(0).stringvalue()
                                                : "<" + std::to_string(p.values_size()) + " values>";
    return "";
}

TEST(Batch_pipeline_template, component_map_and_check)
{
    struct Case
    {
        std::string body;
        bool batch;
    };
    // A batch pipeline needs system events, a reader, and either a writer or a recording location.
    // The false cases leave out one of these three at a time, and the last has no components at
    // all.
    const std::vector<Case> cases{
        {component(1, "e", events_type) + component(2, "r", reader_type) + component(3, "w", writer_type),
         true},
        {component(1, "e", events_type) + component(2, "r", reader_type) + component(3, "l", location_type),
         true},
        {component(2, "r", reader_type) + component(3, "w", writer_type), false},
        {component(1, "e", events_type) + component(3, "w", writer_type), false},
        {component(1, "e", events_type) + component(2, "r", reader_type), false},
        {"", false},
    };
    for (const auto& c : cases)
    {
        const auto pipeline = test::parse_pipeline(test::v2_pipeline(c.body));
        EXPECT_EQ(is_batch_pipeline(component_map(pipeline)), c.batch) << c.body;
    }
    EXPECT_TRUE(component_map(pb::controlmessages::v1::Pipeline()).empty());

    // Names are grouped by type, sorted and without duplicates: readers b, a, a give {"a", "b"}.
    // An unnamed component is still entered, under the empty name.
    const auto map = component_map(test::parse_pipeline(
        test::v2_pipeline(component(1, "b", reader_type) + component(2, "a", reader_type) +
                          component(3, "a", reader_type) + component(4, "", writer_type))));
    EXPECT_EQ(map, (Component_map{{reader_type, {"a", "b"}}, {writer_type, {""}}}));
}

TEST(Batch_pipeline_template, rewrite_for_one_recording)
{
    test::Temporary_folder folder;
    Batch_job job(single_source_type());
    job.destination = "/dst";
    // Output is directed to a folder named after the job's uuid below the destination, not to the
    // destination itself.
    const std::string workdir = "/dst/" + job.uuid;
    struct Expected
    {
        std::string name;
        std::string key;
        std::string value;
    };
    struct Case
    {
        std::string label;
        std::string body;
        // The path supplies three values: "src/rec1/cam.idx" gives the location "src", the
        // recording directory "rec1" and the filename stem "cam".
        fs::path index_file;
        // Lists just the values a case is about; other properties of the pipeline are not
        // compared.
        std::vector<Expected> expected;
    };
    // Beyond the plain case, these pin edge behaviour. The folder "2020.05" is cut at its dot to
    // "2020". Of two readers only "a", first in name order, is rewritten, and "b" keeps "*" and
    // "x". An unnamed events component that carries the writer's properties is rewritten too. A
    // property with two values stays as it is, and a property the component lacks is not added.
    const std::vector<Case> cases{
        {"reader and writer",
         component(1, "e", events_type) + component(2, "r", reader_type, reader_properties) +
             component(3, "w", writer_type, writer_properties),
         "src/rec1/cam.idx",
         {{"r", "recording_directory", "rec1"},
          {"r", "filename_stem", "cam"},
          {"r", "recording_location_directory", "src"},
          {"w", "filename_stem", "cam"},
          {"w", "recording_location_directory", workdir},
          {"e", "filename_stem", ""}}},
        {"a recording folder with a dot",
         component(1, "e", events_type) + component(2, "r", reader_type, reader_properties) +
             component(3, "w", writer_type, writer_properties),
         "/data/2020.05/cam.idx",
         {{"r", "recording_directory", "2020"}, {"r", "recording_location_directory", "/data"}}},
        {"two readers",
         component(1, "e", events_type) + component(2, "b", reader_type, reader_properties) +
             component(3, "a", reader_type, reader_properties) +
             component(4, "w", writer_type, writer_properties),
         "src/rec1/cam.idx",
         {{"a", "recording_directory", "rec1"},
          {"b", "recording_directory", "*"},
          {"b", "filename_stem", "x"}}},
        {"location only, unnamed components",
         component(1, "", events_type, writer_properties) +
             component(2, "r", reader_type, reader_properties) +
             component(3, "l", location_type, writer_properties),
         "src/rec1/cam.idx",
         {{"l", "recording_location_directory", workdir},
          {"", "recording_location_directory", workdir},
          {"", "filename_stem", "cam"}}},
        {"a property with two values",
         component(1, "e", events_type) +
             component(2, "r", reader_type,
                       "Properties { Key: \"recording_directory\" Values { StringValue: \"p\" } Values { "
                       "StringValue: \"q\" } }" +
                           property("filename_stem", "x")) +
             component(3, "w", writer_type),
         "src/rec1/cam.idx",
         {{"r", "recording_directory", "<2 values>"},
          {"r", "filename_stem", "cam"},
          {"r", "recording_location_directory", ""}}},
    };
    for (const auto& c : cases)
    {
        auto pipeline = test::parse_pipeline(test::v2_pipeline(c.body));
        // Built once, before the first rewrite, and used for both calls, so the second has to work
        // with a map taken from the unmodified pipeline.
        const auto map = component_map(pipeline);
        rewrite_for_recording(job, map, pipeline, c.index_file);
        // A second rewrite overwrites the first alike.
        rewrite_for_recording(job, map, pipeline, c.index_file);
        const std::string text = decoded(pipeline, folder.path());
        pb::controlmessages::v1::Pipeline read;
        // Fatal, since lookups in a message that failed to parse would only add misleading
        // failures. It ends the whole test, so later cases do not run.
        ASSERT_TRUE(google::protobuf::TextFormat::ParseFromString(text, &read)) << c.label << "\n" << text;
        for (const auto& e : c.expected)
            EXPECT_EQ(value_of(read, e.name, e.key), e.value) << c.label << ": " << e.name << " " << e.key;
    }
}

} // namespace
} // namespace keldo::xtn::batch
