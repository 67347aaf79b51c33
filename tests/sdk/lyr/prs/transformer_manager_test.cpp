// The transformer manager over the build's transformer extensions, loaded
// through the real extension manager: publication, find with its cache,
// refused configurations, tracing and unregistering with its cascade.
#include "keldo/lyr/prs/transformer_manager.h"
#include "keldo/pb/container/v1/BaseType.pb.h"
#include "keldo/pb/container/v1/coordinates/Geographic.pb.h"
#include "keldo/tsf/data_description.h"

#include "support/captured_log.h"
#include "support/component/transformer_harness.h"
#include "support/data/json_tree.h"
#include "support/data/nmea_sentences.h"

#include <gtest/gtest.h>

#include <boost/lexical_cast.hpp>
#include <boost/property_tree/exceptions.hpp>

#include <limits>
#include <regex>

namespace keldo::test
{
namespace
{

namespace pbc = keldo::pb::container::v1;
namespace pbd = keldo::pb::container::v1::data;
namespace prs = keldo::lyr::prs;
using boost::property_tree::ptree;

const std::string none_name = "keldo::xtn::tsf::none::none_transformer";
const std::string rgba_name = "keldo::xtn::tsf::rgba::rgba_transformer";
const std::string select_name = "keldo::xtn::tsf::select_data::select_data_transformer";
const std::string nmea_name = "keldo::xtn::tsf::nmea::nmea_transformer";

// Reduces logs to their headers, so that one comparison checks both their number and their order.
std::vector<std::string> headers(const std::vector<prs::msg::PrsLog>& logs)
{
    std::vector<std::string> result;
    for (const auto& log : logs)
        result.push_back(log.header);
    return result;
}

// Joins each removed id with the id that caused the removal. A cascade then reads as a list of
// steps, in which a wrong order or a wrong cause shows up as a difference.
std::vector<std::string> ids(const std::vector<prs::msg::Unregister>& unregisters)
{
    std::vector<std::string> result;
    for (const auto& unregister : unregisters)
        result.push_back(unregister.id + " by " + unregister.by);
    return result;
}

// The pair of descriptions most tests share. The adapter key is computed from both trees, so any
// change to either one leads to another adapter.
const ptree none_in = from_json(R"({"transport":"0","sourceid":"cam1"})");
const ptree none_out = from_json(R"({"transport":"0"})");

TEST(Transformer_manager, loads_the_extensions_and_publishes_one_document_per_registration)
{
    Transformer_harness harness({{"tsf_none", R"({"enabled": true, "priority": "5"})", "a_none"},
                                 {"tsf_rgba", R"({"enabled": true})", "b_rgba"},
                                 {"tsf_select_data", R"({"enabled": true})", "c_select_data"},
                                 {"tsf_nmea", R"({"enabled": true})", "d_nmea"}});
    harness.manager().publish();

    const auto documents = harness.sender().documents();
    ASSERT_EQ(documents.size(), 4u);
    const auto& registrations = harness.manager().registrations();
    // The form of a random UUID: the third group starts with the version digit 4, the fourth with
    // one of 8, 9, a or b for the variant.
    const std::regex uuid("[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}");
    for (std::size_t i = 0; i < documents.size(); ++i)
    {
        // Documents and registrations are matched by index, so this loop also requires that
        // publishing follows the order of registration.
        const auto tree = documents[i]->read();
        EXPECT_TRUE(std::regex_match(tree->get<std::string>("ids.id"), uuid));
        EXPECT_EQ(tree->get<std::string>("ids.name"), registrations[i].name);
        EXPECT_EQ(tree->get<std::string>("weight"), std::to_string(registrations[i].priority));
        // The key goes in front of each element's text. Array elements of a property tree have
        // empty keys, so the texts match the plain descriptions only if "in" was written as an
        // array.
        std::vector<std::string> in;
        for (const auto& [key, element] : tree->get_child("in"))
            in.push_back(key + to_json(element));
        std::vector<std::string> expected_in;
        for (const auto& description : registrations[i].input_descriptions)
            expected_in.push_back(to_json(description));
        EXPECT_EQ(in, expected_in) << registrations[i].name;
        EXPECT_EQ(tree->get_child("out").size(), registrations[i].output_descriptions.size());
        // Compares pointers: the manager keeps the very document it sent, not a copy of it.
        EXPECT_EQ(harness.manager().registration_documents().at(registrations[i].name), documents[i]);
    }
    EXPECT_EQ(documents[0]->read()->get<std::string>("ids.name"), none_name);
    EXPECT_EQ(documents[0]->read()->get<std::string>("weight"), "5");
    EXPECT_EQ(documents[1]->read()->get<std::string>("ids.name"), rgba_name);
    // The rgba extension was given no priority, so this is the default weight.
    EXPECT_EQ(documents[1]->read()->get<std::string>("weight"), "999");
    EXPECT_EQ(documents[1]->read()->get_child("out").size(), 10u);
    EXPECT_EQ(documents[2]->read()->get<std::string>("ids.name"), select_name);
    EXPECT_EQ(documents[3]->read()->get<std::string>("ids.name"), nmea_name);
}

TEST(Transformer_manager, one_adapter_per_pair_of_descriptions)
{
    Transformer_harness harness({{"tsf_none"}});
    const auto first = harness.find(none_name, none_in, none_out);
    ASSERT_TRUE(first);
    EXPECT_EQ(harness.find(none_name, none_in, none_out), first);
    const auto other = harness.find(none_name, none_in, from_json(R"({"transport":"0","x":"1"})"));
    ASSERT_TRUE(other);
    EXPECT_NE(other, first);
    // Three calls to find have succeeded by now, but the repeated pair was served from the cache,
    // so only two adapters were passed to the sender.
    EXPECT_EQ(harness.sender().runnables(),
              (std::vector<std::shared_ptr<prs::Managed_transformer_adapter>>{first, other}));
    // The id is the key written in decimal. on_unregister turns that text back into a number to
    // look the adapter up, so the two forms must stay in step.
    EXPECT_EQ(first->id(), std::to_string(prs::Transformer_manager::adapter_key(none_in, none_out)));
    // The none transformer reports its input description as its output, so the "sourceid" missing
    // from the requested output is still there.
    EXPECT_EQ(to_json(first->transformer().output_description()), to_json(none_in));
    EXPECT_TRUE(harness.sender().logs().empty());

    // A chain document's further elements and its id do not matter.
    auto document = Transformer_harness::chain_document(none_name, none_in, none_out);
    // Appends a second output after the one asked for. The lookup below must still reach the
    // cached adapter, so the key may depend only on the first element.
    document->write()->get_child("out").push_back({"", from_json(R"({"transport":"7"})")});
    EXPECT_EQ(harness.manager().find(document), first);
}

TEST(Transformer_manager, unknown_names_missing_names_and_missing_descriptions)
{
    Transformer_harness harness({{"tsf_none"}});
    Captured_log log;
    // An unknown name is no failure to report: the caller gets null, and neither a log nor an
    // adapter is sent.
    EXPECT_EQ(harness.find("keldo::xtn::tsf::other", none_in, none_out), nullptr);
    EXPECT_TRUE(harness.sender().logs().empty());
    EXPECT_TRUE(harness.sender().runnables().empty());

    auto nameless = prs::new_document();
    // Written out as try and catch because the text of the exception is checked too, not only its
    // type.
    try
    {
        harness.manager().find(nameless);
        FAIL() << "a chain document without a name";
    }
    catch (const boost::property_tree::ptree_bad_path& e)
    {
        EXPECT_STREQ(e.what(), "No such node (ids.name)");
    }
    EXPECT_TRUE(harness.sender().runnables().empty());

    // A name is enough for a find. Missing "in" and "out" count as empty trees, and the key is
    // that of two empty trees.
    auto bare = prs::new_document();
    bare->write()->put("ids.name", none_name);
    const auto adapter = harness.manager().find(bare);
    ASSERT_TRUE(adapter);
    auto& transformer = std::dynamic_pointer_cast<Plain_transformer_adapter>(adapter)->transformer();
    EXPECT_TRUE(transformer.configured());
    EXPECT_TRUE(transformer.input_description().empty());
    EXPECT_EQ(adapter->id(), std::to_string(prs::Transformer_manager::adapter_key(ptree(), ptree())));
}

TEST(Transformer_manager, a_refused_configuration_is_reported_and_tried_again)
{
    Transformer_harness harness({{"tsf_rgba"}});
    const auto in = from_json(R"({"transport":"1","data":[{"media":"2","codec":"14","pixel":"15"}]})");
    const auto out = from_json(R"({"transport":"2","data":[{"pixel":"28"}]})");
    EXPECT_EQ(harness.find(rgba_name, in, out), nullptr);
    // The repeated call must produce a second log. If the refusal were cached, or a half-made
    // adapter kept, the count below would be one.
    EXPECT_EQ(harness.find(rgba_name, in, out), nullptr);
    const auto logs = harness.sender().logs();
    ASSERT_EQ(logs.size(), 2u);
    for (const auto& log : logs)
    {
        EXPECT_EQ(log.from, "keldo::prs::transformer");
        EXPECT_EQ(log.header, "TRANSFORMER_INITIALIZATION_FAILED");
        EXPECT_EQ(log.content, rgba_name);
    }
    EXPECT_TRUE(harness.sender().runnables().empty());
}

TEST(Transformer_manager, traces_the_transformers_its_settings_name)
{
    Transformer_harness harness({{"tsf_none"}});
    // An entry with an empty name must match no transformer, rather than act as a wildcard.
    harness.manager().on_settings(
        std::make_shared<const ptree>(from_json(R"({"keldo::prs::transformer":{"trace":[{"name":""}]}})")));
    ASSERT_TRUE(harness.find(none_name, none_in, none_out));
    EXPECT_TRUE(harness.sender().logs().empty()) << "the default settings trace nothing";

    // The name stands here twice, with an unrelated one between. Each matching entry counts by
    // itself, which is why two logs and two trace entries are expected below.
    harness.manager().on_settings(std::make_shared<const ptree>(from_json(
        R"({"keldo::prs::transformer":{"trace":[{"name":"keldo::xtn::tsf::none::none_transformer"},)"
        R"({"name":"other"},{"name":"keldo::xtn::tsf::none::none_transformer"}]}})")));
    // Null settings must leave the previous ones in force; otherwise the find below would trace
    // nothing.
    harness.manager().on_settings(nullptr);
    // The extra "y" gives a pair that is not cached yet, so this find has to make a new adapter.
    const auto traced = harness.find(none_name, none_in, from_json(R"({"transport":"0","y":"2"})"));
    ASSERT_TRUE(traced);
    const auto logs = harness.sender().logs();
    ASSERT_EQ(headers(logs), (std::vector<std::string>{"NEW TRANSFORMER", "NEW TRANSFORMER"}));
    const auto tree = traced->document()->read();
    std::vector<std::string> entries;
    for (const auto& [key, value] : tree->get_child("trace"))
        entries.push_back(key + "=" + value.data());
    EXPECT_EQ(entries, (std::vector<std::string>(2, "entry=keldo::prs::transformer")));
    // The last log holds the document as it finally stands, with both trace entries in it. Of the
    // first log only the name is checked.
    EXPECT_EQ(logs[1].content, prs::to_json(traced->document(), true));
    EXPECT_EQ(logs[1].content.back(), '\n');
    EXPECT_EQ(from_json(logs[0].content).get<std::string>("ids.name"), none_name);
}

TEST(Transformer_manager, unregistering_removes_unconsumed_adapters_and_passes_on_to_their_sources)
{
    Transformer_harness harness({{"tsf_select_data"}, {"tsf_none"}});
    // Feeds the unregister messages the manager sends back into it. Without this loop, removing
    // the second adapter would only announce the first one's id, and the cascade would stop there.
    harness.sender().loop_unregisters_to(harness.shared_manager());
    const auto first = harness.find(none_name, none_in, none_out);
    const auto second = harness.find(none_name, none_in, from_json(R"({"transport":"0","z":"1"})"));
    ASSERT_TRUE(first && second);
    first->add_data_source("data-source");
    first->add_message_source("endpoint-1");
    first->add_message_source("endpoint-2");
    // Makes the second adapter a consumer of the first, which protects the first from removal
    // until the second is gone.
    first->connect_to(*second);

    harness.manager().on_unregister({"other", first->id(), "test"});
    EXPECT_TRUE(harness.sender().unregisters().empty()) << "the second adapter still consumes the first";
    // The refused removal must also leave the cache alone, so the same adapter is still found.
    EXPECT_EQ(harness.find(none_name, none_in, none_out), first);
    harness.manager().on_unregister({"other", "12345", "test"});
    EXPECT_TRUE(harness.sender().unregisters().empty()) << "no adapter has the key";

    // The second adapter has no consumer, so it goes and names its source, the first. That message
    // loops back, and the first, now unconsumed, goes too and names its own sources: the message
    // sources in the order they were added, then the data source, although that was added before
    // them.
    harness.manager().on_unregister({"other", second->id(), "test"});
    EXPECT_EQ(ids(harness.sender().unregisters()),
              (std::vector<std::string>{first->id() + " by " + second->id(), "endpoint-1 by " + first->id(),
                                        "endpoint-2 by " + first->id(), "data-source by " + first->id()}));
    for (const auto& unregister : harness.sender().unregisters())
        EXPECT_EQ(unregister.from, "keldo::prs::transformer");
    EXPECT_EQ(first->consumer_count(), 0u);
    // The test still holds the first adapter, so its address cannot be reused and a different
    // pointer really means a newly made adapter.
    const auto again = harness.find(none_name, none_in, none_out);
    EXPECT_NE(again, first) << "removed from the cache";

    // An id that is not a number throws before anything is removed, as the lookup after it
    // confirms.
    EXPECT_THROW(harness.manager().on_unregister({"other", "seven", "test"}), boost::bad_lexical_cast);
    EXPECT_EQ(harness.find(none_name, none_in, none_out), again);
}

TEST(Transformer_manager, unregisters_adapters_whose_key_is_beyond_the_signed_range)
{
    Transformer_harness harness({{"tsf_none"}});
    ptree out = none_out;
    // Tries values of "n" until the key has its highest bit set. Its decimal text is then above
    // 9223372036854775807, which parsing as a signed 64-bit number would refuse. put replaces the
    // previous value, so the tree does not grow with each round.
    for (int i = 0; prs::Transformer_manager::adapter_key(none_in, out) <=
                    static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max());
         ++i)
        out.put("n", i);
    const auto adapter = harness.find(none_name, none_in, out);
    ASSERT_TRUE(adapter);
    adapter->add_message_source("endpoint");
    harness.manager().on_unregister({"other", adapter->id(), "test"});
    // The message to the endpoint is the proof that the key was parsed and its adapter found.
    EXPECT_EQ(ids(harness.sender().unregisters()), std::vector<std::string>{"endpoint by " + adapter->id()});
    EXPECT_NE(harness.find(none_name, none_in, out), adapter);
}

TEST(Transformer_manager, find_takes_the_first_of_two_registrations_of_a_name)
{
    // Both extensions register the same transformer name. They differ in priority, so the weight
    // tells them apart, and only the second carries class settings.
    Transformer_harness harness(
        {{"tsf_none", R"({"enabled": true, "priority": "1"})", "a_none"},
         {"tsf_none",
          R"({"enabled": true, "priority": "2", "class": {"keldo::xtn::tsf::none::none_transformer": {}}})",
          "b_none"}});
    harness.manager().publish();
    EXPECT_EQ(harness.sender().documents().size(), 2u);
    const auto documents = harness.manager().registration_documents();
    // Both documents are published, but the map is keyed by name and keeps one entry. The weight
    // of 2 shows that it is the later registration's, whereas find goes by the first.
    ASSERT_EQ(documents.size(), 1u);
    EXPECT_EQ(documents.at(none_name)->read()->get<std::string>("weight"), "2");
    // Which registration find used cannot be read from the adapter, so the absence of a warning
    // has to show it.
    Captured_log log(keldo::log::Severity::Warning);
    ASSERT_TRUE(harness.find(none_name, none_in, none_out));
    EXPECT_TRUE(log.lines().empty()) << "the second registration's settings would warn";
}

// A message with a described item on stream "0" and a BGR24 frame of two
// pixels on stream "1" whose first item has Metadata but no Buffer.
std::shared_ptr<keldo::tsf::Data_container> two_stream_message()
{
    auto message = std::make_shared<pbc::BaseType>();
    message->set_sourceid("cam1");
    for (const char* stream : {"0", "1"})
    {
        // Both items get the same description, so only the stream index and the buffer tell them
        // apart.
        auto& item = *message->add_data();
        item.add_streamindices(stream);
        auto& codec = *item.mutable_metadata()->mutable_codec();
        codec.set_majortype(pbd::Codec::MEDIA);
        codec.set_mediacodec(pbd::Codec::VIDEO);
        // The video description lies two extensions deep: media properties inside the codec's
        // properties, and video properties inside those. MutableExtension creates each level on
        // first use.
        auto& media =
            *codec.mutable_properties()->MutableExtension(pbd::MediaCodecProperties::MediaProperties);
        media.set_codecid(pbd::MediaCodecProperties::CODEC_ID_RAWVIDEO);
        auto& video = *media.MutableExtension(pbd::VideoCodecProperties::VideoProperties);
        video.set_pixelformat(pbd::VideoCodecProperties::PIX_FMT_BGR24);
        video.set_width(2);
        video.set_height(1);
    }
    // Two pixels of three bytes each, in the order blue, green, red. The first item keeps its
    // description but gets no buffer, so choosing the wrong stream could not give the expected
    // bytes.
    message->mutable_data(1)->set_buffer(std::string{10, 20, 30, 40, 50, 60});
    return std::make_shared<keldo::tsf::Data_container>(message);
}

TEST(Transformer_manager, a_chain_of_select_data_and_rgba_turns_a_stream_into_rgba_bytes)
{
    Transformer_harness harness({{"tsf_select_data"}, {"tsf_rgba"}});
    const auto message = two_stream_message();
    const auto select = harness.find(select_name, keldo::tsf::describe_base_type(message),
                                     from_json(R"({"transport":"1","data":[{"streams":"1"}]})"));
    ASSERT_TRUE(select);
    // The output of one step is the input of the next: the rgba adapter is looked up with what
    // select_data says it will emit, so the pixel format and size must survive the selection.
    const auto selected = select->transformer().output_description();
    EXPECT_EQ(keldo::tsf::get_pixel(*keldo::tsf::get_data(selected)), 3);
    const auto rgba =
        harness.find(rgba_name, selected, from_json(R"({"transport":"2","data":[{"pixel":"28"}]})"));
    ASSERT_TRUE(rgba);
    select->connect_to(*rgba);
    EXPECT_EQ(select->consumer_count(), 1u);

    // Pushing runs the whole chain before it returns, so the results of both adapters can be read
    // without waiting.
    select->push_message(message);
    ASSERT_EQ(select->emitted().size(), 1u);
    EXPECT_EQ(select->emitted()[0]->index, 1) << "the item's place in the message, not in its description";
    ASSERT_EQ(rgba->emitted().size(), 1u);
    EXPECT_EQ(rgba->emitted()[0]->type, keldo::tsf::Data::Type::Buffer);
    // Each pixel goes from three bytes to four, with red and blue swapped and a full alpha
    // appended: 10, 20, 30 becomes 30, 20, 10, 255. The six bytes thus become eight.
    EXPECT_EQ(rgba->emitted()[0]->buffer, (std::string{30, 20, 10, '\xff', 60, 50, 40, '\xff'}));
    const auto described = rgba->transformer().output_description();
    EXPECT_EQ(described.get<std::string>("transport"), "2");
    // The source id was set only on the original message, so it has come through both
    // descriptions.
    EXPECT_EQ(described.get<std::string>("sourceid"), "cam1");
    EXPECT_EQ(keldo::tsf::get_width(*keldo::tsf::get_data(described)), 2);
}

TEST(Transformer_manager, the_nmea_transformer_works_through_the_same_manager)
{
    Transformer_harness harness({{"tsf_nmea"}, {"tsf_none"}});
    const auto in = from_json(R"({"transport":"0","coordinates":{"geographic":"nmea"}})");
    // Takes the output description from the registration itself. Index 0 relies on the NMEA
    // extension being the first one given to the harness.
    const auto adapter =
        harness.find(nmea_name, in, harness.manager().registrations()[0].output_descriptions[0]);
    ASSERT_TRUE(adapter);
    adapter->push(keldo::tsf::make_base_type_data(
        nmea_container({nmea_sentence("GPGGA,123519,4807.038,N,01131.000,E,1,08,0.9,545.4,M,46.9,M,,")})));
    ASSERT_EQ(adapter->emitted().size(), 1u);
    const auto summary = adapter->emitted()[0]->read();
    // NMEA writes latitude as degrees and minutes: 4807.038 is 48 degrees and 7.038 minutes, and
    // 7.038 / 60 = 0.1173, which gives 48.1173.
    EXPECT_NEAR(summary->coordinates(1).GetExtension(pbc::coordinates::Geographic::coordinate).y(), 48.1173,
                1e-9);
}

} // namespace
} // namespace keldo::test
