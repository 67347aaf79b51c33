#include "keldo/util/app/singleton_holder.h"

#include "keldo/cleaner.h"
#include "keldo/exception.h"
#include "keldo/ext/bst/asio/io_service_context.h"
#include "keldo/log/logger.h"
#include "keldo/singleton_registry.h"
#include "keldo/util/app/application_info.h"
#include "keldo/util/period_timer.h"
#include "support/environment_variable.h"
#include "support/temporary_folder.h"

#include <gtest/gtest.h>

#include <sstream>

namespace
{

using namespace keldo::util::app;

// A table of stand-in singletons that record when they are made and released.
struct Recording_table
{
    std::vector<std::string> events;
    std::vector<std::weak_ptr<int>> made;

    Host_singleton entry(const std::string& name, bool yields = true)
    {
        const std::size_t index = made.size();
        made.emplace_back();
        return {"unused",
                [this, name, yields, index]() -> std::shared_ptr<void>
                {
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
        Singleton_use_report report(out, singletons);
        Singleton_holder holder(singletons);
        kept = table.made[1].lock();
    }
    EXPECT_EQ(out.str(), "Error: Second_singleton use count is not zero but 1.\n");
}

class Host_singletons : public ::testing::Test
{
  protected:
    keldo::test::Temporary_folder folder;
    keldo::test::Environment_variable app_data{"APPDATA", folder.path().string()};
};

TEST_F(Host_singletons, live_while_held_and_none_is_reported_after_a_clean_release)
{
    std::ostringstream out;
    {
        Singleton_use_report report(out);
        Singleton_holder holder;
        // The holder, nine deleters and the extension manager's shares.
        EXPECT_EQ(keldo::Singleton_registry::use_count(), 11);
        EXPECT_EQ(keldo::Cleaner::use_count(), 1);
        EXPECT_EQ(keldo::log::Logger::use_count(), 2); // the holder and the extension manager
        // The holder, the timer and the extension manager.
        EXPECT_EQ(keldo::ext::bst::asio::Io_service_context::use_count(), 3);
        EXPECT_EQ(keldo::util::Period_timer::use_count(), 1);
        auto info = Application_info::instance();
        EXPECT_EQ(info->machine_identifier(), this_machine_identifier());
        EXPECT_TRUE(std::filesystem::is_directory(info->user_data_directory()));
        EXPECT_GE(keldo::ext::bst::asio::Io_service_context::instance()->thread_count(), 20u);
    }
    EXPECT_EQ(out.str(), "");
    for (const auto& singleton : host_singletons())
        EXPECT_EQ(singleton.use_count(), 0) << singleton.report_name;
}

TEST_F(Host_singletons, a_logger_kept_past_the_holder_is_reported_with_the_registry)
{
    std::ostringstream out;
    std::shared_ptr<keldo::log::Logger> kept;
    {
        Singleton_use_report report(out);
        Singleton_holder holder;
        kept = keldo::log::Logger::instance();
    }
    EXPECT_EQ(out.str(), "Error: Singleton_registry use count is not zero but 1.\n"
                         "Error: keldo::log::Logger_singleton use count is not zero but 1.\n");
}

TEST_F(Host_singletons, a_second_logger_is_refused_while_the_holder_lives)
{
    std::ostringstream out;
    Singleton_holder_with_report host(out);
    keldo::log::Logger second;
    try
    {
        keldo::Singleton_registry::instance()->register_singleton(typeid(second));
        FAIL() << "registered twice";
    }
    catch (const keldo::Singleton_registered_twice& e)
    {
        EXPECT_STREQ(e.what(), "keldo: Singleton 'keldo::log::Logger' registered twice.");
    }
}

} // namespace
