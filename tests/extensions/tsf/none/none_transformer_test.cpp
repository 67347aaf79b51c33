// The pass-through transformer loaded from its extension.
#include "keldo/pb/container/v1/BaseType.pb.h"

#include "support/captured_log.h"
#include "support/component/transformer_harness.h"
#include "support/data/json_tree.h"

#include <gtest/gtest.h>

namespace keldo::test
{
namespace
{

using keldo::tsf::Data;
using keldo::tsf::Description;

const std::string none_name = "keldo::xtn::tsf::none::none_transformer";

TEST(None_transformer, takes_and_gives_whole_messages)
{
    Transformer_harness harness({{"tsf_none"}});
    const auto& entry = harness.manager().registrations().at(0);
    EXPECT_EQ(entry.name, none_name);
    ASSERT_EQ(entry.input_descriptions.size(), 1u);
    ASSERT_EQ(entry.output_descriptions.size(), 1u);
    EXPECT_EQ(to_json(entry.input_descriptions[0]), "{\"transport\":\"0\"}\n");
    EXPECT_EQ(to_json(entry.output_descriptions[0]), to_json(entry.input_descriptions[0]));
}

TEST(None_transformer, emits_the_very_item_it_receives)
{
    Transformer_harness harness({{"tsf_none"}});
    const auto transformer = harness.create(none_name);
    std::vector<std::shared_ptr<Data>> emitted;
    transformer->output().connect([&](const std::shared_ptr<Data>& data) { emitted.push_back(data); });
    const auto message =
        keldo::tsf::make_base_type_data(std::make_shared<keldo::pb::container::v1::BaseType>());
    const auto buffer = keldo::tsf::make_buffer_item("bytes");
    transformer->push(message);
    EXPECT_FALSE(transformer->configured()) << "it forwards before configure too";

    Description in;
    in.put("transport", "0");
    in.put("sourceid", "cam1");
    Description out;
    out.put("transport", "0");
    EXPECT_TRUE(transformer->configure(in, out));
    EXPECT_TRUE(transformer->configured());
    EXPECT_EQ(to_json(transformer->output_description()), to_json(in));
    EXPECT_TRUE(transformer->configure(Description(), Description()));
    transformer->push(buffer);
    EXPECT_EQ(emitted, (std::vector<std::shared_ptr<Data>>{message, buffer}));
}

TEST(None_transformer, settings_below_its_name_are_reported_as_unused)
{
    Transformer_harness harness(
        {{"tsf_none", R"({"enabled": true, "class": {"keldo::xtn::tsf::none::none_transformer": ""}})"}});
    Captured_log log(keldo::log::Severity::Warning);
    harness.create(none_name);
    EXPECT_EQ(log.messages(),
              std::vector<std::string>{"Settings for 'class.keldo::xtn::tsf::none::none_transformer' "
                                       "available but not used."});
}

} // namespace
} // namespace keldo::test
