// The disk I/O extension: contributes the Image Writer and takes the host's
// recording manager, so that the image writer records under the same
// manager as the file writer plugins.
#pragma once

#include "keldo/xtn/cap/cmp/extension_with_component_factory.h"
#include "keldo/xtn/cap/st/rec/extension_with_recording_manager.h"
#include "keldo/xtn/extension.h"

#include <boost/property_tree/ptree.hpp>

#include <memory>
#include <string>
#include <vector>

namespace keldo::xtn::diskio
{

// The module's recording manager: the host's while it lives, else the
// process's own (created on first use).
std::shared_ptr<util::rec::Recording_manager> recording_manager_instance();

class Diskio_component_factory final : public cap::cmp::Extension_component_factory
{
  public:
    std::vector<cmp::Component_info> component_infos() override;
    // An image writer for its type name; null for any other.
    std::shared_ptr<cmp::Component> create_component(const std::string& type_id,
                                                     const cmp::Property_id_to_value_map* values) override;

    void set_settings(boost::property_tree::ptree settings) { settings_ = std::move(settings); }

  private:
    // Kept as handed over; the extension has no settings of its own.
    boost::property_tree::ptree settings_;
};

class Diskio_extension final : public Extension,
                               public cap::st::rec::Extension_with_recording_manager,
                               public cap::cmp::Extension_with_component_factory
{
  public:
    Diskio_extension();
    ~Diskio_extension() override;

    void set_singletons(const Extension_singletons& singletons) override;
    std::string name() const override;
    void set_settings(const boost::property_tree::ptree& settings) override;

    // A null manager throws keldo::Invalid_pointer.
    void set_recording_manager(const std::shared_ptr<util::rec::Recording_manager>& manager) override;
    std::shared_ptr<cap::cmp::Extension_component_factory> component_factory() override;

  private:
    std::shared_ptr<Diskio_component_factory> factory_;
};

} // namespace keldo::xtn::diskio
