// The resource manager over RPC: "list_resources", "get_resource" and
// "query_resource_manager" for the recipient
// "keldo::xtn::rsm::Resource_manager", and the log line that every query of
// the runnable and of the configurators ends with.
#pragma once

#include "resource_manager.h"

#include "keldo/cmp/msg/rpc_manager.h"
#include "keldo/cmp/property_accessors.h"
#include "keldo/cmp/property_enums.h"
#include "keldo/xtn/cap/run/cap/extension_runnable_capabilities.h"
#include "keldo/xtn/cap/run/extension_runnable.h"

#include <boost/property_tree/ptree.hpp>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace keldo::rsm
{

// "<prefix>: <subject>: '<operation>' of resource '<id>' successful." at
// Debug, or "... failed." followed by one "\n  Error: <message>" per message
// at Error. The subject names the originator, a container's property, or a
// container.
void log_query_result(const std::string& prefix, cmp::Configuration_type operation,
                      const std::string& originator_id, const Resource_query& query);
void log_query_result(const std::string& prefix, cmp::Configuration_type operation,
                      const cmp::Property_container_identity& container, const std::string& property_key,
                      const Resource_query& query);
void log_query_result(const std::string& prefix, cmp::Configuration_type operation,
                      const cmp::Property_container_identity& container, const Resource_query& query);

// The text of one log line as log_query_result writes it.
std::string query_result_text(const std::string& prefix, cmp::Configuration_type operation,
                              const std::string& subject, const Resource_query& query);

} // namespace keldo::rsm

namespace keldo::xtn::rsm
{

class Resource_manager_runnable final : public cap::run::Extension_runnable,
                                        public cap::run::cap::Extension_runnable_with_rpc
{
  public:
    // A null manager throws keldo::Invalid_pointer.
    explicit Resource_manager_runnable(std::shared_ptr<keldo::rsm::Resource_manager> manager);

    int type() const override { return 1; }
    void start() override {}
    void stop() override {}

    // "keldo::xtn::rsm::Resource_manager"
    std::string rpc_id() const override;
    void process_rpc(keldo::pb::controlmessages::v1::MessageBase& message) override;

  private:
    using Rpc_request = cmp::msg::Rpc_request;
    using Rpc_response = cmp::msg::Rpc_response;

    // One argument property of the methods and the values it holds now.
    struct Argument
    {
        std::string key;
        std::string display_name;
        std::string description;
        std::int32_t value_type;
        std::vector<std::string> values;
    };

    void write_property(const Argument& argument);
    // False when the request has no property of the key; else its values
    // become the argument's.
    bool read_argument(const Rpc_request& request, Argument& argument);
    void answer(const cmp::msg::Rpc_call& call, Argument& argument, std::vector<std::string> values);
    void answer_uses(const cmp::msg::Rpc_call& call, const std::string& resource_id);

    void list_resources(const Rpc_request& request, Rpc_response& response);
    void get_resource(const Rpc_request& request, Rpc_response& response);
    void query_resource_manager(const Rpc_request& request, Rpc_response& response);

    std::shared_ptr<keldo::rsm::Resource_manager> manager_;
    Argument originator_id_;
    Argument resource_id_;
    Argument resource_flags_;
    cmp::msg::Rpc_manager rpc_;
};

class Resource_manager_runnable_factory final : public cap::run::Extension_runnable_factory
{
  public:
    // A null manager throws keldo::Invalid_pointer.
    explicit Resource_manager_runnable_factory(std::shared_ptr<keldo::rsm::Resource_manager> manager);

    // A new runnable on the manager, whatever the index.
    std::shared_ptr<cap::run::Extension_runnable> create(std::uint32_t index) override;
    std::uint32_t count() const override { return 1; }

    void set_settings(boost::property_tree::ptree settings) { settings_ = std::move(settings); }

  private:
    std::shared_ptr<keldo::rsm::Resource_manager> manager_;
    // Kept as handed over; nothing reads it.
    boost::property_tree::ptree settings_;
};

} // namespace keldo::xtn::rsm
