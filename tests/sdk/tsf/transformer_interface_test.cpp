// The transformer interface: the registration step and its "priority", the
// overlay of an output description on an input, the strict integer reading,
// the output signal's combiner and the construction of items.
#include "keldo/exception.h"
#include "keldo/pb/container/v1/BaseType.pb.h"
#include "keldo/tsf/data_description.h"
#include "keldo/tsf/transformer_factory.h"

#include "support/captured_log.h"
#include "support/data/json_tree.h"

#include <gtest/gtest.h>

#include <boost/property_tree/exceptions.hpp>

#include <stdexcept>

namespace keldo::test
{
namespace
{

using keldo::tsf::Data;
using keldo::tsf::Description;

// Emits the pushed item; configure refuses what its preparation refuses.
class Echo_transformer : public keldo::tsf::Transformer
{
  public:
    Echo_transformer() : Transformer("echo") {}
    // Hands the item straight to the slots of output(), so push returns after they have run.
    void push(const std::shared_ptr<Data>& data) override { emit(data); }
    bool configure(const Description&, const Description&) override { return true; }
    Description input_description() const override { return {}; }
    Description output_description() const override { return {}; }
};

// Passes itself and its settings to the registration, which takes the descriptions from the
// methods below and the priority from the settings. Entries call create() on this very object, so
// the factory has to outlive any entry that is still used.
class Echo_factory : public keldo::tsf::Transformer_factory
{
  public:
    explicit Echo_factory(Description settings) : settings_(std::move(settings)) {}
    void register_transformers(keldo::tsf::Transformer_entries& entries) override
    {
        keldo::tsf::register_transformer(entries, *this, settings_, "echo");
    }
    std::vector<Description> input_descriptions() const override
    {
        return {from_json(R"({"transport":"0"})")};
    }
    std::vector<Description> output_descriptions() const override
    {
        return {from_json(R"({"transport":"1"})"), from_json(R"({"transport":"2"})")};
    }
    std::shared_ptr<keldo::tsf::Transformer> create() override
    {
        // Counts the real constructions, which lets a test tell binding the maker from calling it.
        ++created;
        return std::make_shared<Echo_transformer>();
    }
    int created = 0;

