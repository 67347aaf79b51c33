#include "keldo/ext/gsoap/onvif/data/tt/event.h"

#include "keldo/ext/gsoap/onvif/data/soap_values.h"

namespace keldo::ext::gsoap::onvif::data::tt
{

Item_list::Item_list(const tt__ItemList& soap)
{
    for (const auto& item : soap.SimpleItem)
        simple_items.push_back({item.Name, item.Value});
}

tt__ItemList* Item_list::to_soap(struct soap* soap) const
{
    auto* r = soap_new_tt__ItemList(soap);
    for (const Simple_item& item : simple_items)
    {
        _tt__ItemList_SimpleItem s;
        s.Name = item.name;
        s.Value = item.value;
        r->SimpleItem.push_back(s);
    }
    return r;
}

Message::Message(const _tt__Message& soap)
    : source(shared_from_soap<Item_list>(soap.Source)), key(shared_from_soap<Item_list>(soap.Key)),
      data(shared_from_soap<Item_list>(soap.Data)), utc_time(static_cast<std::int64_t>(soap.UtcTime))
{
    if (soap.PropertyOperation)
        property_operation = map_enum<Property_operation>(*soap.PropertyOperation);
}

_tt__Message* Message::to_soap(struct soap* soap) const
{
    auto* r = soap_new__tt__Message(soap);
    r->Source = shared_to_soap(soap, source);
    r->Key = shared_to_soap(soap, key);
    r->Data = shared_to_soap(soap, data);
    r->UtcTime = static_cast<time_t>(utc_time);
    if (property_operation)
        r->PropertyOperation = soap_value(soap, map_enum<tt__PropertyOperation>(*property_operation));
    return r;
}

} // namespace keldo::ext::gsoap::onvif::data::tt
