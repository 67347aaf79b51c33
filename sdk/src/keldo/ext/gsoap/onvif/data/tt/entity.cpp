#include "keldo/ext/gsoap/onvif/data/tt/entity.h"

#include "soapH.h"

namespace keldo::ext::gsoap::onvif::data::tt
{

Configuration_entity::Configuration_entity(std::string name, std::string token)
    : Configuration_entity(1, std::move(name), 0, std::move(token))
{
}

Configuration_entity::Configuration_entity(std::int32_t use_count_managed, std::string name,
                                           std::int32_t use_count, std::string token)
    : use_count_managed(use_count_managed), name(std::move(name)), use_count(use_count),
      token(std::move(token))
{
}

Configuration_entity::Configuration_entity(const tt__ConfigurationEntity& soap)
    : Configuration_entity(0, soap.Name, soap.UseCount, soap.token)
{
}

void Configuration_entity::assign_from_request(const Configuration_entity& request)
{
    name = request.name;
    if (use_count_managed == 0)
    {
        use_count = request.use_count;
        token = request.token;
    }
}

void Configuration_entity::fill_soap(tt__ConfigurationEntity& soap) const
{
    soap.Name = name;
    soap.UseCount = use_count;
    soap.token = token;
}

} // namespace keldo::ext::gsoap::onvif::data::tt
