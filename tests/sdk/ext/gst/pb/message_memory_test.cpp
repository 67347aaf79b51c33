// Buffers over the bytes of container messages: no copy, read-only, shares of
// the memory that read the same bytes, copies of their own, and the message
// released once, when the last memory over it goes.
#include "keldo/ext/gst/pb/message_memory.h"

#include "keldo/pb/container/v1/BaseType.pb.h"

#include "support/component/gst_test_support.h"

#include <gtest/gtest.h>

#include <string>

namespace keldo::test
{
namespace
{

std::shared_ptr<cmp::msg::Base_type_safe> message_of(const std::vector<std::string>& items)
{
    auto base_type = std::make_shared<cmp::msg::Base_type>();
    for (const auto& bytes : items)
        base_type->add_data()->set_buffer(bytes);
    return std::make_shared<cmp::msg::Base_type_safe>(std::move(base_type));
}

std::string bytes_of(GstBuffer* buffer)
{
    GstMapInfo map;
    if (!gst_buffer_map(buffer, &map, GST_MAP_READ))
        return "(not mapped)";
    std::string text(reinterpret_cast<const char*>(map.data), map.size);
    gst_buffer_unmap(buffer, &map);
    return text;
}

const char* first_byte(GstBuffer* buffer)
{
    GstMapInfo map;
    if (!gst_buffer_map(buffer, &map, GST_MAP_READ))
        return nullptr;
    const auto* data = reinterpret_cast<const char*>(map.data);
    gst_buffer_unmap(buffer, &map);
    return data;
}

class Message_memory : public ::testing::Test
{
  protected:
    void SetUp() override { gst_init_once(); }
};

TEST_F(Message_memory, wraps_the_items_bytes_read_only_and_none_without_that_item)
{
    auto message = message_of({"first item", "second item"});
    const char* second = message->read()->data(1).buffer().data();
    struct Case
    {
        int index;
        const char* bytes;
    };
    for (const Case& c : {Case{0, "first item"}, Case{1, "second item"}})
    {
        GstBuffer* buffer = ext::gst::pb::wrap_data(message, c.index);
        ASSERT_NE(buffer, nullptr);
        EXPECT_EQ(bytes_of(buffer), c.bytes);
        EXPECT_EQ(gst_buffer_n_memory(buffer), 1u);
        EXPECT_TRUE(GST_MEMORY_IS_READONLY(gst_buffer_peek_memory(buffer, 0)));
        if (c.index == 1)
        {
            EXPECT_EQ(first_byte(buffer), second);
        }
        // The memory itself refuses writers (a writable buffer maps a copy).
        GstMapInfo map;
        EXPECT_FALSE(gst_memory_map(gst_buffer_peek_memory(buffer, 0), &map, GST_MAP_WRITE));
        gst_buffer_unref(buffer);
    }
    for (int index : {-1, 2})
        EXPECT_EQ(ext::gst::pb::wrap_data(message, index), nullptr) << index;
    EXPECT_EQ(ext::gst::pb::wrap_first_data(message_of({})), nullptr);
    // An empty item gives an empty buffer.
    GstBuffer* empty = ext::gst::pb::wrap_first_data(message_of({""}));
    ASSERT_NE(empty, nullptr);
    EXPECT_EQ(gst_buffer_get_size(empty), 0u);
    gst_buffer_unref(empty);
    EXPECT_EQ(message.use_count(), 1);
}

TEST_F(Message_memory, shares_read_the_same_bytes_and_hold_the_message_until_the_last_one_goes)
{
    auto message = message_of({"0123456789"});
    const char* bytes = message->read()->data(0).buffer().data();
    std::weak_ptr<cmp::msg::Base_type_safe> watch = message;
    GstBuffer* whole = ext::gst::pb::wrap_first_data(std::move(message));
    ASSERT_NE(whole, nullptr);

    // A region of a region: shares of the memory, no copy.
    GstBuffer* middle = gst_buffer_copy_region(whole, GST_BUFFER_COPY_MEMORY, 2, 6);
    GstBuffer* inner = gst_buffer_copy_region(middle, GST_BUFFER_COPY_MEMORY, 1, 3);
    // A deep copy has bytes of its own.
    GstBuffer* deep = gst_buffer_copy_deep(whole);
    EXPECT_EQ(bytes_of(middle), "234567");
    EXPECT_EQ(first_byte(middle), bytes + 2);
    EXPECT_EQ(bytes_of(inner), "345");
    EXPECT_EQ(first_byte(inner), bytes + 3);
    EXPECT_TRUE(GST_MEMORY_IS_READONLY(gst_buffer_peek_memory(inner, 0)));
    EXPECT_EQ(bytes_of(deep), "0123456789");
    EXPECT_NE(first_byte(deep), bytes);
    // Made writable, a share becomes a copy and the message stays as it was.
    inner = gst_buffer_make_writable(inner);
    GstMapInfo map;
    ASSERT_TRUE(gst_buffer_map(inner, &map, GST_MAP_WRITE));
    map.data[0] = 'x';
    gst_buffer_unmap(inner, &map);
    EXPECT_EQ(bytes_of(inner), "x45");
    EXPECT_EQ(std::string(bytes, 10), "0123456789");

    gst_buffer_unref(whole);
    gst_buffer_unref(deep);
    gst_buffer_unref(inner);
    EXPECT_FALSE(watch.expired()); // the middle share still reads it
    EXPECT_EQ(bytes_of(middle), "234567");
    gst_buffer_unref(middle);
    EXPECT_TRUE(watch.expired());
}

} // namespace
} // namespace keldo::test
