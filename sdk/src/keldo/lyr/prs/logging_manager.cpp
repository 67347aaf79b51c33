/*
 * Turns the layer's messages into framed text entries in a log that limits repeats. attach()
 * subscribes to every message type, and on_message() switches on the type and hands the payload to
 * a log method, to print() or to apply_settings(). Settings messages update the flags that decide
 * what later messages write; the other methods read them through flags(), which copies them under
 * the lock. All entries end in write_entry().
 */
#include "keldo/lyr/prs/logging_manager.h"

#include "keldo/exception.h"
#include "keldo/ext/jsn/protobuf_json.h"
#include "keldo/log/refusal_log.h"
#include "keldo/lyr/prs/part_names.h"
#include "keldo/lyr/prs/resource.h"

#include <boost/property_tree/json_parser.hpp>

#include <mutex>
#include <sstream>

namespace keldo::lyr::prs
{

namespace
{

// A settings value read as a bool: a number 0 or 1 first, else true or
// false; trailing blanks are allowed, anything else is unreadable.
std::optional<bool> read_bool(const boost::property_tree::ptree& tree, const std::string& path)
{
    // A missing path and an unreadable text give the same empty result. "1 " is read as true,
    // while " 1" and "True" are unreadable, because only trailing blanks are cut and case counts.
    const auto value = tree.get_optional<std::string>(path);
    if (!value)
        return std::nullopt;
    std::string text = *value;
    while (!text.empty() && (text.back() == ' ' || text.back() == '\t'))
        text.pop_back();
    if (text == "1" || text == "true")
        return true;
    if (text == "0" || text == "false")
        return false;
    return std::nullopt;
}

// Unset counts as false, so a trace-only filter without a readable value is off.
bool is_true(const std::optional<bool>& value)
{
    return value && *value;
}

std::string document_name(const Document_tree& tree)
{
    if (const auto name = get_optional(tree, Document_key::ids_name))
        return *name;
    if (const auto name = get_optional(tree, Document_key::endpoint_name))
        return *name;
    return "nameless";
}

// The entries follow what the connected service sends (its catalogs become
// documents and resources), so a service can repeat them as fast as it
// likes: of each kind, a few whole entries in an interval, then the count.
// Left to the end of the process, as the logger it writes to.
log::Refusal_log& entries()
{
    // A local static is initialised once even when several pool threads write their first entry
    // together.
    static auto* const lines = new log::Refusal_log(log::Severity::Info, 20);
    return *lines;
}

// One whole entry in one record, so that concurrent entries never interleave;
// the sink shows its line breaks escaped. The empty lines that frame the
// entry are left out.
void write_entry(const std::string& kind, const std::string& text)
{
    // For "\n\nabc\n" begin is 2 and end is 4, so three characters, "abc", are kept; blank lines
    // inside the text stay. A text of nothing but line breaks gives npos, which substr would
    // reject with an exception, hence the test below.
    const auto begin = text.find_first_not_of('\n');
    const auto end = text.find_last_not_of('\n');
    entries().repeat(kind, log::Severity::Info,
                     begin == std::string::npos ? std::string() : text.substr(begin, end - begin + 1));
}

} // namespace

void Logging_manager::attach(const std::shared_ptr<msg::Message_router>& router)
{
    if (!router)
        throw Invalid_pointer();
    const std::weak_ptr<Logging_manager> self = shared_from_this();
    // Set before the subscription, since messages can arrive on pool threads as soon as it exists
    // and apply_settings() dispatches through this pointer.
    router_ = router;
    connection_ = router->connect([this](const msg::Message_ptr& message) { on_message(message); }, self);
    router->subscribe_all(connection_.id);
}

void Logging_manager::print(const std::string& from, const std::string& header, const std::string& body)
{
    std::ostringstream out;
    out << "\n\n***** " << part_names::logging << " *****\n"
        << "From: " << from << "\nHeader: " << header << "\n"
        << "\n"
        << body << "\n**************************\n";
    // Sender and header form the kind, so entries that differ only in their body are counted
    // together. The line break keeps the pairs apart: "ab" with "c" and "a" with "bc" give
    // different kinds.
    write_entry(from + "\n" + header, out.str());
}

void Logging_manager::on_message(const msg::Message_ptr& message)
{
    // Each case must ask for the alternative that its message type carries; a mismatch throws
    // boost::bad_get. Types without a case are ignored, although they are delivered too.
    switch (message->type)
    {
    case msg::types::output_catalog_entry:
    {
        const auto& entry =
            msg::payload<std::shared_ptr<const pb::controlmessages::v1::OutputCatalogEntry>>(*message);
        // Both tests come before the conversion, so no JSON is built while catalog printing is
        // off.
        if (flags().output_catalog_printing && entry)
            write_entry("output catalog entry", "\n\n***** OutputCatalogEntry *****\n" +
                                                    ext::jsn::message_to_json_or_empty(*entry) +
                                                    "\n**************************\n");
        break;
    }
    case msg::types::document:
        log_document(msg::payload<Document>(*message));
        break;
    // Log entries are printed whatever the flags say.
    case msg::types::log:
        if (const auto& log = msg::payload<std::shared_ptr<const msg::PrsLog>>(*message))
            print(log->from, log->header, log->content);
        break;
    case msg::types::settings:
        if (const auto& settings = msg::payload<std::shared_ptr<const msg::Settings>>(*message))
            apply_settings(*settings);
        break;
    case msg::types::link_edge:
        if (const auto& edge = msg::payload<std::shared_ptr<const msg::Link_edge>>(*message))
            log_link_edge(*edge);
        break;
    case msg::types::unregister:
        if (const auto& unregister = msg::payload<std::shared_ptr<const msg::Unregister>>(*message);
            unregister && is_true(flags().unregister_tracing))
            print(unregister->from, "UNREGISTER", unregister->id + " -> " + unregister->by);
        break;
    case msg::types::resources_changed:
        log_resource(msg::payload<Document>(*message));
        break;
    default:
        break;
    }
}

void Logging_manager::log_document(const Document& document)
{
    if (!document)
        return;
    const bool is_traced = traced(document);
    if (is_traced)
        trace(document, "logging_manager");
    // Drops untraced documents while the filter is on. It is on from the start, so until settings
    // arrive only traced documents are written.
    if (is_true(flags().document_trace_only) && !is_traced)
        return;
    write_entry("document", "\n** Logging_manager Document**\n" + to_json(document, true) + "\n");
}

void Logging_manager::log_resource(const Document& resource)
{
    if (!resource)
        return;
    const bool is_traced = is_resource_traced(resource);
    if (is_traced)
        set_resource_trace(resource, "logging_manager");
    // Unlike the document filter, this one starts unset, so every resource is written until
    // settings turn it on.
    if (is_true(flags().resource_trace_only) && !is_traced)
        return;
    write_entry("resource", "\n** Logging_manager Resource**\n" + to_json(resource, true) + "\n");
}

void Logging_manager::log_link_edge(const msg::Link_edge& edge)
{
    // One traced end is enough to print the edge.
    if (!edge.from || !edge.to || (!traced(edge.from) && !traced(edge.to)))
        return;
    // The trees are copied in separate scopes, so the first read handle is gone before the second
    // read begins, even when both ends are the same document, and none is held while the text is
    // built and printed.
    Document_tree from;
    Document_tree to;
    {
        const auto read = edge.from->read();
        from = *read;
    }
    {
        const auto read = edge.to->read();
        to = *read;
    }
    // A document without "ids.id" throws here: nothing is printed.
    const std::string text = get(from, Document_key::ids_id) + " -> " + get(to, Document_key::ids_id) + "\n" +
                             document_name(from) + " -> " + document_name(to);
    print(edge.name, "LINK EDGE", text);
}

Logging_manager::Trace_flags Logging_manager::flags() const
{
    const std::lock_guard lock(flags_mutex_);
    return flags_;
}

void Logging_manager::apply_settings(const msg::Settings& settings)
{
    // A copy taken under the lock, so that building the JSON and dispatching it happen after the
    // lock is released and don't hold up flags() on other threads.
    Trace_flags flags;
    {
        const std::lock_guard lock(flags_mutex_);
        settings_ = std::make_shared<const boost::property_tree::ptree>(settings.tree);
        // This and the next three flags are overwritten even when the key is missing or
        // unreadable. A settings message without this key therefore replaces the initial true with
        // unset, and untraced documents are written from then on.
        flags_.document_trace_only = read_bool(settings.tree, "logging_manager.document.traceonly");
        flags_.resource_trace_only = read_bool(settings.tree, "logging_manager.resource.traceonly");
        flags_.unregister_tracing = read_bool(settings.tree, "logging_manager.trace_unregister");
        flags_.settings_printing = read_bool(settings.tree, "logging_manager.settings");
        // Only a readable value changes this flag; otherwise the earlier choice stays.
        if (const auto value = read_bool(settings.tree, "logging_manager.output-catalog"))
            flags_.output_catalog_printing = *value;
        flags = flags_;
    }
    if (!is_true(flags.settings_printing))
        return;
    std::ostringstream json;
    boost::property_tree::write_json(json, settings.tree, true);
    // Sent as a log message instead of printed directly, so other subscribers see it as well.
    // Dispatch includes the sender, so it comes back to on_message() and is printed there.
    router_->dispatch(msg::make_log_message(part_names::logging, "settings",
                                            "\n** Logging_manager Document**\n" + json.str() + "\n"),
                      connection_.id);
}

} // namespace keldo::lyr::prs
