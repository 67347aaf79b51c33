/*
 * Checks what message_byte_size reports: the serialized size for the two container messages and
 * zero for other messages and null. The kind is decided by the text of the type name, and a name
 * that does not fit the class ends in Bad_down_cast. The last test makes a writer and a measuring
 * thread meet on a guarded container to show that the measurement waits for the lock.
 */
#include "keldo/cmp/message_size.h"

#include "keldo/cmp/compound_message.h"
#include "keldo/cmp/empty_message.h"
#include "keldo/cmp/msg/base_type_message.h"
#include "keldo/exception.h"
#include "keldo/pb/container/v1/BaseType.pb.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <future>
#include <thread>

namespace
{

using keldo::cmp::message_byte_size;
using keldo::cmp::msg::Base_type;
using keldo::cmp::msg::Base_type_safe;

std::shared_ptr<Base_type> container_with_coordinate()
{
    auto base_type = std::make_shared<Base_type>();
    base_type->add_coordinates()->set_mytype(keldo::pb::container::v1::coordinates::Coordinate::Time);
    return base_type;
}

TEST(Message_byte_size, ContainersCountTheirSerializedSize)
{
    const auto base_type = container_with_coordinate();
    const auto expected = base_type->ByteSizeLong();
    // Unrecognised messages count zero, so an empty container would let the comparisons below pass
    // for the wrong reason.
    ASSERT_GT(expected, 0u);
    EXPECT_EQ(message_byte_size(std::make_shared<keldo::cmp::msg::Base_type_message>(base_type)), expected);

    // The guarded container gets its own copy with equal content, so the same expected size
    // applies.
    auto safe = std::make_shared<Base_type_safe>(std::make_shared<Base_type>(*base_type));
    EXPECT_EQ(message_byte_size(std::make_shared<keldo::cmp::msg::Base_type_safe_message>(safe)), expected);
}

TEST(Message_byte_size, OtherMessagesCountZero)
{
    EXPECT_EQ(message_byte_size(nullptr), 0u);
    EXPECT_EQ(message_byte_size(std::make_shared<keldo::cmp::Empty_message>()), 0u);
    EXPECT_EQ(message_byte_size(std::make_shared<keldo::cmp::Compound_message>()), 0u);
    // This one is recognised as a container, but with no field set it serializes to zero bytes.
    EXPECT_EQ(message_byte_size(
                  std::make_shared<keldo::cmp::msg::Base_type_message>(std::make_shared<Base_type>())),
              0u);
}

// A class that claims a container type name it does not have.
class Impostor : public keldo::cmp::Message
{
  public:
    const std::string& get_type() const override { return keldo::cmp::message_type::base_type_safe(); }
};

TEST(Message_byte_size, MismatchedClassIsABadDownCast)
{
    EXPECT_THROW(message_byte_size(std::make_shared<Impostor>()), keldo::Bad_down_cast);
}

// A message whose type name is its own text, not the shared name object.
class Named : public keldo::cmp::Message
{
  public:
    explicit Named(std::string type) : type_(std::move(type)) {}
    const std::string& get_type() const override { return type_; }

  private:
    std::string type_;
};

// The names are told apart by their text: a container name held elsewhere
// is still a container (and must be of its class), and names of the
// containers' lengths that differ in any place are no container.
TEST(Message_byte_size, TypeNamesAreComparedByTheirText)
{
    // Named is not a container class, so the exception proves that its name was recognised by
    // content although the string lives at another address.
    EXPECT_THROW(message_byte_size(std::make_shared<Named>(std::string("base_") + "type")), keldo::Bad_down_cast);
    EXPECT_THROW(message_byte_size(std::make_shared<Named>(std::string("base_type_") + "safe")),
                 keldo::Bad_down_cast);
    // Differences are placed at the first character ("case_type"), at the last ("base_typf",
    // "base_type_saff") and in the length. Had one of these been taken for a container, the cast
    // would have thrown instead of giving 0.
    for (const char* other : {"base_typ", "base_typf", "Base_type", "case_type", "base_type_saff", "aase_type_safe",
                              "base_type_saf", "base_type_safe_", ""})
        EXPECT_EQ(message_byte_size(std::make_shared<Named>(other)), 0u) << other;
}

TEST(Message_byte_size, SafeContainerIsMeasuredUnderItsReaderLock)
{
    auto safe = std::make_shared<Base_type_safe>();
    const auto message = std::make_shared<keldo::cmp::msg::Base_type_safe_message>(safe);
    std::atomic<bool> measured{false};
    // Declared outside the block because get() has to wait until the writer is gone; calling it
    // under the write lock would deadlock.
    std::future<std::uint64_t> size;
    {
        auto writer = safe->write();
        writer->add_coordinates()->set_mytype(keldo::pb::container::v1::coordinates::Coordinate::Geographic);
        // The explicit launch policy starts a thread at once. A deferred call would not run before
        // get() and would never meet the lock.
        size = std::async(std::launch::async,
                          [&]
                          {
                              const auto result = message_byte_size(message);
                              measured = true;
                              return result;
                          });
        // Gives the other thread time to reach the lock; a measurement that ignored it would
        // normally have set the flag by then.
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        EXPECT_FALSE(measured.load());
    }
    // The size includes the coordinate added under the lock, since the reader got in after the
    // writer had finished.
    EXPECT_EQ(size.get(), safe->read()->ByteSizeLong());
}

} // namespace
