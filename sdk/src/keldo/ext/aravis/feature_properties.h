// GenICam features as text properties of a component, whose value
// "--auto--" leaves the camera's own setting, and the stored values of such
// properties written back onto a device.
#pragma once

#include "keldo/cmp/property_container.h"
#include "keldo/cmp/property_id_to_value_map.h"
#include "keldo/ext/aravis/aravis_device.h"
#include "keldo/ext/aravis/feature_printer.h"

#include <string>
#include <vector>

namespace keldo::ext::aravis
{

class Feature_property_builder
{
  public:
    explicit Feature_property_builder(cmp::Property_container& container) : container_(container) {}

    bool has_property(const Genicam_feature& feature) const;
    // Choices "--auto--", "true", "false".
    void add_boolean_property(const Genicam_feature& feature);
    // Choices "--auto--", "execute".
    void add_command_property(const Genicam_feature& feature);
    // Choices "--auto--" and the entries; entries that the choice list
    // refuses leave the feature without property, told on standard error.
    void add_enumeration_property(const Genicam_feature& feature);
    // Free text.
    void add_number_property(const Genicam_feature& feature);
    // By the record's kind; strings, categories and unknown nodes get none.
    void add(const Genicam_feature& feature);

  private:
    void add_choices(const Genicam_feature& feature, std::vector<std::string> choices);

    cmp::Property_container& container_;
};

// The device's features that pass the filter, each as a property unless the
// container already has one of its name.
void add_feature_properties(cmp::Property_container& container, const Aravis_device& device,
                            const Feature_filter& filter);

class Feature_settings_applier
{
  public:
    // Writes every stored value other than an empty text or "--auto--" onto
    // the device's feature of that name, in the device's order; commands
    // stored as anything but those run when writable.
    void apply(Aravis_device& device, const cmp::Property_id_to_value_map& values);
    const std::vector<std::string>& errors() const { return errors_; }

  private:
    std::vector<std::string> errors_;
};

} // namespace keldo::ext::aravis
