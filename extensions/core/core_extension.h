// The core components extension: six small pipeline components (message
// timeout, metadata preserver, message delay, sensor high/low, sensor rename,
// state sensor) offered through its component factory.
#pragma once

#include "keldo/xtn/cap/cmp/extension_with_component_factory.h"
#include "keldo/xtn/extension.h"

#include <boost/property_tree/ptree.hpp>

#include <memory>
#include <string>
#include <vector>

namespace keldo::xtn::core
{

class Core_components_component_factory final : public cap::cmp::Extension_component_factory
{
  public:
    // The six descriptions in the order of the list above.
    std::vector<cmp::Component_info> component_infos() override;
    // The component of the type id (compared exactly); null for any other.
    std::shared_ptr<cmp::Component> create_component(const std::string& type_id,
                                                     const cmp::Property_id_to_value_map* values) override;

    void set_settings(boost::property_tree::ptree settings) { settings_ = std::move(settings); }

  private:
    // Kept as handed over; no component reads it.
    boost::property_tree::ptree settings_;
};

class Core_components_extension final : public Extension, public cap::cmp::Extension_with_component_factory
{
  public:
    Core_components_extension();
    ~Core_components_extension() override;

    void set_singletons(const Extension_singletons& singletons) override;
    std::string name() const override;
    void set_settings(const boost::property_tree::ptree& settings) override;
    std::shared_ptr<cap::cmp::Extension_component_factory> component_factory() override;

  private:
    std::shared_ptr<Core_components_component_factory> factory_;
};

} // namespace keldo::xtn::core
