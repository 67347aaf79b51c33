#include "keldo/cleaner.h"
#include "keldo/exception.h"
#include "keldo/singleton_registry.h"

#include <gtest/gtest.h>

#include <atomic>
#include <set>
#include <thread>
#include <vector>

namespace
{

using keldo::Singleton_registry;

struct Counted
{
    static inline std::atomic<int> made{0};
    static inline std::atomic<int> destroyed{0};
    Counted() { ++made; }
    ~Counted() { ++destroyed; }
};

keldo::Singleton_slot<Counted>& counted_slot()
{
    static keldo::Singleton_slot<Counted> slot;
    return slot;
}

std::shared_ptr<Counted> counted_instance()
{
    return counted_slot().instance([] { return std::make_unique<Counted>(); });
}

TEST(Singleton_registry, refuses_a_type_twice_until_it_is_unregistered)
{
    auto registry = Singleton_registry::instance();
    EXPECT_EQ(Singleton_registry::instance(), registry);
    struct Local_type
    {
    };
    registry->register_singleton(typeid(Local_type));
    EXPECT_TRUE(registry->is_registered(typeid(Local_type)));
    try
    {
        registry->register_singleton(typeid(Local_type));
        FAIL() << "registered twice";
    }
    catch (const keldo::Singleton_registered_twice& e)
    {
        EXPECT_NE(std::string(e.what()).find("Local_type' registered twice."), std::string::npos) << e.what();
    }
    registry->unregister_singleton(typeid(Local_type));
    EXPECT_NO_THROW(registry->register_singleton(typeid(Local_type)));
    registry->unregister_singleton(typeid(Local_type));
}

TEST(Singleton_registry, lives_while_some_singleton_holds_it)
{
    EXPECT_EQ(Singleton_registry::use_count(), 0);
    auto counted = counted_instance();
    EXPECT_EQ(Singleton_registry::use_count(), 1); // the deleter's reference
    EXPECT_TRUE(Singleton_registry::instance()->is_registered(typeid(Counted)));
    counted.reset();
    EXPECT_EQ(Singleton_registry::use_count(), 0);
    EXPECT_FALSE(Singleton_registry::instance()->is_registered(typeid(Counted)));
}

TEST(Singleton_registry, set_instance_hands_over_a_registry_and_refuses_an_empty_one)
{
    auto host = std::make_shared<Singleton_registry>();
    Singleton_registry::set_instance(host);
    EXPECT_EQ(Singleton_registry::instance(), host);
    EXPECT_THROW(Singleton_registry::set_instance(nullptr), keldo::Invalid_pointer);
    EXPECT_EQ(Singleton_registry::instance(), host);
    // The library keeps no owner of its own.
    host.reset();
    EXPECT_EQ(Singleton_registry::use_count(), 0);
}

TEST(Singleton_slot, concurrent_first_calls_make_one_instance_and_release_makes_a_fresh_one)
{
    const int made_before = Counted::made;
    std::vector<std::shared_ptr<Counted>> seen(8);
    std::vector<std::thread> threads;
    for (auto& slot : seen)
        threads.emplace_back([&slot] { slot = counted_instance(); });
    for (auto& thread : threads)
        thread.join();
    EXPECT_EQ(Counted::made, made_before + 1);
    EXPECT_EQ(std::set<std::shared_ptr<Counted>>(seen.begin(), seen.end()).size(), 1u);
    EXPECT_EQ(counted_slot().use_count(), 8);

    seen.clear();
    EXPECT_EQ(counted_slot().use_count(), 0);
    auto again = counted_instance();
    EXPECT_EQ(Counted::made, made_before + 2);
}

TEST(Singleton_slot, an_instance_made_while_the_last_owner_releases_the_old_one_is_no_second_registration)
{
    // Each thread makes and drops the instance over and over, so that many
    // makes meet another thread's release between the last owner letting go
    // and the type's unregistration.
    std::atomic<int> refused{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t)
    {
        threads.emplace_back(
            [&refused]
            {
                for (int i = 0; i < 20000; ++i)
                {
                    try
                    {
                        auto instance = counted_instance();
                    }
                    catch (const keldo::Singleton_registered_twice&)
                    {
                        ++refused;
                    }
                }
            });
    }
    for (auto& thread : threads)
        thread.join();
    EXPECT_EQ(refused, 0);
    EXPECT_EQ(counted_slot().use_count(), 0);
    EXPECT_FALSE(Singleton_registry::instance()->is_registered(typeid(Counted)));
}

TEST(Singleton_slot, a_second_slot_of_a_live_type_is_refused_and_its_object_dropped)
{
    auto live = counted_instance();
    const int destroyed_before = Counted::destroyed;
    keldo::Singleton_slot<Counted> other_module_slot;
    EXPECT_THROW(other_module_slot.instance([] { return std::make_unique<Counted>(); }),
                 keldo::Singleton_registered_twice);
    EXPECT_EQ(Counted::destroyed, destroyed_before + 1);
    EXPECT_EQ(other_module_slot.use_count(), 0);
    EXPECT_EQ(counted_instance(), live);
}

TEST(Cleaner, release_runs_clean_ups_in_key_order_and_survives_failing_ones)
{
    std::vector<std::string> ran;
    keldo::Cleaner::add_clean_up("b", [&] { ran.push_back("b"); });
    keldo::Cleaner::add_clean_up("a", [&] { ran.push_back("a"); });
    keldo::Cleaner::add_clean_up("c", {});
    keldo::Cleaner::add_clean_up("d", [] { throw std::runtime_error("failed"); });
    keldo::Cleaner::add_clean_up("e", [&] { ran.push_back("e"); });

    auto cleaner = keldo::Cleaner::instance();
    EXPECT_EQ(keldo::Cleaner::use_count(), 1);
    cleaner.reset();
    EXPECT_EQ(ran, (std::vector<std::string>{"a", "b", "e"}));

    // The table is empty afterwards.
    keldo::Cleaner::instance().reset();
    EXPECT_EQ(ran.size(), 3u);
}

} // namespace
