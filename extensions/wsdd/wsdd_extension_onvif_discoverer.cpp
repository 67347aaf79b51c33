/*
 * Sends one WS-Discovery Probe and turns the answers into a sorted set of addresses, device
 * messages or printed text. discover goes through probe_onvif_device_addresses, which reduces the
 * matches to addresses, and calls the collector once for each address; print_devices works on the
 * full matches instead. Both split blank-separated lists with split_at_blanks and drop the empty
 * pieces themselves. A failed probe stays distinct from one without answers: null against an empty
 * set.
 */
#include "wsdd_extension_onvif_discoverer.h"

#include "keldo/cmp/discovered_device.h"
#include "keldo/cmp/prop/shared_property_definitions.h"
#include "keldo/cmp/simple_property_container.h"
#include "keldo/ext/gsoap/disco/client/wsdd_client.h"
#include "keldo/ext/gsoap/wsdd/target_service.h"
#include "keldo/log/logger.h"
#include "keldo/pb/controlmessages/v1/ControlMessages.pb.h"
#include "keldo/reader_writer_safe.h"

namespace keldo::xtn::wsdd
{

namespace data = keldo::ext::gsoap::disco::data;
namespace client = keldo::ext::gsoap::disco::client;

namespace
{
const char* const discoverer_name = "keldo::xtn::wsdd::Wsdd_extension_onvif_discoverer";

void log_line(log::Severity severity, const std::string& text)
{
    log::log_message(log::Log_record_header(severity), log::join_with_colon(discoverer_log_prefix(), text));
}

// Each single blank separates; runs of blanks give empty pieces.
template <typename Visit> void split_at_blanks(const std::string& text, Visit visit)
{
    // "a  b" with two blanks visits "a", "" and "b"; an empty text visits one empty piece. The
    // last piece, which no blank follows, is visited before the loop ends.
    std::string::size_type start = 0;
    for (;;)
    {
        const auto blank = text.find(' ', start);
        visit(text.substr(start, blank == std::string::npos ? std::string::npos : blank - start));
        if (blank == std::string::npos)
            return;
        start = blank + 1;
    }
}

std::string replaced_escaped_blanks(std::string text)
{
    // The search goes on one character after the match, which is just behind the blank put in its
    // place: "Front%20Door" becomes "Front Door". Other percent escapes stay as they are.
    for (auto at = text.find("%20"); at != std::string::npos; at = text.find("%20", at + 1))
        text.replace(at, 3, " ");
    return text;
}

std::optional<data::wsdd::Probe_matches_type> probe(double timeout, const std::string& device_type)
{
    // Each probe opens its own multicast conversation, which is released on return. The time-out
    // has to be set before the probe that waits under it.
    const auto conversation = client::Wsdd_client_context::open_multicast();
    conversation->set_timeout(timeout);
    data::wsdd::Probe_type request;
    request.types = device_type;
    return conversation->client().probe(request);
}
} // namespace

const char* discoverer_log_prefix()
{
    return "WSDD extension ONVIF discoverer";
}

// A match without XAddrs adds nothing. Two devices that give the same address leave one entry, and
// a device that gives two addresses leaves two.
std::set<std::string> device_addresses(const data::wsdd::Probe_matches_type& matches)
{
    std::set<std::string> addresses;
    for (const auto& match : matches)
        if (match.x_addrs)
            split_at_blanks(*match.x_addrs,
                            [&addresses](std::string piece)
                            {
                                if (!piece.empty())
                                    addresses.insert(std::move(piece));
                            });
    return addresses;
}

std::unique_ptr<std::set<std::string>> probe_onvif_device_addresses(double timeout,
                                                                    const std::string& device_type)
{
    // Null here means that the probe itself gave no result; answers without a usable address lead
    // to an empty set instead.
    const auto matches = probe(timeout, device_type);
    if (!matches)
        return nullptr;
    return std::make_unique<std::set<std::string>>(device_addresses(*matches));
}

void print_devices(std::ostream& out, const data::wsdd::Probe_matches_type& matches)
{
    const std::string indent = "  ";
    for (const auto& match : matches)
    {
        out << "Found ONVIF device:\n";
        out << indent << "WSA endpoint reference address: " << match.endpoint_reference.address << '\n';
        if (match.scopes)
        {
            out << indent << "Scopes:\n";
            // Scopes are split before their escapes are replaced. The other way round, a scope
            // such as "name/Front%20Door" would fall apart into two lines at the blank it
            // contains.
            split_at_blanks(match.scopes->item,
                            [&out, &indent](const std::string& piece)
                            {
                                if (!piece.empty())
                                    out << indent << "  " << replaced_escaped_blanks(piece) << '\n';
                            });
        }
        // Printed as received, without splitting: several addresses of one device share this line.
        if (match.x_addrs)
            out << indent << "Address: " << *match.x_addrs << '\n';
        out << '\n';
    }
}

std::string Wsdd_extension_onvif_discoverer::name() const
{
    return discoverer_name;
}

void Wsdd_extension_onvif_discoverer::discover(const Collector& collector)
{
    const auto addresses = probe_onvif_device_addresses(0.5, ext::gsoap::wsdd::onvif_device_type());
    // The null check must come first, as the set is dereferenced right after it. Both early
    // returns leave the collector uncalled, and only the failed probe is logged as an error.
    if (!addresses)
    {
        log_line(log::Severity::Error, "Unable to probe ONVIF devices.");
        return;
    }
    if (addresses->empty())
    {
        log_line(log::Severity::Info, "Found no ONVIF devices.");
        return;
    }
    // Collects the addresses for the closing log line, in the ascending order of the set: "a" and
    // "b" give "a, b".
    std::string list;
    for (const auto& address : *addresses)
    {
        cmp::Simple_property_container container;
        // When no property can be created from the address, the device is still reported, with an
        // empty container; its address then stands only in the message's other fields.
        if (auto property = cmp::prop::onvif_device_uri_property_definition(address).create_property())
            container.add_property(cmp::prop::onvif_device_uri_property_id(), std::move(property));
        auto message = cmp::make_untyped_discovered_device_message(
            address, discoverer_name, "ONVIF device with URI '" + address + "'.", container);
        // The message is moved into a new shared, lock-guarded holder, so each call of the
        // collector gets an object of its own.
        collector(
            std::make_shared<Reader_writer_safe<pb::controlmessages::v1::MessageBase>>(std::move(message)));
        list += (list.empty() ? "" : ", ") + address;
    }
    log_line(log::Severity::Info,
             "Found ONVIF " + std::to_string(addresses->size()) + " device(s): " + list + ".");
}

// Deliberately empty: devices found by others are ignored and the collector is not called.
void Wsdd_extension_onvif_discoverer::rediscover(const Device_message& /*devices*/,
                                                 const Collector& /*collector*/)
{
}

std::vector<std::shared_ptr<res::Discoverer>> Wsdd_extension_discoverer_factory::create_discoverers()
{
    // The flag is read at each call, so a change affects later calls only; discoverers already
    // handed out keep working. Disabled gives an empty list, not a null entry.
    if (disabled)
        return {};
    return {std::make_shared<Wsdd_extension_onvif_discoverer>()};
}

} // namespace keldo::xtn::wsdd
