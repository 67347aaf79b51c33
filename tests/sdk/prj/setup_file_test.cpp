// Set-up files: which files are read in which form, what bad JSON and
// damaged binary files give, and the JSON form against Debian's
// python3-protobuf reading and writing the same schema.
#include "keldo/prj/setup_file.h"
#include "keldo/prj/setup_reader.h"

#include "keldo/ext/jsn/protobuf_json.h"

#include "setup_samples.h"
#include "support/data/projection_model_text.h"
#include "support/file_text.h"
#include "support/peers/schema_peer.h"
#include "support/temporary_folder.h"

#include <google/protobuf/util/message_differencer.h>
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

namespace
{

namespace fs = std::filesystem;
namespace m = keldo::prj::model;
namespace pbp = keldo::pb::projection;
using google::protobuf::util::MessageDifferencer;
using keldo::prj::Setup_reader;
using keldo::test::file_text;
using keldo::test::projection_model_text;
using keldo::test::write_text;

// Each TEST_F gets its own fixture object, so every test starts with an empty folder and an
// unchanged sample. Whole models are compared through their text from projection_model_text, with
// sample_text_ as the expected one.
class Setup_file : public ::testing::Test
{
  protected:
    fs::path file(const std::string& name, const std::string& bytes)
    {
        const fs::path path = folder_.path() / name;
        write_text(path, bytes);
        return path;
    }

    // Turns a throw into its message, so that tests can compare texts. A read that succeeds gives
    // the marker "(no error)", which matches no expected message, so a missing refusal shows up as
    // a failed comparison.
    static std::string read_error(const fs::path& path)
    {
        try
        {
            Setup_reader::read(path.string());
        }
        catch (const std::exception& e)
        {
            return e.what();
        }
        return "(no error)";
    }

    keldo::test::Temporary_folder folder_;
    const pbp::Setup sample_ = keldo::test::six_camera_setup();
    // Built from sample_, so it has to stay declared after it: members are initialised in the
    // order of their declaration.
    const std::string sample_text_ = projection_model_text(keldo::test::setup_model(sample_));
};

TEST_F(Setup_file, the_extension_picks_the_form_with_case)
{
    const std::string json = keldo::prj::setup_to_json(sample_);
    const std::string kbs = keldo::prj::setup_to_kbs(sample_);
    // A path with a known extension that exists but is a folder, next to missing.json, which does
    // not exist at all.
    fs::create_directory(folder_.path() / "folder.kbs");
    struct Case
    {
        std::string name;
        const std::string* bytes; // null: nothing is written
        bool read;
    };
    // Only the last suffix counts, and only in lower case: a.b.json is read, x.json.txt is not.
    // The bare name .json is read too, although std::filesystem gives an empty extension() for
    // such a name, so a check built on that call alone would fail here.
    const std::vector<Case> cases = {
        {"x.json", &json, true},      {"a.b.json", &json, true},   {".json", &json, true},
        {"x.kbs", &kbs, true},        {"x.JSON", &json, false},    {"x.Json", &json, false},
        {"x.KBS", &kbs, false},       {"x.Kbs", &kbs, false},      {"x.", &json, false},
        {"x", &json, false},          {"x.json.txt", &json, false}, {"missing.json", nullptr, false},
        {"folder.kbs", nullptr, false},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        const fs::path path = c.bytes ? file(c.name, *c.bytes) : folder_.path() / c.name;
        const auto setup = Setup_reader::read(path.string());
        // The reader hands back a set-up even when it reads nothing, so callers get no null and no
        // exception for an unknown extension or a missing file.
        ASSERT_TRUE(setup);
        if (c.read)
            EXPECT_EQ(projection_model_text(*setup), sample_text_);
        else
        {
            // What an unread path gives: no scenes, no metadata and version 1.0.0. The bytes
            // behind x.JSON are good JSON, so an empty result shows that the name alone kept them
            // from being read.
            EXPECT_TRUE(setup->scenes.empty());
            EXPECT_FALSE(setup->metadata);
            EXPECT_EQ(setup->version, (m::Version{1, 0, 0}));
        }
    }
}

TEST_F(Setup_file, bad_json_is_refused_with_the_converter_text)
{
    struct Case
    {
        const char* what;
        std::string text;
        std::string error; // the whole text, or its beginning when it ends in "..."
    };
    // The two uid cases fail at different steps: "abc" has three characters and is stopped by the
    // size check, while "ab!=" has four, passes that check and is stopped by its characters.
    // Messages about a field start with the name of that field.
    const std::vector<Case> cases = {
        {"an array", "[1]", "Malformed JSON: not an object"},
        {"no JSON", "uid: 1", "Load failed: ..."},
        {"an empty file", "", "Load failed: ..."},
        {"a uid of three characters", R"({"uid": "abc"})", "Invalid base64 data size"},
        {"a uid outside the alphabet", R"({"uid": "ab!="})", "Invalid hex data: ab!="},
        {"scenes that are no array", R"({"scenes": {}})", "scenes: Not array"},
        {"an unknown enum name", R"({"intrinsics": [{"projection": "ROUND"}]})", "projection: Enum value not found"},
        {"an enum number without value", R"({"intrinsics": [{"projection": 6}]})",
         "projection: Enum value not found"},
        {"a text that is a number", R"({"cameras": [{"source": 5}]})", "source: Not a string"},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.what);
        const std::string error = read_error(file("bad.json", c.text));
        // "Load failed: ..." has 16 characters, so the first 13, "Load failed: " with its space,
        // are compared and the parser's own words after them are left open. The size test comes
        // first because size() - 3 would wrap around for a shorter text.
        if (c.error.size() > 3 && c.error.compare(c.error.size() - 3, 3, "...") == 0)
            EXPECT_EQ(error.substr(0, c.error.size() - 3), c.error.substr(0, c.error.size() - 3)) << error;
        else
            EXPECT_EQ(error, c.error);
    }
}

