// The disk and encrypted sources made by the endpoint manager's factory.
#include "keldo/lyr/prs/document.h"
#include "keldo/lyr/prs/endpoint_manager.h"
#include "keldo/lyr/prs/message.h"
#include "keldo/lyr/prs/message_router.h"
#include "keldo/lyr/prs/pipe_manager.h"
#include "keldo/lyr/prs/runnable/encrypted_source_adapter.h"
#include "keldo/lyr/prs/runnable/filewriter_source_adapter.h"

#include "support/component/prs_messages.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

namespace
{
namespace prs = keldo::lyr::prs;
using Entry = prs::Endpoint_manager::Entry;

// An outgoing entry with a single option, which is what both kinds in this test need: a file name
// stem for the disk source, a key folder for the encrypted one.
std::shared_ptr<const Entry> entry(const std::string& url, const std::string& name,
                                   const std::string& option_key, const std::string& option_value)
{
    auto e = std::make_shared<Entry>();
    e->set_url(url);
    e->set_name(name);
    e->set_direction(Entry::OUTGOING);
    auto* option = e->add_options();
    option->set_key(option_key);
    option->set_value(option_value);
    return e;
}

TEST(Endpoint_adapter_makers, the_factory_makes_disk_sources_and_encrypted_sources_of_kept_adapters)
{
    auto router = std::make_shared<prs::msg::Message_router>();
    // Listens before the manager is attached and any entry registered, so neither of the two
    // announcements counted below can be missed.
    keldo::test::Prs_messages announced(*router, {prs::msg::types::runnable});
    auto manager = std::make_shared<prs::Endpoint_manager>(std::make_shared<prs::Pipe_manager>());
    manager->attach(router);

    // The folder is what follows "keldo:/location/" in the url, here "/data/rec" with its own
    // leading slash; hence the double slash. As the first adapter kept, it gets the number "0",
    // which the encrypted entry further down refers to.
    manager->register_entry(entry("keldo:/location//data/rec", "recordings", "filename_stem", "cam"));
    ASSERT_EQ(manager->adapters().size(), 1u);
    const auto disk =
        std::dynamic_pointer_cast<prs::runnable::Filewriter_source_adapter>(manager->adapters()[0]);
    ASSERT_TRUE(disk);
    EXPECT_EQ(disk->folder(), "/data/rec");
    EXPECT_EQ(prs::get(*disk->document()->read(), prs::Document_key::ids_adapter), "0");
    EXPECT_TRUE(announced.wait_for(prs::msg::types::runnable, 1));

    // An encrypted entry for a number no adapter has is no entry of that kind.
    const auto unknown = entry("keldo:/encrypted/EVP", "7", "encryption-keys", "/keys");
    // For this kind of entry the name is the number of a kept adapter. With just "0" registered,
    // "7" finds nothing, so the entry is not recognised and make_adapter() returns null.
    EXPECT_FALSE(manager->is_encrypted_source_entry(*unknown));
    EXPECT_FALSE(manager->make_adapter(router, std::make_shared<prs::Pipe_manager>(), unknown));

    // Name "0" points at the disk source made above. The new adapter takes over that endpoint's
    // name and records its id as parent, yet gets the next free number "1" for itself.
    manager->register_entry(entry("keldo:/encrypted/EVP", "0", "encryption-keys", "/keys"));
    ASSERT_EQ(manager->adapters().size(), 2u);
    const auto encrypted =
        std::dynamic_pointer_cast<prs::runnable::Encrypted_source_adapter>(manager->adapters()[1]);
    ASSERT_TRUE(encrypted);
    // It describes the endpoint of the disk source, under a number of its own.
    const auto tree = encrypted->document()->read();
    EXPECT_EQ(prs::get(*tree, prs::Document_key::endpoint_name), "recordings");
    EXPECT_EQ(prs::get(*tree, prs::Document_key::ids_adapter), "1");
    EXPECT_EQ(prs::get(*tree, prs::Document_key::ids_parent),
              prs::get(*disk->document()->read(), prs::Document_key::ids_id));
    EXPECT_TRUE(announced.wait_for(prs::msg::types::runnable, 2));
}

} // namespace
