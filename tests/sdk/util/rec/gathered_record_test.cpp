#include "keldo/util/rec/gathered_record.h"

#include "keldo/pb/container/v1/BaseType.pb.h"

#include <gtest/gtest.h>

#include <climits>
#include <functional>
#include <string>
#include <vector>

namespace
{
namespace pbc = keldo::pb::container::v1;
using keldo::msg::container::v1::Gathered_record;

std::string joined(const Gathered_record& record)
{
    std::string bytes;
    for (const iovec& piece : record.pieces())
        bytes.append(static_cast<const char*>(piece.iov_base), piece.iov_len);
    return bytes;
}

bool refers_to(const Gathered_record& record, const std::string& field)
{
    for (const iovec& piece : record.pieces())
        if (piece.iov_base == field.data() && piece.iov_len == field.size())
            return true;
    return false;
}

struct Case
{
    const char* name;
    std::function<void(pbc::BaseType&)> fill;
};

TEST(Gathered_record, pieces_hold_exactly_the_serialized_message_and_refer_to_large_fields)
{
    const std::vector<Case> cases = {
        {"empty", [](pbc::BaseType&) {}},
        {"small fields only", [](pbc::BaseType& m) { m.set_sourceid("cam"); }},
        {"one 10 KiB buffer",
         [](pbc::BaseType& m)
         {
             m.set_sourceid("cam");
             m.add_data()->set_buffer(std::string(10240, 'k'));
         }},
        // Fields around the size of the encoder's blocks, some copied, some referred to.
        {"buffers around a block",
         [](pbc::BaseType& m)
         {
             for (int size = Gathered_record::block - 40; size < Gathered_record::block + 40; size += 7)
             {
                 auto& item = *m.add_data();
                 item.set_dataid("item" + std::to_string(size));
                 item.set_buffer(std::string(static_cast<std::size_t>(size), static_cast<char>(size)));
             }
         }},
        // More pieces than one system call takes.
        {"thousands of pieces",
         [](pbc::BaseType& m)
         {
             for (int i = 0; i < IOV_MAX + 100; ++i)
                 m.add_data()->set_buffer(std::string(2000, static_cast<char>(i)));
         }},
        {"large string field and a buffer of zero bytes",
         [](pbc::BaseType& m)
         {
             m.set_sourceid(std::string(50000, 's'));
             m.add_data()->set_buffer("");
         }},
    };
    Gathered_record record; // one for all cases: nothing of an earlier message may remain
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        pbc::BaseType message;
        c.fill(message);
        ASSERT_TRUE(record.serialize(message));
        EXPECT_EQ(record.size(), message.ByteSizeLong());
        EXPECT_EQ(joined(record), message.SerializePartialAsString());
        for (const auto& item : message.data())
        {
            if (item.buffer().size() > static_cast<std::size_t>(2 * Gathered_record::block))
            {
                EXPECT_TRUE(refers_to(record, item.buffer()));
            }
        }
        if (message.sourceid().size() > 2 * Gathered_record::block)
        {
            EXPECT_TRUE(refers_to(record, message.sourceid()));
        }
    }
}

} // namespace