TEST_F(Setup_file, unknown_keys_are_skipped_at_any_depth)
{
    std::string json = keldo::prj::setup_to_json(sample_);
    // Position 1 is just behind the opening brace of the whole object. The uid inside is a number,
    // yet it must be passed over together with the unknown object that holds it.
    json.insert(1, R"("comment": {"uid": 1}, )");
    const auto camera = json.find(R"("cameras": [{)");
    // Needed before the sum below: npos + 13 wraps to 12 and would put the new key in a wrong
    // place without any error.
    ASSERT_NE(camera, std::string::npos);
    // The searched text is 13 characters long, so the key lands right behind the brace of the
    // first camera. The search depends on the writer putting one space after each colon.
    json.insert(camera + 13, R"("lens": "wide", )");
    const auto plane = json.find(R"("image_plane": {)", camera);
    ASSERT_NE(plane, std::string::npos);
    // Again the length of the searched text, 16. The value is an array with an object in it, so
    // skipping has to follow nested brackets and not just stop at the next comma.
    json.insert(plane + 16, R"("depth": [1, {"x": 2}], )");
    const auto setup = Setup_reader::read(file("extra.json", json).string());
    EXPECT_EQ(projection_model_text(*setup), sample_text_);
}

TEST_F(Setup_file, binary_files_give_what_parsed_and_keep_every_byte)
{
    // No bytes at all are a valid protobuf message with every field unset, so this is a good read,
    // unlike the empty JSON file, which is refused.
    const auto empty = Setup_reader::read(file("empty.kbs", "").string());
    EXPECT_TRUE(empty->scenes.empty());
    EXPECT_EQ(empty->version, (m::Version{1, 0, 0}));

    // The sample's uids hold 0d 0a 1a 00; its embedded images too.
    const auto whole = Setup_reader::read(file("whole.kbs", keldo::prj::setup_to_kbs(sample_)).string());
    EXPECT_EQ(projection_model_text(*whole), sample_text_);

    // A set-up whose last field is its last scene, cut inside that scene.
    pbp::Setup cut = sample_;
    // With the imageries left in, the end of the file would not lie in a scene, and the cut would
    // damage something else.
    cut.clear_imageries();
    const std::string bytes = keldo::prj::setup_to_kbs(cut);
    // The length written before the last scene now promises five bytes more than the file holds,
    // so parsing stops there. The reader still returns a model of what came before and does not
    // throw.
    const auto parsed = Setup_reader::read(file("cut.kbs", bytes.substr(0, bytes.size() - 5)).string());
    ASSERT_GE(parsed->scenes.size(), 1u) << "the first scene, and perhaps part of the second";
    const auto& all = *parsed->scenes.begin();
    EXPECT_EQ(std::string(all.uid.begin(), all.uid.end()), keldo::test::sample_uid('Z', 0));
    EXPECT_EQ(all.views.size(), 6u);
    EXPECT_TRUE(parsed->metadata);

    pbp::Setup read_back;
    // The lower call does report the damage, by returning false, but leaves the parsed part in the
    // message: all six cameras are there. A false result therefore does not mean an empty message.
    EXPECT_FALSE(keldo::prj::setup_from_kbs(bytes.substr(0, bytes.size() - 5), read_back));
    EXPECT_EQ(read_back.cameras_size(), 6);
}

TEST_F(Setup_file, json_and_binary_of_one_set_up_read_the_same)
{
    const auto from_json = Setup_reader::read(file("s.json", keldo::prj::setup_to_json(sample_)).string());
    const auto from_kbs = Setup_reader::read(file("s.kbs", keldo::prj::setup_to_kbs(sample_)).string());
    EXPECT_EQ(projection_model_text(*from_json, true), projection_model_text(*from_kbs, true));
}

