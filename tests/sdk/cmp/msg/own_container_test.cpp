/*
 * Tests how a received message gets write access to its container: in place when nobody else holds
 * the message or the container, otherwise on a copy, so that other holders keep seeing the old
 * content. The tests steer this choice purely through shared pointer reference counts, which is
 * why the helper can hand out a second holder of the container. The last test reads the project's
 * sources instead of running the class, and fails when a file takes write access directly from a
 * message.
 */
#include "keldo/cmp/msg/own_container.h"

#include "keldo/pb/container/v1/BaseType.pb.h"

#include "support/file_text.h"
#include "support/source_tree.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <regex>
#include <string>
#include <vector>

namespace keldo::test
{
namespace
{

namespace fs = std::filesystem;
using cmp::msg::Base_type;
using cmp::msg::Base_type_safe;
using cmp::msg::Base_type_safe_message;
using cmp::msg::Own_container;

std::shared_ptr<const cmp::Message> container_message(const std::string& source_id,
                                                      std::shared_ptr<Base_type_safe>* kept = nullptr)
{
    auto container = std::make_shared<Base_type>();
    container->set_sourceid(source_id);
    auto safe = std::make_shared<Base_type_safe>(std::move(container));
    // Has to come before the move below, which empties safe. The extra pointer raises the
    // container's reference count to two while the message itself still has a single holder.
    if (kept)
        *kept = safe;
    auto message = std::make_shared<Base_type_safe_message>(std::move(safe));
    // This id belongs to the message and is separate from the container's source id set above; the
    // copy test checks both.
    message->set_source_id("camera");
    return message;
}

std::string source_id_of(const std::shared_ptr<const cmp::Message>& message)
{
    // The id is returned by value, so it is copied out while the temporary read access still
    // exists.
    return cmp::message_cast<Base_type_safe_message>(message)->get_base_type_safe()->read()->sourceid();
}

TEST(Own_container, a_message_held_alone_is_changed_in_place)
{
    const auto received = container_message("raw");
    const Own_container own(received);
    EXPECT_FALSE(own.copied());
    own.write()->set_sourceid("coded");
    // Comparing addresses shows that message() refers to the caller's own pointer here. Hence
    // received has to outlive own.
    EXPECT_EQ(&own.message(), &received) << "passed on through the received pointer";
    EXPECT_EQ(source_id_of(received), "coded");
    EXPECT_EQ(received.use_count(), 1) << "no holder added";
}

// Another holder of the message, or of its container alone (a writer's
// queue): the change is made on a copy with the timestamp and source id.
TEST(Own_container, a_message_or_container_held_elsewhere_is_changed_on_a_copy)
{
    for (const bool container_only : {false, true})
    {
        SCOPED_TRACE(container_only ? "container held" : "message held");
        std::shared_ptr<Base_type_safe> container;
        const auto received = container_message("raw", container_only ? &container : nullptr);
        // Never read again; it exists only to raise the message's reference count in the first
        // round. In the second round it is null and container is the additional holder.
        const auto other = container_only ? nullptr : received;
        const Own_container own(received);
        EXPECT_TRUE(own.copied());
        own.write()->set_sourceid("coded");
        EXPECT_EQ(source_id_of(received), "raw");
        EXPECT_NE(own.message(), received);
        EXPECT_EQ(source_id_of(own.message()), "coded");
        EXPECT_EQ(own.message()->get_synchronization_timestamp(), received->get_synchronization_timestamp());
        EXPECT_EQ(own.message()->get_source_id(), "camera");
    }
}

TEST(Own_container, other_messages_are_refused)
{
    EXPECT_THROW(Own_container(nullptr), Invalid_pointer);
}

// The one way to a received container's write access: no source writes
// through get_base_type_safe() of a message.
TEST(Own_container, no_source_writes_a_message_container_around_it)
{
    // The \s* parts also match line breaks, so a call chain wrapped over several lines is found
    // too.
    const std::regex bypass(R"(get_base_type_safe\(\)\s*->\s*write\s*\()");
    std::vector<std::string> found;
    for_each_source(source_root(__FILE__), {"sdk/src", "plugins", "extensions", "apps"},
                    [&](const fs::path& file, const std::string& relative)
                    {
                        // A file is listed once, however many matches it contains.
                        if (std::regex_search(file_text(file), bypass))
                            found.push_back(relative);
                    });
    EXPECT_TRUE(found.empty()) << "change received containers through cmp::msg::Own_container: "
                               << testing::PrintToString(found);
}

} // namespace
} // namespace keldo::test
