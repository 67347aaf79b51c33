// The programs' host singletons in the holder: all of them live while it
// does, none is left after it, and a second logger is refused meanwhile.
#include "keldo/app/host_singletons.h"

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

using keldo::app::host_singletons;
using keldo::util::app::Singleton_holder_with_report;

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
        Singleton_holder_with_report host(out, host_singletons());
        // The holder, nine deleters and the extension manager's shares.
        EXPECT_EQ(keldo::Singleton_registry::use_count(), 11);
        EXPECT_EQ(keldo::Cleaner::use_count(), 1);
        EXPECT_EQ(keldo::log::Logger::use_count(), 2); // the holder and the extension manager
        // The holder, the timer and the extension manager.
        EXPECT_EQ(keldo::ext::bst::asio::Io_service_context::use_count(), 3);
        EXPECT_EQ(keldo::util::Period_timer::use_count(), 1);
        auto info = keldo::util::app::Application_info::instance();
        EXPECT_EQ(info->machine_identifier(), keldo::util::app::this_machine_identifier());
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
        Singleton_holder_with_report host(out, host_singletons());
        kept = keldo::log::Logger::instance();
    }
    EXPECT_EQ(out.str(), "Error: Singleton_registry use count is not zero but 1.\n"
                         "Error: keldo::log::Logger_singleton use count is not zero but 1.\n");
}

TEST_F(Host_singletons, a_second_logger_is_refused_while_the_holder_lives)
{
    std::ostringstream out;
    Singleton_holder_with_report host(out, host_singletons());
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