TEST_F(Setup_file, euler_orders_are_read_by_either_name_and_written_as_numbers)
{
    pbp::Setup message;
    keldo::prj::setup_from_json(
        R"({"extrinsics": [{"orientation": {"euler": {"order": "XYZ", "yaw": 1, "pitch": 2, "roll": 3}}},
                            {"orientation": {"euler": {"order": "YPR", "yaw": 1, "pitch": 2, "roll": 3}}},
                            {"orientation": {"euler": {"order": 4, "yaw": 1, "pitch": 2, "roll": 3}}}]})",
        message);
    ASSERT_EQ(message.extrinsics_size(), 3);
    // XYZ stands for 0 and YPR for 5, and a plain number such as 4 is taken as it is.
    EXPECT_EQ(message.extrinsics(0).orientation().euler().order(), 0);
    EXPECT_EQ(message.extrinsics(1).orientation().euler().order(), 5);
    EXPECT_EQ(message.extrinsics(2).orientation().euler().order(), 4);
    const std::string json = keldo::prj::setup_to_json(message);
    // Zero is the default value of the field, and it is written all the same.
    EXPECT_NE(json.find(R"("order": 0)"), std::string::npos) << json;
    EXPECT_EQ(json.find("XYZ"), std::string::npos);
}

TEST_F(Setup_file, a_value_json_cannot_hold_is_refused_and_kept_in_binary)
{
    pbp::Setup message = sample_;
    // JSON has no number for NaN, so the writer throws instead of putting out a text that no
    // reader could take back.
    message.mutable_intrinsics(0)->mutable_fov()->set_value(std::numeric_limits<double>::quiet_NaN());
    EXPECT_THROW(keldo::prj::setup_to_json(message), keldo::ext::jsn::j2pb_error);
    pbp::Setup read_back;
    ASSERT_TRUE(keldo::prj::setup_from_kbs(keldo::prj::setup_to_kbs(message), read_back));
    // NaN is unequal to itself, so an equality check would fail even for a right value.
    EXPECT_TRUE(std::isnan(read_back.intrinsics(0).fov().value()));
}

// Google's JSON form writes a timestamp as a date text; ours as an object.
pbp::Setup without_date(pbp::Setup message)
{
    // Works on its own copy, so the caller's message keeps its date. mutable_metadata() creates
    // the metadata when there is none, so a message without it would come back with an empty one.
    message.mutable_metadata()->clear_date();
    return message;
}

TEST_F(Setup_file, python_protobuf_reads_our_json_and_we_read_its_json)
{
    keldo::test::Schema_peer peer(KELDO_TEST_PROTOC, KELDO_TEST_PROTO_ROOT, "keldo/pb/projection");
    if (!peer.python_ready())
        GTEST_SKIP() << "python3-protobuf is not usable";

    write_text(peer.folder() / "ours.json", keldo::prj::setup_to_json(sample_));
    write_text(peer.folder() / "ours.kbs", keldo::prj::setup_to_kbs(without_date(sample_)));
    // The script runs both directions: our JSON becomes python.kbs, which tests our writer, and
    // our binary becomes python.json, which tests our reader. It opens files by bare name, so it
    // has to run in the peer's folder. The two options keep the schema's field names and write
    // enums as numbers; without the first, names would come out in lowerCamelCase.
    ASSERT_EQ(peer.run_python(R"(import json
from google.protobuf import json_format
from keldo.pb.projection import Setup_pb2
tree = json.load(open('ours.json'))
del tree['metadata']['date']
parsed = json_format.ParseDict(tree, Setup_pb2.Setup())
open('python.kbs', 'wb').write(parsed.SerializeToString())
theirs = Setup_pb2.Setup()
theirs.ParseFromString(open('ours.kbs', 'rb').read())
open('python.json', 'w').write(json_format.MessageToJson(theirs, preserving_proto_field_name=True,
                                                         use_integers_for_enums=True))
)"),
              0)
        << peer.error();

    pbp::Setup parsed_by_python;
    ASSERT_TRUE(parsed_by_python.ParseFromString(file_text(peer.folder() / "python.kbs")));
    std::string difference;
    MessageDifferencer differencer;
    // Has to be set before Compare. The differencer keeps the pointer, so the string must outlive
    // it.
    differencer.ReportDifferencesToString(&difference);
    EXPECT_TRUE(differencer.Compare(without_date(sample_), parsed_by_python)) << difference;

    pbp::Setup read_by_us;
    // Python leaves out plain fields that hold their default value, so keys missing here have to
    // read as those defaults for the comparison to hold.
    keldo::prj::setup_from_json(file_text(peer.folder() / "python.json"), read_by_us);
    EXPECT_TRUE(differencer.Compare(without_date(sample_), read_by_us)) << difference;
    // The same file once more through the reader, which adds the choice by extension and the step
    // from message to model.
    const auto model = Setup_reader::read((peer.folder() / "python.json").string());
    EXPECT_EQ(projection_model_text(*model), projection_model_text(keldo::test::setup_model(without_date(sample_))));
}

} // namespace
