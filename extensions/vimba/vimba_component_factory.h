// Creates the Vimba grabber by its type name.
#pragma once

#include "vimba_grabber.h"

#include "keldo/xtn/cap/cmp/extension_with_component_factory.h"

#include <boost/property_tree/ptree.hpp>

#include <memory>
#include <string>
#include <vector>

namespace keldo::xtn::vimba
{

class Vimba_component_factory final : public cap::cmp::Extension_component_factory
{
  public:
    std::vector<cmp::Component_info> component_infos() override { return {vimba_grabber_info()}; }
    // A grabber for its type name; null for any other.
    std::shared_ptr<cmp::Component> create_component(const std::string& type_id,
                                                     const cmp::Property_id_to_value_map* values) override;
    // Kept for the extension; the grabber does not read it.
    void set_settings(const boost::property_tree::ptree& settings) { settings_ = settings; }

  private:
    boost::property_tree::ptree settings_;
};

} // namespace keldo::xtn::vimba
