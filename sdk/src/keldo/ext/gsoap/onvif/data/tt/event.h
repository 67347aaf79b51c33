// ONVIF event messages (schema tt:Message): source, key and data items, the
// UTC time and the property operation.
#pragma once

#include "keldo/ext/gsoap/onvif/data/enums.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

class tt__ItemList;
class _tt__Message;
struct soap;

namespace keldo::ext::gsoap::onvif::data::tt
{

struct Simple_item
{
    std::string name;
    std::string value;
};

struct Item_list
{
    explicit Item_list(std::vector<Simple_item> simple_items) : simple_items(std::move(simple_items)) {}
    explicit Item_list(const tt__ItemList& soap);
    tt__ItemList* to_soap(struct soap* soap) const;

    std::vector<Simple_item> simple_items;
};

struct Message
{
    Message(std::shared_ptr<const Item_list> source, std::shared_ptr<const Item_list> key,
            std::shared_ptr<const Item_list> data, std::int64_t utc_time,
            std::optional<Property_operation> property_operation)
        : source(std::move(source)), key(std::move(key)), data(std::move(data)), utc_time(utc_time),
          property_operation(property_operation)
    {
    }
    explicit Message(const _tt__Message& soap);
    _tt__Message* to_soap(struct soap* soap) const;

    std::shared_ptr<const Item_list> source;
    std::shared_ptr<const Item_list> key;
    std::shared_ptr<const Item_list> data;
    // Seconds since 1970 (UTC).
    std::int64_t utc_time;
    std::optional<Property_operation> property_operation;
};

} // namespace keldo::ext::gsoap::onvif::data::tt
