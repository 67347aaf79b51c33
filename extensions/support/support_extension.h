// The Support extension: one marker component, "Support", whose presence in a
// system's component catalogue tells that a support agreement exists. It has
// no pipes and no behaviour, and is listed but not offered for pipelines.
#pragma once

#include "keldo/cmp/component.h"
#include "keldo/xtn/cap/cmp/extension_with_component_factory.h"
#include "keldo/xtn/extension.h"

#include <boost/property_tree/ptree.hpp>

#include <memory>
#include <string>
#include <vector>

namespace keldo::xtn::support
{

class Support_component final : public cmp::Component
{
  public:
    static const cmp::Component_info& static_component_info();

    using Component::Component;

    const cmp::Component_info& get_component_info() const override { return static_component_info(); }
};

class Support_component_factory final : public cap::cmp::Extension_component_factory
{
  public:
    std::vector<cmp::Component_info> component_infos() override;
    // A Support component for its type id; null for any other.
    std::shared_ptr<cmp::Component> create_component(const std::string& type_id,
                                                     const cmp::Property_id_to_value_map* values) override;

    void set_settings(boost::property_tree::ptree settings) { settings_ = std::move(settings); }

  private:
    // Kept as handed over; nothing reads it.
    boost::property_tree::ptree settings_;
};

class Support_extension final : public Extension, public cap::cmp::Extension_with_component_factory
{
  public:
    Support_extension();

    void set_singletons(const Extension_singletons& singletons) override;
    std::string name() const override;
    void set_settings(const boost::property_tree::ptree& settings) override;
    std::shared_ptr<cap::cmp::Extension_component_factory> component_factory() override;

  private:
    std::shared_ptr<Support_component_factory> factory_;
};

} // namespace keldo::xtn::support
