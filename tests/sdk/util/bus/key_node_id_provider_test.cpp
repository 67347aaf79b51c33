/*
 * Checks a two-way table between keys and numeric node identifiers. insert ties a pair chosen by
 * the caller, id finds a key's identifier or ties a new one, key looks up the other way, and next
 * takes a number from the counter without tying it. A tie is one to one, and id may be called from
 * several threads at once.
 */
#include "keldo/exception.h"
#include "keldo/util/bus/key_node_id_provider.h"

#include <gtest/gtest.h>

#include <set>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

namespace
{
using Provider = keldo::util::bus::Key_node_id_provider<std::string>;
using keldo::util::bus::Node_id;

TEST(Key_node_id_provider, ties_keys_and_identifiers_in_both_directions)
{
    Provider ids;
    // This uses up 0, so the first key that id ties on its own below gets 1.
    EXPECT_EQ(ids.next(), 0u);
    ids.insert("recorder/in", 0);
    EXPECT_EQ(ids.id("recorder/in"), 0u);
    EXPECT_EQ(ids.key(0), "recorder/in");

    // An unknown key gets the next identifier, then keeps it.
    EXPECT_EQ(ids.id("camera/out"), 1u);
    EXPECT_EQ(ids.id("camera/out"), 1u);
    EXPECT_EQ(ids.key(1), "camera/out");
    EXPECT_EQ(ids.next(), 2u);
}

TEST(Key_node_id_provider, refuses_a_second_tie_of_either_side)
{
    Provider ids;
    ids.insert("a", 3);
    EXPECT_THROW(ids.insert("a", 4), keldo::First_already_present);
    EXPECT_THROW(ids.insert("b", 3), keldo::Second_already_present);
    // The refused inserts left nothing behind: "a" keeps 3, and 4 is still unknown.
    EXPECT_EQ(ids.id("a"), 3u);
    EXPECT_THROW(ids.key(4), std::out_of_range);
    try
    {
        // Unlike id, key creates nothing for an unknown argument; it throws.
        ids.key(99);
        FAIL() << "no exception";
    }
    catch (const std::out_of_range& e)
    {
        EXPECT_STREQ(e.what(), "invalid unordered_map<K, T> key");
    }
}

TEST(Key_node_id_provider, first_look_ups_from_many_threads_get_distinct_stable_identifiers)
{
    constexpr int thread_count = 8;
    constexpr int key_count = 200;
    Provider ids;
    // Sized before the threads start, and each thread appends only to its own inner vector, so no
    // lock is needed.
    std::vector<std::vector<Node_id>> seen(thread_count);
    std::vector<std::thread> threads;
    for (int t = 0; t < thread_count; ++t)
    {
        threads.emplace_back(
            [&, t]
            {
                // Every thread asks for the same keys, in different orders.
                for (int i = 0; i < key_count; ++i)
                {
                    // Thread 0 steps by 1 and meets all 200 keys in order. Thread 1 steps by 2 and
                    // meets the 100 even ones twice, so repeated look-ups are mixed with first
                    // ones.
                    const int k = (i * (t + 1)) % key_count;
                    seen[t].push_back(ids.id("key " + std::to_string(k)));
                }
            });
    }
    for (auto& thread : threads)
        thread.join();

    std::set<Node_id> distinct;
    for (int k = 0; k < key_count; ++k)
    {
        const Node_id id = ids.id("key " + std::to_string(k));
        distinct.insert(id);
        EXPECT_EQ(ids.key(id), "key " + std::to_string(k));
    }
    EXPECT_EQ(distinct.size(), static_cast<std::size_t>(key_count));
    // 200 keys used exactly the numbers 0 to 199. A thread that lost the race for a key must not
    // have used up a number.
    EXPECT_EQ(ids.next(), static_cast<Node_id>(key_count));
    for (int t = 0; t < thread_count; ++t)
        for (int i = 0; i < key_count; ++i)
            EXPECT_EQ(seen[t][i], ids.id("key " + std::to_string((i * (t + 1)) % key_count)));
}

} // namespace
