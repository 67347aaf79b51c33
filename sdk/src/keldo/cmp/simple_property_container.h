// A plain property container: properties by id, and the ids in the order in
// which they were added. It has no lock; it is used inside a
// Property_container_subject or by one thread.
#pragma once

#include "keldo/cmp/property_container.h"

#include <unordered_map>

namespace keldo::cmp
{

class Simple_property_container : public Property_container, public Property_owner
{
  public:
    void add_property(std::string id, std::shared_ptr<Property> property) override;
    void set_property(const std::string& id, std::shared_ptr<Property> property) override;
    void add_property(std::string id, std::unique_ptr<Property> property) override;
    void set_property(const std::string& id, std::unique_ptr<Property> property) override;

    std::vector<std::string> get_property_ids() const override;
    std::shared_ptr<Property> get_property(const std::string& id) override;
    std::shared_ptr<const Property> get_property(const std::string& id) const override;
    std::shared_ptr<Property> find_property(const std::string& id) override;
    std::shared_ptr<const Property> find_property(const std::string& id) const override;

  private:
    std::unordered_map<std::string, std::shared_ptr<Property>> properties_;
    std::vector<std::string> ids_;
};

} // namespace keldo::cmp
