#include "keldo/ext/openssl/crypto/sha256.h"
#include "keldo/util/rec/overlapped_sha256.h"

#include <gtest/gtest.h>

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

// Parts below and above the size that goes to the hashing thread, in every
// order, and a hash used again after a reset: each digest is that of the
// bytes in the order given.
TEST(Overlapped_sha256, digests_the_parts_in_order_whichever_thread_hashes_them)
{
    const std::size_t large = Overlapped_sha256::background_threshold;
    const std::vector<std::vector<std::size_t>> cases = {
        {},
        {0},
        {3, 70},
        {large, large + 1, 5 * large},
        {1, large + 7, 0, 2, 3 * large, 9},
    };
    Overlapped_sha256 hash;
    for (const auto& sizes : cases)
    {
        hash.reset();
        // Each body lives until the digest is taken, as the rule asks.
        std::vector<std::string> bodies;
        bodies.reserve(sizes.size());
        std::string all;
        for (std::size_t i = 0; i < sizes.size(); ++i)
        {
            const unsigned char prefix[3] = {static_cast<unsigned char>(i), 0x5a, 0xff};
            bodies.emplace_back(sizes[i], static_cast<char>('A' + i));
            hash.update(prefix, i % 4, bodies.back().data(), bodies.back().size());
            all.append(reinterpret_cast<const char*>(prefix), i % 4);
            all += bodies.back();
        }
        EXPECT_EQ(hash.final_hex(), one_shot(all)) << sizes.size() << " parts";
    }
}

} // namespace
