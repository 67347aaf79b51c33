// The component types of the FFmpeg extension: one table of type id,
// description and maker, in the order in which clients list them.
#pragma once

#include "keldo/xtn/cap/cmp/extension_with_component_factory.h"

#include <memory>
#include <string>
#include <vector>

namespace keldo::xtn::ffmpeg
{

class FFmpeg_component_factory final : public cap::cmp::Extension_component_factory
{
  public:
    struct Row
    {
        const std::string& (*type_id)();
        const cmp::Component_info& (*info)();
        std::shared_ptr<cmp::Component> (*make)(const cmp::Property_id_to_value_map* values);
    };
    static const std::vector<Row>& rows();

    // A copy of every row's description, in the table's order.
    std::vector<cmp::Component_info> component_infos() override;
    // The component of the first row whose type id equals the given one
    // exactly; null for any other id. A component's refusal of stored
    // values passes to the caller.
    std::shared_ptr<cmp::Component> create_component(const std::string& type_id,
                                                     const cmp::Property_id_to_value_map* values) override;
};

} // namespace keldo::xtn::ffmpeg
