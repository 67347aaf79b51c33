// The RGBA transformer loaded from its extension: its descriptions, the
// bytes of each layout pair against an independent reorder by OpenCV, and
// what it refuses.
#include "keldo/pb/container/v1/BaseType.pb.h"
#include "keldo/tsf/data_description.h"

#include "support/captured_log.h"
#include "support/component/transformer_harness.h"
#include "support/component/transformer_items.h"
#include "support/data/json_tree.h"

#include <gtest/gtest.h>

#include <opencv2/core.hpp>

#include <random>

namespace keldo::test
{
namespace
{

namespace pbc = keldo::pb::container::v1;
using keldo::tsf::Data;
using keldo::tsf::Description;

const std::string rgba_name = "keldo::xtn::tsf::rgba::rgba_transformer";

// The layouts by the order of their bytes in memory; x is a padding byte.
const std::vector<std::pair<int, std::string>> layouts{
    {2, "RGB"},   {3, "BGR"},    {27, "ARGB"},  {28, "RGBA"},  {29, "ABGR"},
    {30, "BGRA"}, {295, "xRGB"}, {296, "RGBx"}, {297, "xBGR"}, {298, "BGRx"},
};

Description pixel_description(int transport, int pixel)
{
    return from_json(R"({"transport":")" + std::to_string(transport) +
                     R"(","data":[{"media":"2","codec":"14",)"
                     R"("pixel":")" +
                     std::to_string(pixel) + R"("}]})");
}

// A camera's message whose item 1 holds the bytes (item 0 has none).
std::shared_ptr<Data> camera_item(const std::string& bytes, int index = 1)
{
    auto message = frame_message(bytes);
    message->set_sourceid("cam1");
    return message_item(message, index);
}

class Rgba_transformer_test : public ::testing::Test
{
  protected:
    std::shared_ptr<keldo::tsf::Transformer> configured(int in, int out)
    {
        auto transformer = harness.create(rgba_name);
        EXPECT_TRUE(transformer->configure(pixel_description(1, in), pixel_description(2, out)));
        return transformer;
    }

    std::string convert(int in, int out, const std::string& bytes)
    {
        const auto transformer = configured(in, out);
        const auto items = emitted(*transformer, camera_item(bytes));
        EXPECT_EQ(items.size(), 1u);
        if (items.empty())
            return "nothing";
        EXPECT_EQ(items[0]->type, Data::Type::Buffer);
        EXPECT_EQ(items[0]->container, nullptr);
        EXPECT_EQ(items[0]->index, -1);
        return items[0]->buffer;
    }

    Transformer_harness harness{{{"tsf_rgba"}}};
};

TEST_F(Rgba_transformer_test, offers_the_ten_layouts_in_ascending_order)
{
    const auto& entry = harness.manager().registrations().at(0);
    EXPECT_EQ(entry.name, rgba_name);
    EXPECT_EQ(entry.priority, 999);
    ASSERT_EQ(entry.input_descriptions.size(), layouts.size());
    ASSERT_EQ(entry.output_descriptions.size(), layouts.size());
    for (std::size_t i = 0; i < layouts.size(); ++i)
    {
        EXPECT_EQ(to_json(entry.input_descriptions[i]), to_json(pixel_description(1, layouts[i].first)));
        EXPECT_EQ(to_json(entry.output_descriptions[i]), to_json(pixel_description(2, layouts[i].first)));
    }
    const auto transformer = entry.create();
    EXPECT_EQ(transformer->name(), rgba_name);
    EXPECT_EQ(transformer->transformer_name(), rgba_name);
    EXPECT_TRUE(transformer->input_description().empty());
    EXPECT_TRUE(transformer->output_description().empty());
}

