// The select-data transformer loaded from its extension: which stream its
// configuration selects, and which item of a message it emits.
#include "keldo/pb/container/v1/BaseType.pb.h"
#include "keldo/tsf/data_description.h"

#include "support/captured_log.h"
#include "support/component/transformer_harness.h"
#include "support/data/json_tree.h"

#include <gtest/gtest.h>

#include <system_error>

namespace keldo::test
{
namespace
{

namespace pbc = keldo::pb::container::v1;
namespace pbd = keldo::pb::container::v1::data;
using keldo::tsf::Data;
using keldo::tsf::Description;

const std::string select_name = "keldo::xtn::tsf::select_data::select_data_transformer";

// One MJPEG item per list of stream indices; an empty list of lists gives
// no item. Items marked with "-" have no Buffer, so the describer skips them.
std::shared_ptr<keldo::tsf::Data_container> message_with(const std::vector<std::vector<std::string>>& items)
{
    auto message = std::make_shared<pbc::BaseType>();
    message->set_sourceid("cam1");
    for (const auto& streams : items)
    {
        auto& item = *message->add_data();
        for (const auto& stream : streams)
            if (stream != "-")
                item.add_streamindices(stream);
        if (streams.empty() || streams[0] != "-")
            item.set_buffer("jpeg");
        auto& codec = *item.mutable_metadata()->mutable_codec();
        codec.set_majortype(pbd::Codec::MEDIA);
        codec.set_mediacodec(pbd::Codec::VIDEO);
        codec.mutable_properties()
            ->MutableExtension(pbd::MediaCodecProperties::MediaProperties)
            ->set_codecid(pbd::MediaCodecProperties::CODEC_ID_MJPEG);
    }
    return std::make_shared<keldo::tsf::Data_container>(message);
}

class Select_data_transformer_test : public ::testing::Test
{
  protected:
    void SetUp() override { transformer = fresh(); }

    // A new transformer whose output goes to emitted.
    std::shared_ptr<keldo::tsf::Transformer> fresh()
    {
        auto made = harness.create(select_name);
        made->output().connect([this](const std::shared_ptr<Data>& data) { emitted.push_back(data); });
        return made;
    }

    Transformer_harness harness{{{"tsf_select_data"}}};
    std::shared_ptr<keldo::tsf::Transformer> transformer;
    std::vector<std::shared_ptr<Data>> emitted;
};

TEST_F(Select_data_transformer_test, takes_messages_and_gives_data_items)
{
    const auto& entry = harness.manager().registrations().at(0);
    EXPECT_EQ(entry.name, select_name);
    ASSERT_EQ(entry.input_descriptions.size(), 1u);
    EXPECT_EQ(to_json(entry.input_descriptions[0]), "{\"transport\":\"0\"}\n");
    ASSERT_EQ(entry.output_descriptions.size(), 1u);
    EXPECT_EQ(to_json(entry.output_descriptions[0]), "{\"transport\":\"1\"}\n");
}

TEST_F(Select_data_transformer_test, emits_the_item_of_the_configured_stream)
{
    const struct
    {
        const char* name;
        std::vector<std::vector<std::string>> items;
        const char* output;
        int index;
    } cases[] = {
        {"stream 1 of three", {{"0"}, {"1"}, {"2"}}, R"({"transport":"1","data":[{"streams":"1"}]})", 1},
        {"joined indices match only their join",
         {{"0"}, {"0", "1"}, {"1"}},
         R"({"data":[{"streams":"0,1"}]})",
         1},
        {"the input's first stream without an output data element",
         {{"3"}, {"4"}},
         R"({"transport":"1"})",
         0},
        {"an item the description leaves out keeps its place",
         {{"-", "0"}, {"0"}, {"1"}},
         R"({"data":[{"streams":"1"}]})",
         2},
    };
    for (const auto& c : cases)
    {
        transformer = fresh();
        const auto message = message_with(c.items);
        ASSERT_TRUE(transformer->configure(keldo::tsf::describe_base_type(message), from_json(c.output)))
            << c.name;
        emitted.clear();
        transformer->push(keldo::tsf::make_message_item(message));
        ASSERT_EQ(emitted.size(), 1u) << c.name;
        EXPECT_EQ(emitted[0]->type, Data::Type::Message_data) << c.name;
        EXPECT_EQ(emitted[0]->index, c.index) << c.name;
        EXPECT_EQ(emitted[0]->container, message) << c.name << ": the message is shared";
    }
}

TEST_F(Select_data_transformer_test, the_output_description_holds_the_selected_entry_only)
{
    const auto input = from_json(R"({"transport":"0","sourceid":"cam1","data":[{"streams":"0","codec":"8"},)"
                                 R"({"streams":"1","codec":"8","width":"4"},{"streams":"2"}]})");
    ASSERT_TRUE(transformer->configure(
        input, from_json(R"({"transport":"1","data":[{"streams":"1","media":"2"}]})")));
    EXPECT_EQ(to_json(transformer->input_description()), to_json(input));
    EXPECT_EQ(to_json(transformer->output_description()),
              to_json(from_json(R"({"transport":"1","sourceid":"cam1","data":[{"streams":"1","codec":"8",)"
                                R"("width":"4","media":"2"}]})")));
}

TEST_F(Select_data_transformer_test, a_stream_that_no_entry_has_is_refused_at_debug)
{
    const auto input = from_json(R"({"transport":"0","data":[{"streams":"0"}]})");
    ASSERT_TRUE(transformer->configure(input, from_json(R"({"data":[{"streams":"0"}]})")));
    const auto output = transformer->output_description();
    Captured_log log;
    EXPECT_FALSE(transformer->configure(input, from_json(R"({"data":[{"streams":"5"}]})")));
    EXPECT_FALSE(transformer->configure(from_json(R"({"transport":"0"})"), from_json(R"({"transport":"1"})")))
        << "the selector of the refused call is kept";
    EXPECT_EQ(log.messages(),
              std::vector<std::string>(
                  2, "keldo::xtn::tsf::select_data::select_data_transformer: could not resolve "
                     "data index."));
    EXPECT_EQ(to_json(transformer->input_description()), to_json(input));
    EXPECT_EQ(to_json(transformer->output_description()), to_json(output));

    transformer->push(keldo::tsf::make_message_item(message_with({{"0"}, {"5"}})));
    ASSERT_EQ(emitted.size(), 1u) << "push uses the selector it has";
    EXPECT_EQ(emitted[0]->index, 1);
}

TEST_F(Select_data_transformer_test, emits_nothing_for_a_message_without_the_stream)
{
    ASSERT_TRUE(transformer->configure(from_json(R"({"data":[{"streams":"1"}]})"), Description()));
    transformer->push(keldo::tsf::make_message_item(message_with({})));
    transformer->push(keldo::tsf::make_message_item(message_with({{"0"}, {"-", "1"}})));
    EXPECT_TRUE(emitted.empty());
    EXPECT_THROW(transformer->push(std::make_shared<Data>()), std::system_error)
        << "an item without a message";
    EXPECT_TRUE(emitted.empty());
}

} // namespace
} // namespace keldo::test