  private:
    Description settings_;
};

TEST(Transformer_registration, priority_is_read_leniently)
{
    // Everything that can't be read as a whole number falls back to 999 without an exception: a
    // missing key, "abc", "12x" with its trailing letter, or a nested object. Surrounding spaces
    // are accepted, so "  7 " gives 7, and negative values are kept.
    const struct
    {
        const char* settings;
        int priority;
    } cases[] = {
        {R"({})", 999},
        {R"({"priority": "abc"})", 999},
        {R"({"priority": "12x"})", 999},
        {R"({"priority": "  7 "})", 7},
        {R"({"priority": 5})", 5},
        {R"({"priority": "-3"})", -3},
        {R"({"priority": {"nested": "1"}})", 999},
    };
    for (const auto& c : cases)
        EXPECT_EQ(keldo::tsf::transformer_priority(from_json(c.settings)), c.priority) << c.settings;
}

TEST(Transformer_registration, registering_twice_appends_two_equal_entries_and_logs_each)
{
    Captured_log log;
    Echo_factory factory(from_json(R"({"priority": "4"})"));
    keldo::tsf::Transformer_entries entries;
    // Registration does not look for an entry with the same name, so the second call adds another
    // one.
    factory.register_transformers(entries);
    factory.register_transformers(entries);

    ASSERT_EQ(entries.size(), 2u);
    for (const auto& entry : entries)
    {
        EXPECT_EQ(entry.name, "echo");
        EXPECT_EQ(entry.priority, 4);
        ASSERT_EQ(entry.input_descriptions.size(), 1u);
        EXPECT_EQ(to_json(entry.input_descriptions[0]), "{\"transport\":\"0\"}\n");
        ASSERT_EQ(entry.output_descriptions.size(), 2u);
        EXPECT_EQ(to_json(entry.output_descriptions[1]), "{\"transport\":\"2\"}\n");
    }
    EXPECT_EQ(factory.created, 0) << "the maker is only bound";
    // Calling the maker of one entry raises the factory's count from 0 to 1, so both entries lead
    // back to the same factory.
    EXPECT_EQ(entries[1].create()->name(), "echo");
    EXPECT_EQ(factory.created, 1);
    int logged = 0;
    // The comparison is evaluated first and adds 1 for each matching message, so other log lines
    // don't disturb the count.
    for (const auto& message : log.messages())
        logged += message == "Transformer entry echo has been added";
    EXPECT_EQ(logged, 2);
}

TEST(Description_overlay, input_keys_stay_in_order_and_output_keys_replace_or_append)
{
    // Keys of top that exist in base keep their position and get the new value, and new keys go to
    // the end. In the first case codec changes from 8 to 14 where it stands, while pixel is added
    // after framerate. Lists are not matched by index: every element of top is merged into the
    // first element of base, so codec and pixel from two top elements both end up beside streams
    // 0, and the element with streams 1 is untouched.
    const struct
    {
        const char* name;
        const char* base;
        const char* top;
        const char* result;
    } cases[] = {
        {"codec replaced in place, pixel appended, the rest kept",
         R"({"transport":"1","data":[{"media":"2","codec":"8","width":"640","height":"480","framerate":"25"}]})",
         R"({"transport":"2","data":[{"media":"2","codec":"14","pixel":"2"}]})",
         R"({"transport":"2","data":[{"media":"2","codec":"14","width":"640","height":"480","framerate":"25","pixel":"2"}]})"},
        {"both top elements go into the base's first element",
         R"({"data":[{"streams":"0"},{"streams":"1"}]})", R"({"data":[{"codec":"14"},{"pixel":"3"}]})",
         R"({"data":[{"streams":"0","codec":"14","pixel":"3"},{"streams":"1"}]})"},
        {"a list the base lacks is made with one element", R"({"sourceid":"cam1"})",
         R"({"data":[{"pixel":"28"}]})", R"({"sourceid":"cam1","data":[{"pixel":"28"}]})"},
        {"keys with dots stay whole", R"({"a.b":"1"})", R"({"a.b":"2","c":{"d.e":"3"}})",
         R"({"a.b":"2","c":{"d.e":"3"}})"},
        {"an empty top element writes no element", R"({"transport":"0"})", R"({"data":[{}]})",
         R"({"transport":"0","data":""})"},
        {"an empty top changes nothing", R"({"transport":"0","sourceid":"x"})", R"({})",
         R"({"transport":"0","sourceid":"x"})"},
    };
    // Compared as text, so the order of the keys counts as well as their values. An empty element
    // in top leaves an empty data key and no list element.
    for (const auto& c : cases)
        EXPECT_EQ(to_json(keldo::tsf::overlay(from_json(c.base), from_json(c.top))),
                  to_json(from_json(c.result)))
            << c.name;
}

TEST(Description_readers, list_elements_and_strict_integers)
{
    // The first element holds a text that is no number and a padded one, and only the second has a
    // codec. This lets the checks below tell unreadable, readable and missing values apart.
    const auto description =
        from_json(R"({"data":[{"pixel":"rgb","width":" 12 "},{"codec":"8"}],"empty":""})");
    EXPECT_EQ(keldo::tsf::list_element(description, "data", 1)->get<std::string>("codec"), "8");
    EXPECT_FALSE(keldo::tsf::list_element(description, "data", 2));
    EXPECT_FALSE(keldo::tsf::list_element(description, "missing", 0));
    // The data key exists here but has no children, which must give the same empty result as a
    // missing key.
    Description empty_list;
    empty_list.put_child("data", Description());
    EXPECT_FALSE(keldo::tsf::get_data(empty_list)) << "list element 0 of an empty list";

    const auto first = *keldo::tsf::get_data(description);
    // Strict reading still allows surrounding spaces: " 12 " gives 12.
    EXPECT_EQ(keldo::tsf::get_width(first), 12);
    // The codec of the second element must not leak into the first, so this is empty and no
    // exception.
    EXPECT_FALSE(keldo::tsf::get_codec(first));
    try
    {
        keldo::tsf::get_pixel(first);
        FAIL() << "a pixel text that is no number";
    }
    catch (const boost::property_tree::ptree_bad_data& e)
    {
        EXPECT_STREQ(e.what(), "conversion of data to type \"int\" failed");
    }
}

// The strict readers throw, and prepare_configuration is the place where this turns into a
// refusal. A transformer can thus read its descriptions inside the callable without a try block of
// its own.
TEST(Transformer_configuration, an_exception_of_the_preparation_is_logged_at_info_and_refuses)
{
    // The capture is set to Info because the refusal is logged at that level.
    Captured_log log(keldo::log::Severity::Info);
    EXPECT_FALSE(keldo::tsf::prepare_configuration(
        [] { return keldo::tsf::get_pixel(from_json(R"({"pixel":"rgb"})")).has_value(); }));
    EXPECT_EQ(log.messages(),
              std::vector<std::string>{"Exception: conversion of data to type \"int\" failed"});
    // Without an exception the callable's own result is passed on, so false has two sources: a
    // refusal and a caught exception.
    EXPECT_TRUE(keldo::tsf::prepare_configuration([] { return true; }));
    EXPECT_FALSE(keldo::tsf::prepare_configuration([] { return false; }));
}

TEST(Transformer_output, a_throwing_slot_neither_stops_the_next_nor_reaches_push)
{
    Echo_transformer transformer;
    std::vector<std::string> received;
    // Connected first, so its exception comes before the second slot has had its turn.
    transformer.output().connect(
        [&](const std::shared_ptr<Data>&)
        {
            received.push_back("first");
            throw std::runtime_error("slot failed");
        });
    transformer.output().connect([&](const std::shared_ptr<Data>& data)
                                 { received.push_back(data->buffer); });
    // The exception is dropped between the slots and push, so the caller of push gets no sign that
    // one of them failed.
    EXPECT_NO_THROW(transformer.push(keldo::tsf::make_buffer_item("second")));
    EXPECT_EQ(received, (std::vector<std::string>{"first", "second"}));
}

TEST(Data_items, one_construction_per_type)
{
    const auto container = std::make_shared<keldo::tsf::Data_container>();
    const auto message = keldo::tsf::make_message_item(container);
    EXPECT_EQ(message->type, Data::Type::Message);
    EXPECT_EQ(message->container, container);
    // The index is -1 for any item that does not stand for one data entry of a message; buffer
    // items below have it too.
    EXPECT_EQ(message->index, -1);
    const auto item = keldo::tsf::make_message_data_item(container, 3);
    EXPECT_EQ(item->type, Data::Type::Message_data);
    // Compares the pointers, so the item refers to the same container and not to a copy of it.
    EXPECT_EQ(item->container, container) << "the item shares its message";
    EXPECT_EQ(item->index, 3);
    const auto buffer = keldo::tsf::make_buffer_item("bytes");
    EXPECT_EQ(buffer->type, Data::Type::Buffer);
    EXPECT_EQ(buffer->buffer, "bytes");
    EXPECT_EQ(buffer->container, nullptr);
    EXPECT_EQ(buffer->index, -1);

    // Null is refused when the item is made, so a message item can't exist without its container.
    EXPECT_THROW(keldo::tsf::make_message_item(nullptr), keldo::Invalid_pointer);
    EXPECT_THROW(keldo::tsf::make_message_data_item(nullptr, 0), keldo::Invalid_pointer);
    EXPECT_THROW(keldo::tsf::make_base_type_data(nullptr), keldo::Invalid_pointer);
    // A buffer item has no container whose lock could be taken, so read() is only for items made
    // from a message.
    EXPECT_THROW(buffer->read(), std::system_error) << "an item without a message has no lock";
}

} // namespace
} // namespace keldo::test
