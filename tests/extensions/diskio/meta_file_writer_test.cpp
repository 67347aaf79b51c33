/*
 * Checks the JSON file that describes recorded data: a fixed definitions part for the coordinate
 * types, then one entry per data file. A writer takes entries only between a successful open and
 * its end, and the closing braces are written by close or by the destructor, so the tests read a
 * file back only after one of these. The definitions are compared partly as text, because their
 * order matters, and the entries through a JSON parser. The last test puts other things at the
 * file's name and checks that the writer leaves them alone.
 */
#include "meta_file_writer.h"

#include "keldo/pb/container/v1/BaseType.pb.h"
#include "keldo/pb/container/v1/coordinates/Geographic.pb.h"

#include "support/data/recording_files.h"
#include "support/special_files.h"
#include "support/temporary_folder.h"

#include <gtest/gtest.h>

#include <jansson.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

namespace
{
namespace fs = std::filesystem;
namespace pbc = keldo::pb::container::v1;
using keldo::xtn::diskio::Meta_file_writer;

// Jansson counts references; giving up the one held here frees the tree with all values borrowed
// from it.
struct Json_deleter
{
    void operator()(json_t* value) const { json_decref(value); }
};
using Json = std::unique_ptr<json_t, Json_deleter>;

// Text that is not valid JSON yields an empty pointer, which callers have to test before they use
// the result.
Json parse(const std::string& text)
{
    json_error_t error;
    return Json(json_loads(text.c_str(), 0, &error));
}

// The member names of a definitions entry in the order the text holds them.
std::vector<std::string> names_in(const std::string& text, const std::string& type)
{
    std::vector<std::string> names;
    // The searched text is one quote, the type and three more characters, so size + 4 lands just
    // behind the opening brace. The type has to occur in the text.
    std::size_t at = text.find("\"" + type + "\":{") + type.size() + 4;
    for (;;)
    {
        const auto open = text.find('"', at);
        const auto close = text.find('"', open + 1);
        names.push_back(text.substr(open + 1, close - open - 1));
        // A member is a flat object, so the first closing brace ends it. A second brace right
        // behind it ends the whole definition; otherwise a comma follows, and entry_end + 2 is the
        // start of the next member. This suits message types, not enums, whose values are nested
        // one level deeper.
        const auto entry_end = text.find('}', close);
        if (text[entry_end + 1] == '}')
            return names;
        at = entry_end + 2;
    }
}

TEST(Meta_file_definitions, describe_the_coordinate_types_in_byte_order)
{
    const Meta_file_writer writer;
    const std::string& definitions = writer.definitions();
    const Json parsed = parse(definitions);
    ASSERT_TRUE(parsed);
    std::vector<std::string> types;
    const char* key;
    json_t* value;
    json_object_foreach(parsed.get(), key, value) types.push_back(key);
    EXPECT_EQ(types.size(), 8u);
    // Searching backwards from position 0 matches only at the very start. Attribute comes first
    // because attributes sorts before coordinates.
    EXPECT_EQ(definitions.rfind("{\"keldo.pb.container.v1.attributes.Attribute\":{", 0), 0u);
    // Of the three closing braces the first two end the values and the enum, and the third ends
    // the definitions, so this type has to be the last one.
    EXPECT_NE(definitions.find(
                  "\"keldo.pb.container.v1.coordinates.Time.TimeSource\":{\"type\" : \"enum\",\"values\" : "
                  "{\"UNKNOWN_TIMESOURCE\":0,\"Grabber\":1,\"Device\":2}}}"),
              std::string::npos);
    EXPECT_EQ(names_in(definitions, "keldo.pb.container.v1.coordinates.Geographic"),
              (std::vector<std::string>{"coordinate", "epsg", "heading", "nmea", "pitch", "roll", "time", "x",
                                        "y", "yaw", "z"}));
    EXPECT_NE(definitions.find(
                  "\"keldo.pb.container.v1.coordinates.Time\":{\"coordinate\":{\"type\" : "
                  "\"keldo.pb.container.v1.coordinates.Coordinate\",\"list\" : \"false\"},"
                  "\"cyclelength\":{\"type\" : \"uint64\",\"list\" : \"false\"},\"format\":{\"type\" : "
                  "\"keldo.pb.container.v1.coordinates.Time.TimeFormat\"},"),
              std::string::npos);
    // A second writer has to produce exactly the same text, so the order must not depend on the
    // instance.
    EXPECT_EQ(Meta_file_writer().definitions(), definitions);
}

TEST(Meta_file_writer, writes_one_entry_per_data_file_and_stays_json)
{
    keldo::test::Temporary_folder folder;
    const fs::path file = folder.path() / "meta.json";
    auto message = keldo::test::stamped_message("cam", 77);
    pbc::data::Data item;
    auto* geographic = item.add_coordinates();
    geographic->set_mytype(pbc::coordinates::Coordinate::Geographic);
    geographic->MutableExtension(pbc::coordinates::Geographic::coordinate)->set_x(1.5);
    {
        // The inner scope decides when the writer is destroyed; the file is read only behind it,
        // once the tail is there.
        Meta_file_writer writer;
        // Refused before the file is open and not kept for later: the count of three entries below
        // does not include it.
        EXPECT_EQ(writer.add_entry("early", item, *message), Meta_file_writer::not_open);
        ASSERT_EQ(writer.open(file), Meta_file_writer::ok);
        // The refused second open must not harm the first: the entries after it still go into the
        // same file.
        EXPECT_EQ(writer.open(file), Meta_file_writer::already_open);
        EXPECT_EQ(writer.add_entry("0001_cam", item, *message), Meta_file_writer::ok);
        // An id of any content keeps the file valid JSON.
        EXPECT_EQ(writer.add_entry("0002_\"quoted\"\\x", pbc::data::Data(), pbc::BaseType()),
                  Meta_file_writer::ok);
        // The name mixes a valid two-byte UTF-8 character, a byte that can never occur in UTF-8
        // and a control character that JSON allows only in escaped form.
        EXPECT_EQ(writer.add_entry("0003_caf\xc3\xa9_\xff\x01", pbc::data::Data(), pbc::BaseType()),
                  Meta_file_writer::ok);
        // Destroyed without close: the tail is still written.
    }
    const std::string text = keldo::test::read_file(file);
    const Json parsed = parse(text);
    ASSERT_TRUE(parsed) << text;
    json_t* entries = json_object_get(parsed.get(), "entries");
    ASSERT_TRUE(json_is_object(entries));
    EXPECT_EQ(json_object_size(entries), 3u);
    // Characters stay, bytes that are none become the replacement character.
    EXPECT_TRUE(json_is_array(json_object_get(entries, "0003_caf\xc3\xa9_\xef\xbf\xbd\x01")));
    json_t* first = json_object_get(entries, "0001_cam");
    ASSERT_TRUE(json_is_array(first));
    // One Geographic coordinate from the item and one from the stamped message. The entry checked
    // next was made from an empty item and an empty message, so its array exists but has no
    // elements.
    EXPECT_EQ(json_array_size(first), 2u);
    EXPECT_EQ(json_array_size(json_object_get(entries, "0002_\"quoted\"\\x")), 0u);
    EXPECT_EQ(text.rfind("{\"definitions\" : {", 0), 0u);
    // One brace closes the entries, the other the document.
    EXPECT_EQ(text.substr(text.size() - 3), "}}\n");

    Meta_file_writer writer;
    // Closing a writer that was never opened is allowed and counts as success.
    EXPECT_EQ(writer.close(), 0);
    // A missing parent folder is not created. After the failed open the writer stays unopened, as
    // the refused entry below shows.
    EXPECT_EQ(writer.open(folder.path() / "missing" / "meta.json"), Meta_file_writer::cannot_open);
    EXPECT_EQ(writer.add_entry("x", item, *message), Meta_file_writer::not_open);
}

// The meta file goes only into a regular file that the writer creates: a
// file, FIFO (its reader gets nothing), socket, device or folder at its name,
// also through a link, is passed over at once for a name of the writer's
// own and left as it was.
TEST(Meta_file_writer, opens_only_a_regular_file)
{
    std::vector<keldo::test::Target_kind> kinds(std::begin(keldo::test::all_target_kinds),
                                                std::end(keldo::test::all_target_kinds));
    kinds.insert(kinds.end(), std::begin(keldo::test::linked_target_kinds),
                 std::end(keldo::test::linked_target_kinds));
    for (const auto kind : kinds)
    {
        keldo::test::Temporary_folder folder;
        keldo::test::Prepared_target target(folder.path(), kind, "meta.json");
        SCOPED_TRACE(target.name());
        // A kind of target that cannot be prepared on this machine is skipped, not counted as a
        // failure.
        if (!target.available())
            continue;
        Meta_file_writer writer;
        keldo::util::rec::Name_choice names;
        EXPECT_EQ(writer.open(target.path(), "20270101T000000", names), Meta_file_writer::ok);
        // Writes the tail; without it the document could not be parsed below.
        writer.close();
        EXPECT_TRUE(target.untouched());
        // Only where nothing is in the way does the writer get the name it asked for. Otherwise
        // the given time text is put in front of the suffix: meta.json becomes
        // meta_20270101T000000.json.
        const bool free = kind == keldo::test::Target_kind::missing;
        const fs::path written = folder.path() / (free ? "meta.json" : "meta_20270101T000000.json");
        // symlink_status does not follow links, so a link to a regular file would not pass as one.
        EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(written)));
        Json document(json_load_file(written.c_str(), 0, nullptr));
        EXPECT_NE(document, nullptr);
        if (kind == keldo::test::Target_kind::regular || kind == keldo::test::Target_kind::link_to_regular)
        {
            EXPECT_EQ(keldo::test::read_file(target.path()), "old");
        }
    }
    keldo::test::Temporary_folder folder;
    fs::create_directory(folder.path() / "meta.json");
    Meta_file_writer writer;
    // The form of open without a time text also gets round the folder and succeeds under another
    // name.
    EXPECT_EQ(writer.open(folder.path() / "meta.json"), Meta_file_writer::ok);
    writer.close();
    EXPECT_TRUE(fs::is_directory(folder.path() / "meta.json"));
}

} // namespace