TEST_F(Rgba_transformer_test, converts_pixel_by_pixel)
{
    const struct
    {
        int in;
        std::string bytes;
        int out;
        std::string result;
    } cases[] = {
        {3, {10, 20, 30}, 28, {30, 20, 10, '\xff'}},
        {28, {1, 2, 3, 4}, 3, {3, 2, 1}},
        {28, {1, 2, 3, 4}, 27, {4, 1, 2, 3}},
        {28, {1, 2, 3, 4}, 298, {3, 2, 1, 0}},
        {295, {9, 1, 2, 3}, 295, {0, 1, 2, 3}},
        {28, {1, 2, 3, 4}, 28, {1, 2, 3, 4}},
        {2, {1, 2, 3, 4, 5, 6, 7, 8, 9, 10}, 28, {1, 2, 3, '\xff', 4, 5, 6, '\xff', 7, 8, 9, '\xff'}},
        {30, {1, 2, 3, 4, 5, 6}, 2, {3, 2, 1}},
        {2, {}, 28, {}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(convert(c.in, c.out, c.bytes), c.result) << c.in << " -> " << c.out;
}

TEST_F(Rgba_transformer_test, every_layout_pair_matches_an_independent_reorder)
{
    std::mt19937 random(75);
    // Frames shorter and longer than the converter's blocks of pixels.
    for (const int pixels : {1, 5, 6, 7, 97 * 13})
        for (const auto& [in, in_order] : layouts)
        {
            std::string bytes(pixels * in_order.size(), '\0');
            for (auto& byte : bytes)
                byte = static_cast<char>(random());
            const cv::Mat source(1, pixels, CV_8UC(static_cast<int>(in_order.size())), bytes.data());
            for (const auto& [out, out_order] : layouts)
            {
                // Alpha and padding that the input cannot give are constants;
                // every other output channel is one input channel.
                cv::Scalar constants;
                std::vector<int> from_to;
                for (std::size_t c = 0; c < out_order.size(); ++c)
                {
                    const auto found = in_order.find(out_order[c]);
                    if (out_order[c] == 'x' || found == std::string::npos)
                        constants[static_cast<int>(c)] = out_order[c] == 'A' ? 255 : 0;
                    else
                        from_to.insert(from_to.end(), {static_cast<int>(found), static_cast<int>(c)});
                }
                cv::Mat expected(1, pixels, CV_8UC(static_cast<int>(out_order.size())), constants);
                cv::mixChannels(&source, 1, &expected, 1, from_to.data(), from_to.size() / 2);
                const std::string reference(expected.ptr<char>(), expected.total() * expected.elemSize());
                EXPECT_EQ(convert(in, out, bytes), reference)
                    << in_order << " -> " << out_order << ", " << pixels;
            }
        }
}

TEST_F(Rgba_transformer_test, refuses_descriptions_without_a_layout_and_keeps_the_earlier_one)
{
    const auto transformer = configured(3, 28);
    const auto input = transformer->input_description();
    const auto output = transformer->output_description();
    EXPECT_EQ(to_json(output), to_json(pixel_description(2, 28)));

    Captured_log log(keldo::log::Severity::Info);
    const struct
    {
        const char* name;
        Description in;
        Description out;
        const char* logged;
    } cases[] = {
        {"no data element in", from_json(R"({"transport":"1"})"), pixel_description(2, 28), nullptr},
        {"an empty data list out", pixel_description(1, 3), from_json(R"({"transport":"2","data":""})"),
         nullptr},
        {"no pixel", from_json(R"({"transport":"1","data":[{"codec":"14"}]})"), pixel_description(2, 28),
         nullptr},
        {"pixel not a number", from_json(R"({"transport":"1","data":[{"pixel":"rgb"}]})"),
         pixel_description(2, 28), "Exception: conversion of data to type \"int\" failed"},
        {"pixel 15", pixel_description(1, 15), pixel_description(2, 28),
         "keldo::xtn::tsf::rgba::rgba_transformer: pixel format 15 is not supported."},
        {"output pixel -1", pixel_description(1, 3), pixel_description(2, -1),
         "keldo::xtn::tsf::rgba::rgba_transformer: pixel format -1 is not supported."},
    };
    for (const auto& c : cases)
    {
        const auto before = log.messages().size();
        EXPECT_FALSE(transformer->configure(c.in, c.out)) << c.name;
        const auto messages = log.messages();
        if (c.logged)
            EXPECT_EQ(std::vector<std::string>(messages.begin() + before, messages.end()),
                      std::vector<std::string>{c.logged})
                << c.name;
        else
            EXPECT_EQ(messages.size(), before) << c.name;
        EXPECT_EQ(to_json(transformer->input_description()), to_json(input)) << c.name;
        EXPECT_EQ(to_json(transformer->output_description()), to_json(output)) << c.name;
        EXPECT_EQ(emitted(*transformer, camera_item({10, 20, 30})).at(0)->buffer,
                  (std::string{30, 20, 10, '\xff'}))
            << c.name << ": the earlier conversion stays";
    }
}

TEST_F(Rgba_transformer_test, emits_nothing_for_items_it_cannot_read)
{
    const auto unconfigured = harness.create(rgba_name);
    EXPECT_TRUE(emitted(*unconfigured, camera_item({1, 2, 3})).empty()) << "no conversion before configure";

    const auto transformer = configured(2, 28);
    Captured_log log(keldo::log::Severity::Info);
    EXPECT_TRUE(emitted(*transformer, camera_item({1, 2, 3}, 0)).empty()) << "an item without a Buffer";
    EXPECT_TRUE(emitted(*transformer, camera_item({1, 2, 3}, 2)).empty()) << "an index beyond the message";
    EXPECT_TRUE(emitted(*transformer, camera_item({1, 2, 3}, -1)).empty()) << "a negative index";
    EXPECT_TRUE(log.lines().empty());

    auto no_message = std::make_shared<Data>();
    no_message->type = Data::Type::Message_data;
    no_message->index = 0;
    EXPECT_TRUE(emitted(*transformer, no_message).empty());
    ASSERT_EQ(log.messages().size(), 1u);
    EXPECT_EQ(log.messages()[0].rfind("Exception: ", 0), 0u) << log.messages()[0];
}

TEST(Rgba_transformer_settings, settings_below_its_name_are_reported_as_unused)
{
    Transformer_harness harness(
        {{"tsf_rgba",
          R"({"enabled": true, "class": {"keldo::xtn::tsf::rgba::rgba_transformer": {"x": "1"}}})"}});
    Captured_log log(keldo::log::Severity::Warning);
    harness.create(rgba_name);
    harness.create(rgba_name);
    EXPECT_EQ(log.messages(),
              (std::vector<std::string>(2, "Settings for 'class.keldo::xtn::tsf::rgba::rgba_transformer' "
                                           "available but not used.")));
}

} // namespace
} // namespace keldo::test
