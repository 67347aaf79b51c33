// The runnable through which clients manage the process's credentials store
// over RPC: list the UUIDs, read, add, change and delete credentials. Every
// change is announced on the store's change signal. Passwords are answered
// masked; the mask sent back in an update keeps the stored password.
#pragma once

#include "keldo/auth/credentials_manager.h"
#include "keldo/cmp/msg/rpc_manager.h"
#include "keldo/cmp/prop/credentials_property_group.h"
#include "keldo/cmp/prop/property_definition_record.h"
#include "keldo/res/credentials_manager_subject.h"
#include "keldo/xtn/cap/run/cap/extension_runnable_capabilities.h"
#include "keldo/xtn/cap/run/extension_runnable.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace keldo::xtn::auth
{

class Credentials_manager_runnable final : public cap::run::Extension_runnable,
                                           public cap::run::cap::Extension_runnable_with_rpc
{
  public:
    // The process's subject; none throws keldo::Invalid_pointer.
    Credentials_manager_runnable();

    int type() const override { return 1; }
    void start() override {}
    void stop() override {}

    // "keldo::xtn::auth::Credentials_manager"
    std::string rpc_id() const override;
    void process_rpc(keldo::pb::controlmessages::v1::MessageBase& message) override;

  private:
    using Rpc_request = cmp::msg::Rpc_request;
    using Rpc_response = cmp::msg::Rpc_response;

    // The allowed values become the store's UUIDs (none without a store), the
    // value the list, or every UUID of the store without a list.
    void refresh_uuid_property(const std::optional<std::vector<std::string>>& list,
                               const keldo::auth::Credentials_manager* store);
    void reset_rpc_properties();
    // The request's UUIDs, checked against the allowed values; absent when the
    // request has no "uuid".
    std::optional<std::vector<keldo::auth::Credentials_uuid>> read_uuids(const Rpc_request& request);
    void set_url(const std::optional<std::string>& url);
    void set_credentials(const std::string& username, const std::string& password);
    void answer(const cmp::msg::Rpc_call& call, const std::string& uuid, bool with_url);

    void add_credentials(const Rpc_request& request, Rpc_response& response);
    void list_credentials(const Rpc_request& request, Rpc_response& response);
    void get_credentials(const Rpc_request& request, Rpc_response& response);
    void update_credentials(const Rpc_request& request, Rpc_response& response);
    void delete_credentials(const Rpc_request& request, Rpc_response& response);

    std::shared_ptr<res::Credentials_manager_subject> subject_;
    std::vector<std::string> allowed_uuids_;
    std::vector<std::string> uuid_value_;
    cmp::prop::Text_property_definition_record url_record_;
    cmp::prop::Credentials_property_definition_record credentials_record_;
    cmp::msg::Rpc_manager rpc_;
};

class Credentials_manager_runnable_factory final : public cap::run::Extension_runnable_factory
{
  public:
    std::shared_ptr<cap::run::Extension_runnable> create(std::uint32_t index) override;
    std::uint32_t count() const override { return 1; }
};

} // namespace keldo::xtn::auth
