#include "keldo/cmp/msg/metadata_copy.h"

namespace keldo::cmp::msg
{

std::shared_ptr<keldo::pb::container::v1::BaseType>
make_base_type_copy(const keldo::pb::container::v1::BaseType& source)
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
    return copy;
}

std::shared_ptr<Base_type_safe> make_shared_base_type_copy(const keldo::pb::container::v1::BaseType& source)
{
    return std::make_shared<Base_type_safe>(make_base_type_copy(source));
}

void copy_data_item_without_buffer(const keldo::pb::container::v1::data::Data& source,
                                   keldo::pb::container::v1::data::Data& target)
{
    if (source.has_dataid())
        target.set_dataid(source.dataid());
    if (source.has_metadata())
        target.mutable_metadata()->MergeFrom(source.metadata());
    *target.mutable_coordinates() = source.coordinates();
    *target.mutable_attributes() = source.attributes();
    *target.mutable_streamindices() = source.streamindices();
}

std::shared_ptr<keldo::pb::container::v1::BaseType>
make_metadata_copy(const keldo::pb::container::v1::BaseType& source)
{
    auto copy = make_base_type_copy(source);
    for (const auto& data : source.data())
        copy_data_item_without_buffer(data, *copy->add_data());
    return copy;
}

} // namespace keldo::cmp::msg
