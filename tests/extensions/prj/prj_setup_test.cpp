// prj-setup through the service program: project scripts written by
// hugin-tools into JSON and binary set-ups (decoded by protoc), embedded
// images, the merges with and without stripped uids, the overwrite question,
// the errors and their exit code, and the options in the help.
#include "keldo/pb/projection/Setup.pb.h"
#include "keldo/prj/setup_file.h"

#include "support/command_output.h"
#include "support/file_text.h"
#include "support/service/controlled_service.h"
#include "support/service/service_process.h"
#include "support/temporary_folder.h"

#include <google/protobuf/text_format.h>
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <algorithm>
#include <cmath>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace keldo::test
{
namespace
{

namespace fs = std::filesystem;
namespace pbp = keldo::pb::projection;

// Runs the service executable as a child process in a temporary folder and judges it by its exit
// code, its two output streams and the files it leaves. The fixture first makes images and a
// script with ffmpeg and pto_gen; other inputs are built from protobuf text by from_text() and
// one_camera() and stored by write_setup(). run() returns after the process has been waited for,
// so read_setup() and the file checks look at finished results. jq and protoc read some outputs as
// well, as a check independent of the project's own readers. A process's exit status keeps eight
// bits, so -1 arrives as 255.
constexpr int failed = 255; // the exit code -1

struct Tool_run
{
    int code = 0;
    std::string out;
    std::string err;
};

// Wraps the text in single quotes for the shell. A quote inside closes the string, adds an escaped
// quote and opens it again, so it's becomes 'it'\''s'.
std::string quoted(const std::string& text)
{
    std::string q = "'";
    for (char c : text)
        q += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return q + "'";
}

// A text that does not parse is recorded as a failure and the test goes on. The function returns a
// value, so the ASSERT macros, which return nothing, could not be used here.
pbp::Setup from_text(const std::string& text)
{
    pbp::Setup message;
    EXPECT_TRUE(google::protobuf::TextFormat::ParseFromString(text, &message)) << text;
    return message;
}

// The set-up without what every reading makes anew: its own uid, the
// imageries' uids (a file's imagery uid only keys its references) and the
// order of a scene's views. Imageries are named by their images instead.
pbp::Setup comparable(pbp::Setup setup)
{
    setup.clear_uid();
    // Maps each imagery's old uid to its image. It must be filled before the cameras are changed,
    // as their references still hold the old uids.
    std::map<std::string, std::string> images;
    for (auto& imagery : *setup.mutable_imageries())
    {
        // The old uid has to be read as the key before the next statement overwrites it.
        images[imagery.uid()] = imagery.extern_().uri();
        imagery.set_uid(imagery.extern_().uri());
    }
    for (auto& camera : *setup.mutable_cameras())
        camera.set_imagery(images[camera.imagery()]);
    auto& imageries = *setup.mutable_imageries();
    // Sorts the pointers, so no message is copied. The uids compared here are already the image
    // names, which gives both set-ups the same order whatever uids they were read with.
    std::sort(imageries.pointer_begin(), imageries.pointer_end(),
              [](const pbp::Imagery* a, const pbp::Imagery* b) { return a->uid() < b->uid(); });
    for (auto& scene : *setup.mutable_scenes())
        std::sort(scene.mutable_views()->pointer_begin(), scene.mutable_views()->pointer_end(),
                  [](const std::string* a, const std::string* b) { return *a < *b; });
    return setup;
}

std::string uid_text(const std::string& uid)
{
    return std::string(uid.begin(), uid.end());
}

// One camera seen by one view in one scene; every uid names its element
// (16 characters), the lens's field of view is the given one.
std::string one_camera(const std::string& n, const std::string& lens, double fov, const std::string& image)
{
    // Each fixed prefix has 15 characters, so n must be a single character to give uids of 16. The
    // lens uid is passed whole, which lets two set-ups share a lens uid or differ in it.
    return "intrinsics { uid: '" + lens + "' fov { value: " + std::to_string(fov) + " ratio: 0.75 } } " +
           "extrinsics { uid: 'pose-uid-000000" + n + "' } " + "imageries { uid: 'image-uid-00000" + n +
           "' imagery_type: EXTERN extern { uri: '" + image + "' } } " + "cameras { uid: 'camera-uid-0000" +
           n + "' intrinsic: '" + lens + "' extrinsic: 'pose-uid-000000" + n + "' imagery: 'image-uid-00000" +
           n + "' } " + "views { uid: 'view-uid-000000" + n + "' intrinsic: '" + lens +
           "' extrinsic: 'pose-uid-000000" + n + "' camera: 'camera-uid-0000" + n + "' } " +
           "scenes { uid: 'scene-uid-00000" + n + "' views: 'view-uid-000000" + n + "' }";
}

// GoogleTest builds a new fixture for each test, so the tests do not meet each other's files. Runs
// within one test do share the folder, and an output left by one run brings up the overwrite
// question in the next.
class Prj_setup : public ::testing::Test
{
  protected:
    // Three frames and the script that pto_gen writes over them.
    void SetUp() override
    {
        // A command that fails here is a fatal failure, and GoogleTest then skips the test body.
        // It only leaves shell(), though, so the remaining commands of SetUp are still tried.
        for (const char* name : {"cam0.jpg", "cam1.jpg", "cam2.jpg"})
            shell("ffmpeg -loglevel error -y -f lavfi -i testsrc=size=64x48 -frames:v 1 " + quoted(name));
        shell("pto_gen -o a.pto cam0.jpg cam1.jpg cam2.jpg");
    }

    void shell(const std::string& command) const
    {
        // The cd makes the names in the command relative to the test's folder, and && keeps the
        // command from running elsewhere if the cd fails. Both streams are discarded, so the
        // command itself is the failure message.
        ASSERT_EQ(
            std::system(
                ("cd " + quoted(folder_.path().string()) + " && " + command + " >/dev/null 2>&1").c_str()),
            0)
            << command;
    }

    // The service with the arguments in the test's folder; standard input
    // holds the text, or nothing at all.
    Tool_run run(const std::vector<std::string>& arguments,
                 const std::optional<std::string>& input = std::nullopt) const
    {
        // /dev/null gives end of input at once, so an unexpected question is not left waiting for
        // a terminal.
        fs::path in = "/dev/null";
        if (input)
        {
            in = folder_.path() / "stdin.txt";
            write_text(in, *input);
        }
        // APPDATA points inside the test's folder, so the child does not get the value of the user
        // running the tests.
        Service_process program(built_program("keldo_system_service"), arguments, folder_.path(),
                                {{"APPDATA", (folder_.path() / "appdata").string()}}, true, in);
        Tool_run result;
        // The wait comes before the streams are read, because a process still running could write
        // more. The limit of 30 seconds keeps a hanging run from blocking the tests.
        result.code = program.wait_for_exit(std::chrono::seconds(30));
        result.out = program.output();
        result.err = program.errors();
        return result;
    }

    fs::path path(const std::string& name) const { return folder_.path() / name; }

    // The extension picks the reader: .kbs is binary, any other name is read as JSON. It must
    // match the choice in write_setup().
    pbp::Setup read_setup(const std::string& name) const
    {
        pbp::Setup message;
        const std::string bytes = file_text(path(name));
        if (fs::path(name).extension() == ".kbs")
            EXPECT_TRUE(keldo::prj::setup_from_kbs(bytes, message)) << name;
        else
            keldo::prj::setup_from_json(bytes, message);
        return message;
    }
    void write_setup(const std::string& name, const pbp::Setup& message) const
    {
        write_text(path(name), fs::path(name).extension() == ".kbs" ? keldo::prj::setup_to_kbs(message)
                                                                    : keldo::prj::setup_to_json(message));
    }

    // The whole standard output of a successful run, compared as one string, so the order of the
    // inputs counts. done({"A.kbs", "B.kbs"}, "A.json") gives two "Parsed" lines, A before B, then
    // the "Writing file" line for A.json and "All done.".
    static std::string done(const std::vector<std::string>& inputs, const std::string& output)
    {
        std::string text;
        for (const auto& input : inputs)
            text += "Parsed '" + input + "'.\n";
        return text + "Writing file '" + output + "'.\nAll done.\n";
    }

    // Relative names in the tests resolve here, through path() or because it is the child's
    // working directory. As a member it exists before SetUp() runs.
    Temporary_folder folder_;
};

TEST_F(Prj_setup, a_script_becomes_one_line_of_json_with_a_new_set_up_uid_on_every_run)
{
    // No a.json exists yet, so this run gets no question. The output takes the first input's name
    // with the extension replaced: a.pto becomes a.json.
    const Tool_run first = run({"--prj-setup", "a.pto"});
    EXPECT_EQ(first.code, 0) << first.err;
    EXPECT_EQ(first.out, done({"a.pto"}, "a.json"));
    EXPECT_EQ(first.err, "");
    const std::string text = file_text(path("a.json"));
    EXPECT_EQ(text.find('\n'), std::string::npos) << "one line, no line end";
    // jq reads the file without the project's JSON code, so a mistake shared by its writer and
    // reader would still show. The image names are sorted because their order in the file is not
    // part of the check. The two raw strings join into a single expected line.
    EXPECT_EQ(
        command_output_lines("jq -c '[.metadata.name, .metadata.description, .version, (.scenes | length), "
                             "(.views | length), (.cameras | length), ([.imageries[].extern.uri] | sort)]' " +
                             quoted(path("a.json").string())),
        std::vector<std::string>{
            R"(["Keldo Projection Setup","",{"major_version":1,"minor_version":0,"update_version":0},1,3,3,)"
            R"(["cam0.jpg","cam1.jpg","cam2.jpg"]])"});
    const pbp::Setup written = read_setup("a.json");
    EXPECT_EQ(written.uid().size(), 16u);
    EXPECT_EQ(written.metadata().date().seconds(), 0);
    for (const auto& camera : written.cameras())
        EXPECT_TRUE(camera.has_photometric()) << "a camera without one gets the default photometric";

    // The second run asks, is told "y", and gives the set-up another uid.
    const Tool_run second = run({"--prj-setup", "a.pto"}, "y\n");
    EXPECT_EQ(second.code, 0) << second.err;
    // The question stands before the "Parsed" line: it is asked before the inputs are reported as
    // read.
    EXPECT_EQ(second.out, "Output file exists, overwrite? [y/n]\n" + done({"a.pto"}, "a.json"));
    const pbp::Setup again = read_setup("a.json");
    EXPECT_NE(again.uid(), written.uid());
    EXPECT_EQ(again.metadata().name(), "Keldo Projection Setup");
}

TEST_F(Prj_setup, the_binary_form_is_the_same_set_up_as_protoc_decodes_it)
{
    ASSERT_EQ(run({"--prj-setup", "a.pto"}).code, 0);
    // With --prj-tokbs the output is a.kbs, a new name, so the existing a.json raises no question
    // and remains as the reference for the comparison below.
    const Tool_run binary = run({"--prj-tokbs", "--prj-setup", "a.json"});
    EXPECT_EQ(binary.code, 0) << binary.err;
    EXPECT_EQ(binary.out, done({"a.json"}, "a.kbs"));

    std::string decoded;
    // protoc decodes the bytes from the .proto file alone, without the project's binary reader.
    // The lines come without their ends, which are put back before the text is parsed.
    for (const auto& line :
         command_output_lines(std::string(KELDO_TEST_PROTOC) + " -I " + quoted(KELDO_TEST_PROTO_ROOT) +
                              " --decode keldo.pb.projection.Setup "
                              "keldo/pb/projection/Setup.proto < " +
                              quoted(path("a.kbs").string())))
        decoded += line + "\n";
    // The elements keep their uids (imageries apart); the set-up itself has a new one.
    const pbp::Setup binary_setup = from_text(decoded);
    EXPECT_EQ(binary_setup.metadata().name(), "Keldo Projection Setup");
    EXPECT_EQ(binary_setup.cameras_size(), 3);
    EXPECT_EQ(binary_setup.views_size(), 3);
    EXPECT_NE(binary_setup.uid(), read_setup("a.json").uid());
    // Both sides pass through comparable() and are compared as text, so a failure shows the
    // differing fields rather than just a false result.
    std::string expected, actual;
    google::protobuf::TextFormat::PrintToString(comparable(read_setup("a.json")), &expected);
    google::protobuf::TextFormat::PrintToString(comparable(binary_setup), &actual);
    EXPECT_EQ(actual, expected);
}

TEST_F(Prj_setup, embedding_stores_each_image_with_its_media_type)
{
    const Tool_run embedded = run({"--prj-setup", "a.pto", "--prj-embed"});
    EXPECT_EQ(embedded.code, 0) << embedded.err;
    const pbp::Setup written = read_setup("a.json");
    ASSERT_EQ(written.imageries_size(), 3);
    // A multiset, because the order of the imageries is not assumed and the three frames come from
    // the same ffmpeg command: a plain set would merge images with equal bytes and lose the count.
    std::multiset<std::string> images;
    for (const auto& imagery : written.imageries())
    {
        EXPECT_EQ(imagery.embedded().type(), "image/jpg");
        images.insert(imagery.embedded().data());
    }
    EXPECT_EQ(images, (std::multiset<std::string>{file_text(path("cam0.jpg")), file_text(path("cam1.jpg")),
                                                  file_text(path("cam2.jpg"))}));
}

TEST_F(Prj_setup, merges_read_adjacent_repeats_once_and_collapse_by_uid_or_stripped_by_content)
{
    // A and B share their lens's uid with other contents; C's lens has B's
    // contents under a uid of its own.
    write_setup("A.kbs", from_text(one_camera("1", "lens-uid-0000001", 90, "a.jpg")));
    write_setup("B.kbs", from_text(one_camera("2", "lens-uid-0000001", 60, "b.jpg")));
    write_setup("C.kbs", from_text(one_camera("3", "lens-uid-0000003", 60, "c.jpg")));

    // For a shared uid the first input read wins: A, B, A keeps A's lens of 90 degrees, while B, A
    // keeps B's of 60. The second A in A, A is not parsed, but in A, B, A it is parsed again and
    // adds nothing. With --prj-strip contents decide: B and C, both 60, end with one lens, and A
    // and B with two.
    struct Case
    {
        std::vector<std::string> arguments;
        std::vector<std::string> parsed;
        int scenes, views, intrinsics;
        // The lenses' fields of view, and whether the written uids are the inputs' own.
        std::multiset<double> fovs;
        bool own_uids;
    } cases[] = {
        {{"A.kbs", "A.kbs"}, {"A.kbs"}, 1, 1, 1, {90}, true},
        {{"A.kbs", "B.kbs", "A.kbs"}, {"A.kbs", "B.kbs", "A.kbs"}, 2, 2, 1, {90}, true},
        {{"B.kbs", "A.kbs"}, {"B.kbs", "A.kbs"}, 2, 2, 1, {60}, true},
        {{"B.kbs", "C.kbs"}, {"B.kbs", "C.kbs"}, 2, 2, 2, {60, 60}, true},
        {{"B.kbs", "C.kbs", "--prj-strip"}, {"B.kbs", "C.kbs"}, 2, 2, 1, {60}, false},
        {{"A.kbs", "B.kbs", "A.kbs", "--prj-strip"}, {"A.kbs", "B.kbs", "A.kbs"}, 2, 2, 2, {60, 90}, false},
    };
    for (const auto& c : cases)
    {
        std::vector<std::string> arguments{"--prj-setup"};
        arguments.insert(arguments.end(), c.arguments.begin(), c.arguments.end());
        const std::string name = testing::PrintToString(arguments);
        // Named after the first input, as the service does it: A.kbs gives A.json.
        const std::string output = fs::path(c.parsed.front()).replace_extension(".json").string();
        // Several cases write the same output. A file left by an earlier case would raise the
        // overwrite question, which run() without input answers as no, and the old result would
        // then be examined.
        fs::remove(path(output));
        const Tool_run merged = run(arguments);
        ASSERT_EQ(merged.code, 0) << name << merged.err;
        EXPECT_EQ(merged.out, done(c.parsed, output)) << name;

        const pbp::Setup written = read_setup(output);
        EXPECT_EQ(written.scenes_size(), c.scenes) << name;
        EXPECT_EQ(written.views_size(), c.views) << name;
        // one_camera() makes one camera for each view, so the expected number of views serves for
        // the cameras too.
        EXPECT_EQ(written.cameras_size(), c.views) << name;
        ASSERT_EQ(written.intrinsics_size(), c.intrinsics) << name;
        // A multiset keeps equal values apart: B and C without stripping must give 60 twice.
        std::multiset<double> fovs;
        std::set<std::string> lenses;
        for (const auto& intrinsic : written.intrinsics())
        {
            fovs.insert(std::round(intrinsic.fov().value())); // degrees through radians and back
            lenses.insert(intrinsic.uid());
            // The inputs' lens uids begin with "lens-uid-". Once stripped, the written uids are
            // new and no longer carry that prefix.
            const bool own = uid_text(intrinsic.uid()).rfind("lens-uid-", 0) == 0;
            EXPECT_EQ(own, c.own_uids) << name;
        }
        EXPECT_EQ(fovs, c.fovs) << name;
        // Every view and camera refers to a written lens.
        for (const auto& view : written.views())
            EXPECT_EQ(lenses.count(view.intrinsic()), 1u) << name;
        for (const auto& camera : written.cameras())
            EXPECT_EQ(lenses.count(camera.intrinsic()), 1u) << name;
        for (const auto& scene : written.scenes())
            EXPECT_EQ(uid_text(scene.uid()).rfind("scene-uid-", 0) == 0, c.own_uids) << name;
    }
}

TEST_F(Prj_setup, inputs_of_the_configuration_file_follow_those_of_the_command_line_each_once)
{
    // The file's letter becomes the digit for its uids: 'A' gives '1', 'B' gives '2' and 'C' gives
    // '3'. The scenes thus differ and all three survive the merge, although the lens uid is
    // shared.
    for (const char* name : {"A.kbs", "B.kbs", "C.kbs"})
        write_setup(name,
                    from_text(one_camera(std::string(1, name[0] - 'A' + '1'), "lens-uid-0000001", 90, name)));
    // The service picks up config.ini from its working directory. C.kbs must come last and be
    // parsed once, and the output is still named after A.kbs, the first input of the command line.
    write_text(path("config.ini"), "prj-setup=C.kbs\n");
    const Tool_run merged = run({"--prj-setup", "A.kbs", "--prj-setup", "B.kbs"});
    EXPECT_EQ(merged.code, 0) << merged.err;
    EXPECT_EQ(merged.out, done({"A.kbs", "B.kbs", "C.kbs"}, "A.json"));
    EXPECT_EQ(read_setup("A.json").scenes_size(), 3);
}

TEST_F(Prj_setup, the_overwrite_question_takes_one_answer_and_no_input_as_no)
{
    // Leading blanks and line ends are skipped before the answer is taken. A lower-case n or the
    // end of the input keeps the file; the capital N counts as consent, just like y.
    struct Case
    {
        const char* name;
        std::optional<std::string> input;
        bool replaced;
    } cases[] = {
        {"n", std::string("n\n"), false},
        {"no input at all", std::nullopt, false},
        {"blanks then n", std::string("  \n n"), false},
        {"N goes on", std::string("N\n"), true},
        {"y", std::string("y"), true},
    };
    for (const auto& c : cases)
    {
        // Content and permissions are set again for every case, since an earlier one may have
        // replaced the file.
        write_text(path("a.json"), "old");
        ::chmod(path("a.json").c_str(), 0640);
        const Tool_run answered = run({"--prj-setup", "a.pto"}, c.input);
        EXPECT_EQ(answered.code, 0) << c.name << answered.err;
        const std::string question = "Output file exists, overwrite? [y/n]\n";
        // A refusal ends the output right after the question, and the exit code is still 0:
        // declining is not an error.
        EXPECT_EQ(answered.out, c.replaced ? question + done({"a.pto"}, "a.json") : question) << c.name;
        EXPECT_EQ(file_text(path("a.json")) != "old", c.replaced) << c.name;
        EXPECT_EQ(fs::status(path("a.json")).permissions(),
                  fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read)
            << c.name << ": a replaced set-up keeps its permissions";
    }
    // A new set-up is its owner's alone.
    ASSERT_EQ(run({"--prj-setup", "a.pto", "--prj-tokbs"}).code, 0);
    // a.kbs did not exist before, so there were no earlier permissions to keep.
    EXPECT_EQ(fs::status(path("a.kbs")).permissions(), fs::perms::owner_read | fs::perms::owner_write);
}

TEST_F(Prj_setup, errors_go_to_the_error_stream_with_exit_code_minus_one_and_write_nothing)
{
    write_text(path("bad.pto"), "p w10 h10\ni w10 h10");
    write_text(path("cut.json"), "{\"uid\": ");
    write_text(path("list.json"), "[1]");
    write_text(path("number.json"), "{\"scenes\": 5}");
    write_setup("viewless.kbs",
                from_text("views { uid: 'view-uid-0000001' } scenes { uid: 'scene-uid-000001' views: "
                          "'view-uid-0000001' }"));
    // A complete set-up in which just the camera's imagery reference is broken, so the refusal can
    // come from nothing else.
    pbp::Setup imageless = from_text(one_camera("1", "lens-uid-0000001", 90, "a.jpg"));
    imageless.mutable_cameras(0)->set_imagery("no-such-image-01");
    write_setup("imageless.kbs", imageless);
    write_text(path("empty.pto"), "");
    // A valid set-up that names a.jpg, an image the fixture does not create. Without that file it
    // can be loaded, but not embedded.
    write_text(path("ok.json"),
               keldo::prj::setup_to_json(from_text(one_camera("1", "lens-uid-0000001", 90, "a.jpg"))));

    // The JSON inputs are run with --prj-tokbs because their default output would be the input
    // file itself, which exists and would raise the overwrite question. An empty error asks just
    // for some message, and an empty out or not_written skips its check.
    struct Case
    {
        std::vector<std::string> arguments;
        // Uids appear in messages as hexadecimal in groups of 8, 4, 4, 4 and 12 digits: "view" is
        // 76696577 and "-u" is 2d75, so view-uid-0000001 begins 76696577-2d75.
        std::string error;       // the start of the error stream
        std::string out;         // standard output
        std::string not_written; // the output that must not appear
    } cases[] = {
        {{"--prj-setup"}, "prj-setup: no input files.\n", "", ""},
        {{"--prj-setup", "bad.pto"}, "pto parsing error.\n", "", "bad.json"},
        {{"--prj-setup", "cut.json", "--prj-tokbs"}, "Load failed: ", "", "cut.kbs"},
        {{"--prj-setup", "list.json", "--prj-tokbs"}, "Malformed JSON: not an object\n", "", "list.kbs"},
        {{"--prj-setup", "number.json", "--prj-tokbs"}, "", "", "number.kbs"},
        {{"--prj-setup", "ok.json", "--prj-embed", "--prj-tokbs"}, "pto parsing error.\n", "", "ok.kbs"},
        {{"--prj-setup", "viewless.kbs"},
         "viewless.kbs: the view 76696577-2d75-6964-2d30-303030303031 has no intrinsic.\n",
         "",
         "viewless.json"},
        {{"--prj-setup", "imageless.kbs"},
         "imageless.kbs: the camera 63616d65-7261-2d75-6964-2d3030303031 has no imagery.\n",
         "",
         "imageless.json"},
        {{"--prj-setup", "empty.pto"}, "", "Parsed 'empty.pto'.\nWriting file 'empty.json'.\n", "empty.json"},
    };
    for (const auto& c : cases)
    {
        const std::string name = testing::PrintToString(c.arguments);
        const Tool_run refused = run(c.arguments);
        EXPECT_EQ(refused.code, failed) << name << refused.out << refused.err;
        // Needed beside the prefix check, since an empty expected prefix matches any text, even an
        // empty one.
        EXPECT_FALSE(refused.err.empty()) << name;
        EXPECT_EQ(refused.err.rfind(c.error, 0), 0u) << name << refused.err;
        EXPECT_EQ(refused.out.find("All done."), std::string::npos) << name;
        if (!c.out.empty())
        {
            EXPECT_EQ(refused.out, c.out) << name;
        }
        // An empty name must be skipped: path("") is the test's folder itself, which exists.
        if (!c.not_written.empty())
        {
            EXPECT_FALSE(fs::exists(path(c.not_written))) << name;
        }
    }
    // The empty script's NaN aspect ratio has no JSON form; the binary form keeps it.
    const Tool_run empty = run({"--prj-setup", "empty.pto"});
    EXPECT_NE(empty.err.find("Fail to convert to json"), std::string::npos) << empty.err;
    const Tool_run binary = run({"--prj-setup", "empty.pto", "--prj-tokbs"});
    EXPECT_EQ(binary.code, 0) << binary.err;
    EXPECT_EQ(read_setup("empty.kbs").scenes_size(), 1);
}

TEST_F(Prj_setup, an_output_that_cannot_be_written_fails_and_leaves_no_half_file)
{
    // A directory in the output's place counts as an existing file, so the question is asked, but
    // it cannot be replaced by a file. The failure therefore comes at the very end, after the
    // "Writing file" line.
    fs::create_directory(path("a.json"));
    const Tool_run blocked = run({"--prj-setup", "a.pto"}, "y\n");
    EXPECT_EQ(blocked.code, failed) << blocked.out;
    EXPECT_EQ(blocked.out, "Output file exists, overwrite? [y/n]\nParsed 'a.pto'.\nWriting file 'a.json'.\n");
    EXPECT_EQ(blocked.err.rfind("a.json: cannot ", 0), 0u) << blocked.err;
    EXPECT_TRUE(fs::is_directory(path("a.json")));
    // No entry may begin with ".a.json.", the prefix of a temporary file for this output. The
    // a.json directory has no leading dot and does not match.
    for (const auto& entry : fs::directory_iterator(folder_.path()))
        EXPECT_NE(entry.path().filename().string().rfind(".a.json.", 0), 0u) << "a temporary file left";
}

TEST_F(Prj_setup, inputs_that_are_no_set_up_are_parsed_as_nothing)
{
    // The contents are not valid JSON, so reading the file would end in an error as cut.json does
    // above. Success shows that the extension is compared with its case. A missing file and an
    // unknown extension are likewise reported as parsed and add nothing.
    write_text(path("upper.JSON"), "not read");
    write_text(path("notes.txt"), "not read");
    const Tool_run skipped = run({"--prj-setup", "upper.JSON", "missing.json", "notes.txt", "--prj-tokbs"});
    EXPECT_EQ(skipped.code, 0) << skipped.err;
    EXPECT_EQ(skipped.out, done({"upper.JSON", "missing.json", "notes.txt"}, "upper.kbs"));
    const pbp::Setup written = read_setup("upper.kbs");
    EXPECT_EQ(written.scenes_size(), 0);
    EXPECT_EQ(written.metadata().name(), "Keldo Projection Setup");

    // A JSON key that names no field is skipped.
    write_text(path("extra.json"),
               "{\"no_such_field\": 1, \"scenes\": [{\"uid\": \"c2NlbmUtdWlkLTAwMDAwMQ==\"}]}");
    // The one scene in the result shows that reading goes on after the unknown key.
    const Tool_run extra = run({"--prj-setup", "extra.json", "--prj-tokbs"});
    EXPECT_EQ(extra.code, 0) << extra.err;
    EXPECT_EQ(read_setup("extra.kbs").scenes_size(), 1);
}

TEST_F(Prj_setup, switches_alone_leave_the_service_to_start_as_usual)
{
    // Without --prj-setup the switches start no conversion, so the process runs as a service until
    // SIGTERM and then ends with 0. Given without a file, --prj-setup is an error instead.
    Controlled_service controlled(folder_.path());
    const auto service = controlled.start({"--prj-tokbs", "--prj-strip", "--prj-embed"});
    service->send(SIGTERM);
    EXPECT_EQ(service->wait_for_exit(), 0) << service->output();
    EXPECT_FALSE(fs::exists(path("a.json")));
    EXPECT_FALSE(fs::exists(path("a.kbs")));
}

TEST_F(Prj_setup, the_help_lists_the_options)
{
    std::string help;
    for (const auto& line :
         command_output_lines(quoted(built_program("keldo_system_service").string()) + " --help 2>&1"))
        help += line + "\n";
    // Each text is looked for on its own, so column widths do not matter, but a description
    // wrapped over two lines would not be found. The space after a switch's name makes sure the
    // name ends there.
    for (const char* text : {"Projection extension:", "--prj-setup arg", "Convert to keldo setup (.json)",
                             "--prj-tokbs ", "Convert to binary (.kbs)", "--prj-strip ",
                             "Strip the uids of the components", "--prj-embed ", "Embed the images"})
        EXPECT_NE(help.find(text), std::string::npos) << text << "\n" << help;
}

} // namespace
} // namespace keldo::test
