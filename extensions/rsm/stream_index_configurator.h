// Claims the stream indices of the components' "stream_index" properties as
// numbers of the prefix "stream_index", warns when others hold them too,
// chooses free indices for automatic properties and releases them again.
#pragma once

#include "resource_manager.h"

#include "keldo/cmp/property_container_configurator.h"

#include <memory>
#include <string>
#include <vector>

namespace keldo::xtn::rsm
{

class Stream_index_configurator final : public cmp::Property_container_configurator
{
  public:
    // A null manager throws keldo::Invalid_pointer; registers the range 1 to
    // 4294967294 of "stream_index".
    explicit Stream_index_configurator(std::shared_ptr<keldo::rsm::Resource_manager> manager);

    // "keldo::xtn::rsm::Stream_index_configurator"
    std::string name() const override;
    void configure(cmp::Configuration_type type, const cmp::Property_container_entry& entry,
                   cmp::Property_container& container) override;
    bool reclaim(const cmp::Requested_properties& properties, const cmp::Property_container_entry& entry,
                 cmp::Property_access& access) override;

  private:
    // What the queries and log lines of one property need.
    struct Subject
    {
        const cmp::Property_container_identity& container;
        const std::string& key;
    };
    using Index_list = std::vector<std::string>;

    bool check(const Subject& subject, const std::string& index) const;
    keldo::rsm::Resource_query index_query(const Subject& subject, const std::string& index,
                                           std::int32_t extra_flags) const;
    bool claim_index(const Subject& subject, const std::string& index);
    bool claim_list(const Subject& subject, const Index_list& list);
    // The first count entries; true only when every one was released.
    bool release_list(const Subject& subject, const Index_list& list, std::size_t count);
    bool auto_configure_list(const Subject& subject, Index_list& list);

    std::shared_ptr<keldo::rsm::Resource_manager> manager_;
};

} // namespace keldo::xtn::rsm
