/*
 * Checks that Singleton_holder makes singletons in list order and releases them in reverse, even
 * when making one fails halfway, and that Singleton_use_report names those still in use
 * afterwards. The list entries come from Recording_table, whose accessors and deleters append to
 * one event list for the tests to compare. The entries capture the table's address, so the table
 * must stay in place and outlive them and the objects they make.
 */
#include "keldo/util/app/singleton_holder.h"

#include "keldo/exception.h"

#include <gtest/gtest.h>

#include <sstream>

namespace
{

using namespace keldo::util::app;

// A table of stand-in singletons that record when they are made and released.
struct Recording_table
{
    std::vector<std::string> events;
    // Weak, so that the table can count uses without keeping an object alive and holding back its
    // "release" event.
    std::vector<std::weak_ptr<int>> made;

    Host_singleton entry(const std::string& name, bool yields = true)
    {
        // The lambdas keep this index rather than a reference, because adding later entries may
        // move the vector's elements.
        const std::size_t index = made.size();
        made.emplace_back();
        return {"unused",
                [this, name, yields, index]() -> std::shared_ptr<void>
                {
                    // Noted before the check, so an entry that yields nothing still leaves a
                    // "make" event.
                    events.push_back("make " + name);
                    if (!yields)
                        return nullptr;
                    auto object = std::shared_ptr<int>(new int(0),
                                                       [this, name](int* p)
                                                       {
                                                           events.push_back("release " + name);
                                                           delete p;
                                                       });
                    made[index] = object;
                    return object;
                },
                [this, index] { return made[index].use_count(); }};
    }
};

TEST(Singleton_holder, makes_in_table_order_and_releases_in_reverse)
{
    Recording_table table;
    const std::vector<Host_singleton> singletons = {table.entry("registry"), table.entry("logger"),
                                                    table.entry("pool")};
    {
        Singleton_holder holder(singletons);
        EXPECT_EQ(table.events, (std::vector<std::string>{"make registry", "make logger", "make pool"}));
    }
    EXPECT_EQ(table.events, (std::vector<std::string>{"make registry", "make logger", "make pool",
                                                      "release pool", "release logger", "release registry"}));
}

TEST(Singleton_holder, an_accessor_yielding_nothing_fails_and_releases_what_was_made)
{
    Recording_table table;
    const std::vector<Host_singleton> singletons = {table.entry("registry"), table.entry("logger"),
                                                    table.entry("pool", false), table.entry("never")};
    // Making stops at the first null: "never" has no event at all, and "pool" has no release
    // because no object existed.
    EXPECT_THROW(Singleton_holder holder(singletons), keldo::Invalid_pointer);
    EXPECT_EQ(table.events, (std::vector<std::string>{"make registry", "make logger", "make pool",
                                                      "release logger", "release registry"}));
}

TEST(Singleton_use_report, lists_the_singletons_still_held_after_the_holder)
{
    Recording_table table;
    std::vector<Host_singleton> singletons = {table.entry("a"), table.entry("b")};
    singletons[0].report_name = "First_singleton";
    singletons[1].report_name = "Second_singleton";
    std::ostringstream out;
    std::shared_ptr<int> kept;
    {
        // Must be declared before the holder. Locals are destroyed in reverse, so the report then
        // counts after the holder has let go; the other way round it would count the holder's own
        // references.
        Singleton_use_report report(out, singletons);
        Singleton_holder holder(singletons);
        // Takes a second reference to entry 1. When the holder drops its own, one use is left,
        // while entry 0 falls to zero and is not reported.
        kept = table.made[1].lock();
    }
    EXPECT_EQ(out.str(), "Error: Second_singleton use count is not zero but 1.\n");
}

} // namespace
