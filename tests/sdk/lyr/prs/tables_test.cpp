// The tables of the presentation data path: pixel-format numbers, request
// scores and endpoint keys, and the resource key table.
#include "keldo/exception.h"
#include "keldo/lyr/presentation_request.h"
#include "keldo/lyr/prs/resource.h"
#include "keldo/pb/container/codec_name_tables.h"
#include "keldo/pb/container/pixel_format_table.h"

#include "support/data/json_tree.h"

#include <gtest/gtest.h>

#include <future>

namespace keldo::test
{
namespace
{

namespace pbc = keldo::pb::container;
using keldo::lyr::Sink_identity;

TEST(Pixel_format_table, numbers_and_names_of_the_display_table_beside_the_schema_table)
{
    // Rows are checked in both directions, so a number shared by two names would show up as a
    // wrong name on the way back.
    const std::vector<std::pair<std::string, int>> rows = {
        {"YUV420P", 0}, {"NONE", -1}, {"RGBA64BE", 291}, {"BAYER_GRBG16BE", 332}, {"XYZ12BE", 111}, {"0RGB", 295}};
    for (const auto& [name, number] : rows)
    {
        EXPECT_EQ(pbc::pixel_format_number(name), number) << name;
        EXPECT_EQ(pbc::pixel_format_name(number), name) << number;
    }
    EXPECT_EQ(pbc::pixel_format_table().size(), 141u);
    // A number without an entry gives an empty result, while an unknown name, tried further down,
    // throws.
    for (const int hardware : {15, 16, 36, 40, 51, 53, 60, 61, 81, 109, 112, 290})
        EXPECT_FALSE(pbc::pixel_format_name(hardware)) << hardware;
    // The schema's table still names the hardware formats.
    EXPECT_NO_THROW(pbc::pixel_format_name_table().name(15));
    EXPECT_NO_THROW(pbc::pixel_format_name_table().name(109));
    try
    {
        pbc::pixel_format_number("NOT_A_FORMAT");
        // Reached only if the lookup did not throw; without it the test would pass silently in
        // that case.
        ADD_FAILURE();
    }
    catch (const std::out_of_range& e)
    {
        EXPECT_STREQ(e.what(), "invalid map<K, T> key");
    }
    // One instance for every thread.
    auto other = std::async(std::launch::async, [] { return &pbc::pixel_format_table(); });
    EXPECT_EQ(other.get(), &pbc::pixel_format_table());

    // The table is one to one: "A" may not get a second number, nor 1 a second name. The exception
    // type tells which side clashed, and a refused insert leaves the size at 1.
    pbc::Pixel_format_table table;
    table.insert("A", 1);
    EXPECT_THROW(table.insert("A", 2), keldo::First_already_present);
    EXPECT_THROW(table.insert("B", 1), keldo::Second_already_present);
    EXPECT_EQ(table.size(), 1u);
}

TEST(Presentation_request, fields_scores_and_endpoint_keys)
{
    const keldo::lyr::Presentation_request request("keldo:/pipe?name=Front&sink=s1&grabber=g1");
    EXPECT_EQ(request.name, "Front");
    EXPECT_EQ(request.sink, "s1");
    EXPECT_EQ(request.grabber, "g1");
    EXPECT_FALSE(request.playback);
    EXPECT_EQ(request.streams, "");
    EXPECT_EQ(keldo::lyr::source_display_name(request), "Front");
    // An empty "streams=" reads the same as a missing one. Without a name the full request text
    // serves as the display name.
    const keldo::lyr::Presentation_request unnamed("keldo:/pipe?sink=s1&playback=true&streams=");
    EXPECT_EQ(keldo::lyr::source_display_name(unnamed), "keldo:/pipe?sink=s1&playback=true&streams=");
    ASSERT_TRUE(unnamed.playback);
    EXPECT_EQ(unnamed.playback->sink, "s1");
    EXPECT_EQ(unnamed.streams, "");
    // The pair passed in takes precedence over the query: playback uses "p", not "s1".
    const keldo::lyr::Presentation_request given("keldo:/pipe?sink=s1&playback=true",
                                                 keldo::lyr::Sink_identity_pair{"p", "q"});
    EXPECT_EQ(given.playback->sink, "p");
    EXPECT_THROW(keldo::lyr::Presentation_request("http:/pipe"), keldo::util::Validation_exception);
    EXPECT_FALSE(request.selection().identity(1));
    EXPECT_FALSE(request.selection().identity(2));

    struct Score
    {
        Sink_identity a;
        Sink_identity b;
        int score;
    };
    // An empty field on the left accepts anything, as in the first row, while a filled one that
    // differs gives -1 however well the rest fits: G against H in the fifth row. The score is no
    // plain count of filled fields, since two empty identities reach 2.
    const std::vector<Score> scores = {
        {{"S", "", ""}, {"S", "G", "T"}, 1},
        {{"S", "", ""}, {"other", "G", ""}, -1},
        {{"", "", ""}, {"", "", ""}, 2},
        {{"S", "G", "T"}, {"S", "G", "T"}, 3},
        {{"S", "G", "T"}, {"S", "H", "T"}, -1},
        {{"S", "G", ""}, {"S", "G", "T"}, 2},
    };
    for (const auto& s : scores)
        EXPECT_EQ(s.a.match(s.b), s.score) << s.a.sink << "/" << s.a.source_id << " vs " << s.b.sink;

    // The empty source_id leaves no key behind; only the sink and the streams appear.
    EXPECT_EQ(to_json(Sink_identity{"S", "", "2"}.endpoint_keys()),
              to_json(from_json(R"({"endpoint": {"name": "S"}, "data": {"streams": "2"}})")));
}

TEST(Resource_definitions, keys_texts_and_traces)
{
    namespace prs = keldo::lyr::prs;
    EXPECT_EQ(prs::resource_key(0), "resource.fqn");
    EXPECT_EQ(prs::resource_key(1), "resource.documents");
    EXPECT_EQ(prs::resource_key(2), "trace.entry");
    // Valid indices are 0 to 2, so 3 is the first one past the end.
    EXPECT_THROW(prs::resource_key(3), std::out_of_range);
    auto resource = std::make_shared<keldo::Reader_writer_safe<prs::Resource_tree>>();
    EXPECT_FALSE(prs::get_resource_text(*resource->read(), 2));
    EXPECT_FALSE(prs::is_resource_traced(resource));
    // An empty text still counts as a trace: what matters is that the entry exists, not what it
    // holds.
    prs::set_resource_trace(resource, "");
    EXPECT_TRUE(prs::is_resource_traced(resource));
    prs::set_resource_trace(resource, "second");
    // The second trace was added beside the first, not in its place. The lookup returns the first
    // entry, hence the empty text, while the count shows both.
    EXPECT_EQ(prs::get_resource_text(*resource->read(), 2), "");
    EXPECT_EQ(resource->read()->get_child("trace").count("entry"), 2u);
}

} // namespace
} // namespace keldo::test
