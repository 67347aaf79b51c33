#include "keldo/cmp/msg/metadata_copy.h"

namespace keldo::cmp::msg
{

std::shared_ptr<keldo::pb::container::v1::BaseType>
make_metadata_copy(const keldo::pb::container::v1::BaseType& source)
{
    auto copy = std::make_shared<keldo::pb::container::v1::BaseType>();
    if (source.has_sourceid())
        copy->set_sourceid(source.sourceid());
    *copy->mutable_coordinates() = source.coordinates();
    *copy->mutable_commands() = source.commands();
    *copy->mutable_systeminfo() = source.systeminfo();
    *copy->mutable_events() = source.events();
    *copy->mutable_sensors() = source.sensors();
    *copy->mutable_encryptions() = source.encryptions();
    for (const auto& data : source.data())
    {
        auto& block = *copy->add_data();
        if (data.has_dataid())
            block.set_dataid(data.dataid());
        if (data.has_metadata())
            *block.mutable_metadata() = data.metadata();
        *block.mutable_coordinates() = data.coordinates();
        *block.mutable_attributes() = data.attributes();
        *block.mutable_streamindices() = data.streamindices();
    }
    return copy;
}

} // namespace keldo::cmp::msg
