#include "keldo/cmp/plg/plugin_singletons.h"

#include "keldo/exception.h"
#include "keldo/ext/bst/asio/io_service_context.h"
#include "keldo/ext/cuda/ent/context_provider.h"
#include "keldo/log/logger.h"
#include "keldo/res/credentials_manager_subject.h"
#include "keldo/singleton_registry.h"
#include "keldo/util/rec/recording_manager.h"

#include "support/captured_log.h"
#include "support/log_lines.h"

#include <gtest/gtest.h>

#include <string>

namespace
{
using keldo::cmp::plg::install_singletons;
using keldo::cmp::plg::Plugin_singletons;
using keldo::test::Captured_log;
using keldo::test::count_lines;

int created_lines(const Captured_log& log, const std::string& name)
{
    return count_lines(log, "Debug", "keldo::cmp::plg::Plugin_singletons: " + name + " singleton created.");
}

TEST(Plugin_singletons, creates_what_is_missing_and_says_so)
{
    if (keldo::log::Logger::use_count() > 0 || keldo::ext::bst::asio::Io_service_context::use_count() > 0)
        GTEST_SKIP() << "another test of this process holds the singletons";
    Captured_log log;
    {
        const Plugin_singletons singletons;
        EXPECT_TRUE(singletons.singleton_registry && singletons.logger && singletons.io_service_context &&
                    singletons.credentials_manager_subject && singletons.cuda_context_provider &&
                    singletons.recording_manager);
        EXPECT_EQ(singletons.recording_manager, keldo::util::rec::Recording_manager::instance());
    }
    for (const char* name :
         {"keldo::log::Logger", "keldo::ext::bst::asio::Io_service_context",
          "keldo::res::Credentials_manager_subject", "keldo::ext::cuda::ent::Context_provider",
          "keldo::util::rec::Recording_manager"})
        EXPECT_EQ(created_lines(log, name), 1) << name;
    // Released again: nothing of the record is left.
    EXPECT_EQ(keldo::util::rec::Recording_manager::use_count(), 0);
    EXPECT_EQ(keldo::ext::bst::asio::Io_service_context::use_count(), 0);
}

TEST(Plugin_singletons, says_nothing_of_singletons_that_exist)
{
    const auto logger = keldo::log::Logger::instance();
    const auto pool = keldo::ext::bst::asio::Io_service_context::instance();
    const auto credentials = keldo::res::Credentials_manager_subject::instance();
    const auto cuda = keldo::ext::cuda::ent::Context_provider::instance();
    const auto recording = keldo::util::rec::Recording_manager::instance();
    Captured_log log;
    const Plugin_singletons singletons;
    EXPECT_EQ(singletons.io_service_context, pool);
    for (const auto& message : log.messages())
        EXPECT_EQ(message.find("singleton created."), std::string::npos) << message;
}

TEST(Plugin_singletons, a_plugin_refuses_a_missing_record_or_entry)
{
    EXPECT_THROW(install_singletons(nullptr), keldo::Invalid_pointer);
    Plugin_singletons singletons;
    EXPECT_NO_THROW(install_singletons(&singletons));
    singletons.cuda_context_provider.reset();
    EXPECT_THROW(install_singletons(&singletons), keldo::Invalid_pointer);
}

} // namespace
