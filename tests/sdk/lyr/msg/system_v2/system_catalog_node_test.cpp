#include "keldo/build_info.h"
#include "keldo/ext/bst/asio/io_service_context.h"
#include "keldo/lyr/msg/system_v2/system_catalog_node.h"
#include "keldo/util/app/application_info.h"

#include "support/peers/ip_addresses.h"
#include "support/service/bus_client.h"

#include <gtest/gtest.h>

#include <map>
#include <set>
#include <string>

namespace
{

namespace sys = keldo::lyr::msg::sys;
namespace v1 = keldo::pb::controlmessages::v1;

class System_catalog_node_test : public ::testing::Test
{
  protected:
    std::shared_ptr<keldo::ext::bst::asio::Io_service_context> pool_ =
        keldo::ext::bst::asio::Io_service_context::instance();
    std::shared_ptr<sys::Service_bus> bus_ = std::make_shared<sys::Service_bus>();
    keldo::lyr::msg::system_v2::pimpl::System_catalog_node node_{bus_};
    keldo::test::Bus_client client_{bus_};
};

TEST_F(System_catalog_node_test, answers_with_the_system_kind_its_interfaces_build_and_machine)
{
    const auto control = client_.request(v1::GET_SYSTEM_CATALOG);

    ASSERT_TRUE(control && control->has_response());
    EXPECT_EQ(control->response().responseto(), 1);
    EXPECT_EQ(control->response().type(), v1::GET_SYSTEM_CATALOG);
    EXPECT_EQ(control->response().errors_size(), 0);
    const auto& catalog = control->response()
                              .GetExtension(v1::GetSystemCatalogResponseMessage::GetSystemCatalogResponse)
                              .catalog();
    EXPECT_EQ(catalog.name(), "system-catalog");
    EXPECT_EQ(catalog.system_name(), "System_v2_dusty_delta");
    EXPECT_EQ(catalog.hardware_id(), keldo::util::app::this_machine_identifier());
    EXPECT_EQ(catalog.sdk_version().branch(), keldo::build_branch());
    EXPECT_EQ(catalog.sdk_version().commit_id().size(), 40u);
    EXPECT_EQ(catalog.sdk_version().commit_id().substr(0, 9), keldo::build_commit_id_short());
    EXPECT_EQ(catalog.sdk_version().commit_date(), keldo::commit_time_text(keldo::build_commit_time()));
    const auto& version = catalog.sdk_version().version();
    EXPECT_EQ(std::to_string(version.major_version()) + "." + std::to_string(version.minor_version()) + "." +
                  std::to_string(version.patch_version()),
              keldo::to_string(keldo::sdk_version()));

    std::map<std::string, std::set<std::string>> listed;
    for (const auto& interface : catalog.networkinterfaces())
    {
        auto& addresses = listed[interface.display_name()];
        for (const auto& address : interface.addresses())
            if (!address.ip4().empty())
                addresses.insert(address.ip4());
    }
    const auto expected = keldo::test::ip_ipv4_addresses();
    ASSERT_FALSE(expected.empty());
    EXPECT_EQ(listed, expected);
}

} // namespace
