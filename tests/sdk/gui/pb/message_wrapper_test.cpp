/*
 * Exercises the wrappers that give access to protobuf messages by field name, with QVariant
 * values. Sub-messages come back as wrapper pointers inside a QVariant, and writing through them
 * changes the outer message. Writable wrappers create a missing sub-message when it is asked for,
 * while the read-only ones over a guarded message leave it absent and hold the read lock for as
 * long as they live.
 */
#include "keldo/gui/pb/message_wrapper.h"

#include "keldo/pb/container/v1/BaseType.pb.h"
#include "support/qt/qt_test.h"

#include <atomic>
#include <chrono>
#include <thread>

namespace keldo::gui::pb
{
namespace
{

namespace v1 = keldo::pb::controlmessages::v1;
using Base_type_wrapper = Message_wrapper<keldo::pb::container::v1::BaseType>;

class Message_wrapper_test : public test::qt::Qt_test
{
};

TEST_F(Message_wrapper_test, repeated_fields_are_read_and_written_only_inside_the_list)
{
    Discovered_system_wrapper system;
    system.set("name", QStringLiteral("Lab"));
    auto* first = system.add("services").value<Message_wrapper_base*>();
    ASSERT_NE(first, nullptr);
    first->set("urn", QStringLiteral("keldo:service/control"));
    EXPECT_EQ(system.count("services"), 1u);
    // One service was added, so index 1 is already past the end and gives an invalid value.
    EXPECT_FALSE(system.get("services", 1).isValid());
    // For a field that is not repeated the index is ignored, so the value is written despite the
    // 5.
    system.set("name", QStringLiteral("Other"), 5);
    EXPECT_EQ(system.get("name"), QVariant("Other"));

    auto* security = system.get("services").value<Message_wrapper_base*>();
    security->add("security", QStringLiteral("curve"));
    // Writing one past the end does not append; the list grows through add().
    security->set("security", QStringLiteral("tls"), 1);
    EXPECT_EQ(security->count("security"), 1u);
    EXPECT_EQ(security->get("security", 0), QVariant("curve"));
    EXPECT_EQ(system.count("nope"), 0u);
    EXPECT_FALSE(system.get("nope").isValid());
}

TEST_F(Message_wrapper_test, values_are_written_when_their_type_converts)
{
    Message_wrapper<v1::RequestBase> request;
    request.set("Id", QStringLiteral("42"));
    EXPECT_EQ(request.get("Id"), QVariant(42));
    // What counts is whether the type can convert, not whether the text parses: a string is
    // accepted and "abc" becomes 0, while a list, further down, is refused and the 7 stays.
    request.set("Id", QStringLiteral("abc"));
    EXPECT_EQ(request.get("Id"), QVariant(0));
    request.set("Id", 7);
    request.set("Id", QVariantList{1, 2});
    EXPECT_EQ(request.get("Id"), QVariant(7));

    request.set("Type", 55);
    EXPECT_EQ(request.get("Type"), QVariant(55));
    // A number the enum does not define is ignored, so the 55 remains.
    request.set("Type", 12345);
    EXPECT_EQ(request.get("Type"), QVariant(55));
}

TEST_F(Message_wrapper_test, absent_sub_messages_are_made_by_writers_and_left_by_readers)
{
    auto guarded = std::make_shared<Control_message_safe>();
    {
        Control_message_safe_wrapper reader(guarded);
        // The request is absent, yet the reader gets a wrapper and not null; its fields read as
        // defaults, and count() still tells that nothing is there.
        auto* request = reader.get("Request").value<Const_message_wrapper_base*>();
        ASSERT_NE(request, nullptr);
        EXPECT_EQ(request->get("Id"), QVariant(0));
        EXPECT_EQ(reader.count("Request"), 0u);
        EXPECT_FALSE(reader.isRepeated("Request"));
        // Answered from the message's definition, not its content: no events are present.
        EXPECT_TRUE(reader.isRepeated("Events"));
        EXPECT_FALSE(reader.isRepeated("nope"));
    }
    EXPECT_FALSE(guarded->read()->has_request());

    Message_wrapper<v1::MessageBase> writer;
    auto* request = writer.get("Request").value<Message_wrapper_base*>();
    // Asking a writable wrapper for the sub-message has already created it, as the count of 1
    // shows.
    ASSERT_NE(request, nullptr);
    EXPECT_EQ(writer.count("Request"), 1u);
    EXPECT_TRUE(writer.toJson().contains("Request"));
    request->set("Type", 55);

    // Extensions are reached by their full names.
    auto* listing =
        request->get("keldo.pb.controlmessages.v1.LoadComponentsRequestMessage.LoadComponentsRequest")
            .value<Message_wrapper_base*>();
    ASSERT_NE(listing, nullptr);
    listing->add("Paths", QStringLiteral("/opt/plugins"));
    // Read through the generated accessors, which shows that the nested wrappers wrote into the
    // writer's own message and not into copies.
    EXPECT_EQ(writer.owned()
                  ->request()
                  .GetExtension(v1::LoadComponentsRequestMessage::LoadComponentsRequest)
                  .paths(0),
              "/opt/plugins");
}

TEST_F(Message_wrapper_test, clear_and_create)
{
    Base_type_wrapper data;
    data.set("SourceId", QStringLiteral("cam"));
    EXPECT_TRUE(data.hasMessage());
    // Clearing removes the message itself, which is "null" in JSON; create() then gives an empty
    // one, "{}", without the earlier SourceId.
    data.clear();
    EXPECT_FALSE(data.hasMessage());
    EXPECT_EQ(data.toJson(), "null");
    EXPECT_FALSE(data.get("SourceId").isValid());
    data.create();
    EXPECT_EQ(data.toJson(), "{}");
    EXPECT_EQ(data.count("SourceId"), 0u);
}

TEST_F(Message_wrapper_test, a_read_only_wrapper_holds_the_read_lock_while_it_lives)
{
    auto guarded = std::make_shared<Control_message_safe>();
    auto wrapper = std::make_unique<Control_message_safe_wrapper>(guarded);
    std::atomic<bool> written{false};
    std::thread writer(
        [&]
        {
            auto access = guarded->write();
            written = true;
        });
    // Gives the thread time to reach the lock. If it is slower than that, the check still passes,
    // so a busy machine cannot make it fail.
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_FALSE(written);
    // The wrapper has to go before the join: the thread waits for its read lock, and joining first
    // would block for good.
    wrapper.reset();
    writer.join();
    EXPECT_TRUE(written);
}

} // namespace
} // namespace keldo::gui::pb
