#include "keldo/xtn/extension.h"

#include "keldo/exception.h"
#include "keldo/ext/bst/asio/io_service_context.h"
#include "keldo/log/logger.h"
#include "keldo/singleton_registry.h"

#include "support/captured_log.h"
#include "support/log_lines.h"

#include <boost/property_tree/ptree.hpp>

#include <gtest/gtest.h>

namespace keldo::xtn
{
namespace
{

class Owner : public Capability_owner
{
  public:
    void add(const std::string& name) { add_capability(name); }
};

TEST(Capability_owner_test, NamesAreExactAndAddedOnce)
{
    Owner owner;
    owner.add("program_options");
    owner.add("application_info");
    EXPECT_TRUE(owner.has_capability("program_options"));
    EXPECT_FALSE(owner.has_capability("Program_options"));
    EXPECT_FALSE(owner.has_capability("program_options "));
    EXPECT_EQ(owner.capabilities(), (std::set<std::string>{"application_info", "program_options"}));
    EXPECT_THROW(owner.add("program_options"), cntr::Map_insertion_failure);
}

TEST(Extension_singletons_test, LogsOnlyTheSingletonsItCreated)
{
    const auto registry = Singleton_registry::instance();
    const auto pool = ext::bst::asio::Io_service_context::instance();
    test::Captured_log log;
    {
        const Extension_singletons created;
        EXPECT_EQ(created.logger.use_count(), 1);
    }
    {
        const auto logger = log::Logger::instance();
        const Extension_singletons existing;
        EXPECT_EQ(existing.registry, registry);
        EXPECT_EQ(existing.logger, logger);
        EXPECT_EQ(existing.thread_pool, pool);
    }
    const auto messages = log.messages();
    EXPECT_EQ(messages, (std::vector<std::string>{
                            "keldo::xtn::Extension_singletons: keldo::log::Logger singleton created."}));
}

TEST(Extension_singletons_test, AdoptingARecordWithAnEmptyMemberIsRefused)
{
    Extension_singletons singletons;
    EXPECT_NO_THROW(adopt_singletons(singletons));
    singletons.logger.reset();
    EXPECT_THROW(adopt_singletons(singletons), Invalid_pointer);
}

TEST(Extension_singletons_test, AdoptingInstallsTheRecordsRegistryBeforeCheckingTheRest)
{
    const auto own = Singleton_registry::instance();
    Extension_singletons host;
    host.registry = std::make_shared<Singleton_registry>();
    host.logger.reset();
    EXPECT_THROW(adopt_singletons(host), Invalid_pointer);
    EXPECT_EQ(Singleton_registry::instance(), host.registry);

    host.registry.reset();
    EXPECT_THROW(adopt_singletons(host), Invalid_pointer);
    Singleton_registry::set_instance(own);
    EXPECT_EQ(Singleton_registry::instance(), own);
}

} // namespace
} // namespace keldo::xtn
