/*
 * Derives lookup tables for control messages from the generated protobuf descriptors, so they
 * follow the schema with no hand-kept list. Each is built on first use and then stays unchanged;
 * pairing lookups search a list sorted by type number.
 */
#include "keldo/pb/controlmessages/message_types.h"

#include <algorithm>

namespace keldo::pb::controlmessages
{
namespace
{

namespace gp = google::protobuf;

Enum_info enum_table_of(const gp::EnumDescriptor& descriptor)
{
    Enum_info table;
    for (int i = 0; i < descriptor.value_count(); ++i)
    {
        const auto& value = *descriptor.value(i);
        table.add(value.number(), value.name(), Message_text(value.name(), true), Message_text());
    }
    return table;
}

} // namespace

const std::vector<Message_type_pairing>& message_type_pairings()
{
    static const std::vector<Message_type_pairing> pairings = []
    {
        const auto* pool = gp::DescriptorPool::generated_pool();
        const auto* request = v1::RequestBase::descriptor();
        const auto* response = v1::ResponseBase::descriptor();
        const auto* types = v1::MessageType_descriptor();
        std::vector<Message_type_pairing> list;
        list.reserve(static_cast<std::size_t>(types->value_count()));
        for (int i = 0; i < types->value_count(); ++i)
        {
            const int number = types->value(i)->number();
            // An extension belongs to a type by having the same field number. The pool returns
            // null where none is registered, and has_response_body relies on that null.
            list.push_back({static_cast<v1::MessageType>(number),
                            pool->FindExtensionByNumber(request, number),
                            pool->FindExtensionByNumber(response, number)});
        }
        // Descriptors list values in declaration order, which need not be numeric; the binary
        // search in find_pairing needs ascending types.
        std::sort(list.begin(), list.end(),
                  [](const Message_type_pairing& a, const Message_type_pairing& b)
                  { return a.type < b.type; });
        return list;
    }();
    return pairings;
}

const Message_type_pairing* find_pairing(int type)
{
    const auto& pairings = message_type_pairings();
    const auto found = std::lower_bound(pairings.begin(), pairings.end(), type,
                                        [](const Message_type_pairing& p, int t) { return p.type < t; });
    // lower_bound stops at the first type not below the wanted one. With types 3 and 5, a search
    // for 4 lands on 5, so equality must be tested too. The pointer stays valid because the list
    // is static and never changes.
    return found != pairings.end() && found->type == type ? &*found : nullptr;
}

bool has_response_body(v1::MessageType type)
{
    const auto* pairing = find_pairing(type);
    return pairing && pairing->response_extension;
}

const Enum_info& message_type_table()
{
    static const Enum_info table = enum_table_of(*v1::MessageType_descriptor());
    return table;
}

const Enum_info& event_type_table()
{
    static const Enum_info table = enum_table_of(*v1::events::EventType_descriptor());
    return table;
}

} // namespace keldo::pb::controlmessages
