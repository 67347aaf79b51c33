#include "keldo/ext/openssl/crypto/sha256.h"
#include "keldo/util/rec/overlapped_sha256.h"

#include <gtest/gtest.h>

#include <sys/uio.h>

#include <algorithm>
#include <cerrno>
#include <string>
#include <vector>

namespace
{
using keldo::ext::openssl::crypto::Sha256;
using keldo::msg::container::v1::Overlapped_sha256;

std::string one_shot(const std::string& bytes)
{
    Sha256 hash;
    hash.update(bytes.data(), bytes.size());
    hash.final();
    return hash.hex();
}

// A record of the test: its size and how many of its bytes its write
// reports to have reached the file (all of them unless cut short).
struct Record
{
    std::size_t size;
    std::size_t reached;
};

// Records below and above the size that is hashed beside the writing, in
// every order, some of them cut short: each digest is that of the bytes of
// the whole records in the order given. Every record's buffer is overwritten
// once its write has returned, so a hash still reading it afterwards would
// change the digest.
TEST(Overlapped_sha256, digests_the_whole_records_in_order_whichever_thread_hashes_them)
{
    const std::size_t large = Overlapped_sha256::background_threshold;
    const std::vector<std::vector<Record>> cases = {
        {},
        {{0, 0}},
        {{3, 3}, {70, 70}},
        {{large, large}, {large + 1, large + 1}, {5 * large, 5 * large}},
        {{1, 1}, {large + 7, large + 7}, {0, 0}, {2, 2}, {3 * large, 3 * large}, {9, 9}},
        // Cut short: in the prefix, inside a piece, at a piece's end, nothing at all.
        {{2 * large, 1}, {large, large}, {10, 5}, {3 * large, large + 4}, {4 * large, 0}, {large - 1, 8}},
    };
    Overlapped_sha256 hash;
    for (const auto& records : cases)
    {
        hash.reset();
        std::string whole;
        for (std::size_t i = 0; i < records.size(); ++i)
        {
            const unsigned char prefix[3] = {static_cast<unsigned char>(i), 0x5a, 0xff};
            const std::size_t prefix_length = std::min<std::size_t>(i % 4, records[i].size);
            std::string body(records[i].size - prefix_length, static_cast<char>('A' + i));
            // The body in two pieces, so that the record comes in three.
            const std::size_t half = body.size() / 2;
            const iovec pieces[3] = {{const_cast<unsigned char*>(prefix), prefix_length},
                                     {body.data(), half},
                                     {body.data() + half, body.size() - half}};
            int calls = 0;
            const auto written =
                hash.write(pieces, 3, records[i].size,
                           [&]
                           {
                               ++calls;
                               return Overlapped_sha256::Written{
                                   records[i].reached, records[i].reached == records[i].size ? 0 : ENOSPC};
                           });
            EXPECT_EQ(calls, 1);
            EXPECT_EQ(written.bytes, records[i].reached);
            if (records[i].reached == records[i].size)
                whole.append(reinterpret_cast<const char*>(prefix), prefix_length).append(body);
            body.assign(body.size(), '#');
        }
        EXPECT_EQ(hash.final_hex(), one_shot(whole)) << records.size() << " records";
    }
}

// A record cut short that cannot be taken back out of the file stays in the
// digest with the part of it that reached the file, whichever way it was hashed.
TEST(Overlapped_sha256, takes_the_part_of_a_record_cut_short_that_stays_in_the_file)
{
    for (const std::size_t size : {std::size_t{100}, 3 * Overlapped_sha256::background_threshold})
    {
        const std::string first(size, 'f');
        const std::string second(size, 's');
        Overlapped_sha256 hash;
        const iovec whole{const_cast<char*>(first.data()), first.size()};
        hash.write(&whole, 1, size, [&] { return Overlapped_sha256::Written{size, 0}; });
        const iovec torn[2] = {{const_cast<char*>(second.data()), 10},
                               {const_cast<char*>(second.data()) + 10, size - 10}};
        const std::size_t reached = size / 2 + 1;
        hash.write(torn, 2, size, [&] { return Overlapped_sha256::Written{reached, EFBIG}; });
        hash.add(torn, 2, reached);
        EXPECT_EQ(hash.final_hex(), one_shot(first + second.substr(0, reached))) << size;
    }
}

} // namespace
