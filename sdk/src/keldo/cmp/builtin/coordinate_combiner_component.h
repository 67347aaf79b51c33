// Joins location data to other data: every message that passes a combiner
// of a branch leaves its system coordinates in the branch's store and takes
// copies of the stored coordinates of the other coordinate types.
#pragma once

#include "keldo/cmp/msg/system_coordinate.h"
#include "keldo/cmp/other_component.h"
#include "keldo/cmp/prop/property_definition_record.h"

#include <cstdint>
#include <memory>
#include <string>

namespace keldo::cmp::builtin
{

// The store of a branch, made on first use and kept until the process ends,
// so that it outlives pipelines and is shared by every combiner of the branch.
std::shared_ptr<keldo::msg::System_coordinate> system_coordinate_store(std::uint32_t branch);

class Coordinate_combiner_component : public Other_component
{
  public:
    explicit Coordinate_combiner_component(const Property_id_to_value_map* values = nullptr);
    ~Coordinate_combiner_component() override;

    static const Component_info& component_info();
    const Component_info& get_component_info() const override { return component_info(); }

  protected:
    bool initialize(const Component_context& context) override;
    // Empties the branch's store, so that data is not tagged with a location
    // of an earlier run.
    bool start() override;
    bool process_message(const std::string& input_pipe_id, const Input_message& message,
                         const Delivery_record& record) override;

  private:
    prop::Unsigned_property_definition_record branch_;
};

} // namespace keldo::cmp::builtin
