// The lock-protected, observable property container that components and RPC
// managers hold: readers share its lock, writers exclude them, and every
// addition or replacement is announced after the lock is released.
#pragma once

#include "keldo/cmp/simple_property_container.h"
#include "keldo/subject.h"

#include <string>

namespace keldo::cmp
{

struct Property_owner_change_event
{
    static constexpr int added = 0; // add_property
    static constexpr int set = 1;   // set_property: replaced, added or removed

    int kind = added;
    std::string id;
};

using Property_owner_change_signal = keldo::Subject_signal<Property_owner_change_event, int>;

class Property_container_subject : public keldo::Subject<Property_owner_change_signal>,
                                   public keldo::Subject_mixin<Property_owner_change_signal>,
                                   public Property_container
{
  public:
    Property_container_subject();

    // Both announce the change also when the inner container refused it; the
    // exception then goes on to the caller.
    void add_property(std::string id, std::shared_ptr<Property> property) override;
    void set_property(const std::string& id, std::shared_ptr<Property> property) override;

    std::vector<std::string> get_property_ids() const override;
    std::shared_ptr<Property> get_property(const std::string& id) override;
    std::shared_ptr<const Property> get_property(const std::string& id) const override;
    std::shared_ptr<Property> find_property(const std::string& id) override;
    std::shared_ptr<const Property> find_property(const std::string& id) const override;

  private:
    Simple_property_container simple_;
};

} // namespace keldo::cmp
