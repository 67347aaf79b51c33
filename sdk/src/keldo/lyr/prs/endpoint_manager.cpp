/*
 * Catalog entries arrive from the router, or are built from documents that describe an encrypted
 * endpoint, and all go through register_entry. That method rejects entries already known, picks
 * the adapter kind by a fixed series of tests, numbers the adapter and announces it. An entry sits
 * in pending_ while its adapter is being prepared and then moves to records_; both lists count as
 * known. The mutex guards these lists, the hardware id, the system endpoint and the observer,
 * while settings_ is swapped atomically and read without it. The stop command empties the lists
 * and restarts the numbering.
 */
#include "keldo/lyr/prs/endpoint_manager.h"

#include "keldo/exception.h"
#include "keldo/log/log_stream.h"
#include "keldo/log/logger.h"
#include "keldo/lyr/prs/part_names.h"
#include "keldo/lyr/prs/pipe_manager.h"
#include "keldo/lyr/prs/runnable/gst_interpipe_adapter.h"
#include "keldo/lyr/prs/runnable/pipe_adapters.h"
#include "keldo/lyr/prs/runnable/zmq_adapters.h"
#include "keldo/pb/controlmessages/v1/SystemCatalog.pb.h"

#include <google/protobuf/util/message_differencer.h>

#include <algorithm>
#include <iostream>

namespace keldo::lyr::prs
{

namespace v1 = pb::controlmessages::v1;
using boost::property_tree::ptree;

namespace
{
constexpr char location_prefix[] = "keldo:/location/";
constexpr char encrypted_evp_url[] = "keldo:/encrypted/EVP";
} // namespace

bool is_recording_location_entry(const v1::OutputCatalogEntry& entry)
{
    const std::string& url = entry.url();
    // Searching from the back makes 0 mean that the prefix starts the Url and does not occur
    // again. "keldo:/location/a" gives 0, while "keldo:/location/keldo:/location/a" gives 16 and
    // is refused, as is a Url without the prefix.
    if (url.rfind(location_prefix) != 0)
        return false;
    for (const auto& option : entry.options())
        if (option.key() == "filename_stem")
            return option.has_value();
    return false;
}

bool is_disk_source_entry(const v1::OutputCatalogEntry& entry)
{
    return entry.has_url() && entry.has_name() && entry.has_direction() && is_recording_location_entry(entry);
}

Endpoint_manager::Endpoint_manager(std::shared_ptr<Pipe_manager> pipes, Adapter_makers makers)
    : pipes_(std::move(pipes)), makers_(std::move(makers))
{
    if (!pipes_)
        throw Invalid_pointer();
}

void Endpoint_manager::attach(const std::shared_ptr<msg::Message_router>& router)
{
    if (!router)
        throw Invalid_pointer();
    // Throws before any member changes if no shared pointer owns the manager. The id from connect
    // is needed by both the subscription and the name below, so connect comes first.
    const std::weak_ptr<Endpoint_manager> self = shared_from_this();
    router_ = router;
    connection_ = router->connect([this](const msg::Message_ptr& message) { on_message(message); }, self);
    router->subscribe(connection_.id, {msg::types::settings, msg::types::command,
                                       msg::types::output_catalog_entry, msg::types::system_catalog});
    router->register_name(connection_.id, part_names::endpoint);
}

void Endpoint_manager::on_message(const msg::Message_ptr& message)
{
    switch (message->type)
    {
    case msg::types::command:
        if (msg::payload<int>(*message) == msg::commands::stop)
        {
            // Declared before the lock so that it is destroyed after it: the adapters are then let
            // go with the mutex free, and a destructor that calls into the manager cannot block on
            // it.
            std::vector<Record> released;
            const std::lock_guard<std::mutex> lock(mutex_);
            released.swap(records_);
            pending_.clear();
            // Numbering starts again at 0, so an "ids.adapter" value is unique only between two
            // stops.
            counter_ = 0;
            hardware_id_.reset();
        }
        break;
    case msg::types::output_catalog_entry:
        register_entry(msg::payload<std::shared_ptr<const v1::OutputCatalogEntry>>(*message));
        break;
    case msg::types::system_catalog:
    {
        const auto& catalog = msg::payload<std::shared_ptr<const v1::SystemCatalog>>(*message);
        // A catalog without a hardware id leaves the earlier one in place.
        if (catalog && catalog->has_hardware_id())
        {
            const std::lock_guard<std::mutex> lock(mutex_);
            hardware_id_ = catalog->hardware_id();
        }
        break;
    }
    // Documents are not among the subscribed types, so those handled here are the ones sent to the
    // name registered in attach.
    case msg::types::document:
        add_encrypted_endpoint(msg::payload<Document>(*message));
        break;
    case msg::types::settings:
    {
        const auto& settings = msg::payload<std::shared_ptr<const msg::Settings>>(*message);
        // The new pointer shares ownership of the whole settings message but points at its tree,
        // so the tree is not copied and a reader that has loaded it keeps it valid while newer
        // settings are stored.
        if (settings)
            std::atomic_store(&settings_, std::shared_ptr<const ptree>(settings, &settings->tree));
        break;
    }
    default:
        break;
    }
}

bool Endpoint_manager::is_encrypted_source_entry(const Entry& entry)
{
    // The lookup takes the mutex, so callers must not hold it. An entry without a name skips the
    // lookup and is judged by Url and direction alone.
    if (entry.has_name() && !find_adapter(entry.name()))
        return false;
    return entry.has_url() && entry.url() == encrypted_evp_url && entry.has_direction() &&
           entry.direction() == v1::OutputCatalogEntry::OUTGOING;
}

// Leaves out the interpipe test that make_adapter has as its last one. As register_entry asks here
// first, an entry that only that test accepts gets an adapter only through a direct call to
// make_adapter.
bool Endpoint_manager::can_make_adapter(const std::shared_ptr<msg::Message_router>&,
                                        const Pipe_manager& pipes, const Entry_ptr& entry)
{
    if (!entry)
        return false;
    return is_encrypted_source_entry(*entry) || runnable::is_zmq_source_entry(*entry) ||
           runnable::is_zmq_sink_entry(*entry) || runnable::is_pipe_source_entry(*entry, pipes) ||
           runnable::is_pipe_sink_entry(*entry, pipes) || is_disk_source_entry(*entry);
}

// The first test that holds decides, so the order matters when an entry fits several kinds: a
// claimed entry with an empty maker gives null and is not offered to later kinds. Call it without
// the mutex, which the encrypted test and the system endpoint copy both take.
std::shared_ptr<Adapter> Endpoint_manager::make_adapter(const std::shared_ptr<msg::Message_router>& router,
                                                        const std::shared_ptr<Pipe_manager>& pipes,
                                                        const Entry_ptr& entry)
{
    if (!entry || !pipes)
        return nullptr;
    if (is_encrypted_source_entry(*entry))
        return makers_.encrypted_source ? makers_.encrypted_source(entry, shared_from_this(), router)
                                        : nullptr;
    if (runnable::is_zmq_source_entry(*entry))
        return std::make_shared<runnable::Zmq_source_adapter>(entry, max_message_size());
    if (runnable::is_zmq_sink_entry(*entry))
    {
        // Copied under the mutex so that the sink is constructed without it. A later
        // set_system_endpoint does not reach sinks already made.
        std::optional<std::string> system;
        {
            const std::lock_guard<std::mutex> lock(mutex_);
            system = system_endpoint_;
        }
        return std::make_shared<runnable::Zmq_sink_adapter>(entry, router, system);
    }
    if (runnable::is_pipe_source_entry(*entry, *pipes))
        return std::make_shared<runnable::Pipe_source_adapter>(entry, *pipes);
    if (runnable::is_pipe_sink_entry(*entry, *pipes))
        return std::make_shared<runnable::Pipe_sink_adapter>(entry, *pipes);
    if (is_disk_source_entry(*entry))
        return makers_.disk_source ? makers_.disk_source(entry) : nullptr;
    if (runnable::is_interpipe_entry(*entry))
        return std::make_shared<runnable::Gst_interpipe_adapter>(entry, router);
    return nullptr;
}

// Runs in three stages: a cheap check for a known entry, the making of the adapter without the
// mutex, and a second check under it followed by numbering, keeping and announcing. Null entries,
// entries of no accepted kind and makers that return nothing end it silently, with no number used
// up.
void Endpoint_manager::register_entry(const Entry_ptr& entry)
{
    if (!entry)
        return;
    {
        const std::lock_guard<std::mutex> lock(mutex_);
        if (is_known_locked(*entry))
            return;
    }
    const auto router = router_.lock();
    // The encrypted kind looks adapters up under the mutex: not held here.
    if (!router || !can_make_adapter(router, *pipes_, entry))
        return;
    auto adapter = make_adapter(router, pipes_, entry);
    if (!adapter)
        return;

    std::shared_ptr<msg::Message> runnable_message;
    {
        const std::lock_guard<std::mutex> lock(mutex_);
        // The same entry may arrive on two pool threads at once: the first
        // to get here makes the endpoint, the other drops its adapter.
        if (is_known_locked(*entry))
            return;
        // From here until the entry is kept, an equal entry on another thread is found in pending_
        // and dropped, although the mutex is released in between for the trace.
        pending_.push_back(entry);
        const std::int64_t number = counter_.fetch_add(1);
        // The number is stored only in the adapter's document, which is where find_adapter_locked
        // reads it back. It is written before the trace and the announcement, so both see it.
        put(*adapter->document()->write(), Document_key::ids_adapter, std::to_string(number));
        runnable_message = msg::make_message(msg::types::runnable, adapter);
    }
    trace(adapter->document());
    const std::lock_guard<std::mutex> lock(mutex_);
    // Removes by pointer, so just this call's own entry goes. Leaving pending_ and joining
    // records_ happen under one lock, so there is no moment at which the entry is unknown.
    pending_.erase(std::remove(pending_.begin(), pending_.end(), entry), pending_.end());
    records_.push_back({adapter, entry});
    // Filled in only if a catalog has already supplied the id; adapters kept before that are not
    // updated when it arrives.
    if (hardware_id_)
        put(*adapter->document()->write(), Document_key::ids_hardware, *hardware_id_);
    // The runnable manager starts the adapter as soon as the runnable message
    // reaches it, and a source may send its first messages at once: whoever
    // must see those is told here, before the adapter can run.
    // Its failure must not keep the adapter from being announced.
    if (announcement_observer_)
        try
        {
            announcement_observer_(adapter);
        }
        catch (const std::exception& e)
        {
            log::log_exception(log::Severity::Warning, e);
        }
    router->dispatch(runnable_message, connection_.id);
    router->dispatch(msg::make_message(msg::types::document, adapter->document()), connection_.id);
}

void Endpoint_manager::observe_announcements(Announcement_observer observer)
{
    const std::lock_guard<std::mutex> lock(mutex_);
    announcement_observer_ = std::move(observer);
}

// The caller holds the mutex. Entries are compared field by field, so two messages with the same
// Url but a different option count as different endpoints.
bool Endpoint_manager::is_known_locked(const Entry& entry) const
{
    for (const auto& record : records_)
        if (google::protobuf::util::MessageDifferencer::Equals(*record.entry, entry))
            return true;
    for (const auto& pending : pending_)
        if (google::protobuf::util::MessageDifferencer::Equals(*pending, entry))
            return true;
    return false;
}

// The caller holds the mutex. The comparison is between texts, so "3" finds adapter 3 but "03"
// does not.
std::shared_ptr<Adapter> Endpoint_manager::find_adapter_locked(const std::string& adapter_id) const
{
    for (const auto& record : records_)
    {
        const auto number = get_optional(*record.adapter->document()->read(), Document_key::ids_adapter);
        if (number && *number == adapter_id)
            return record.adapter;
    }
    return nullptr;
}

std::shared_ptr<Adapter> Endpoint_manager::find_adapter(const std::string& adapter_id)
{
    const std::lock_guard<std::mutex> lock(mutex_);
    return find_adapter_locked(adapter_id);
}

std::shared_ptr<Adapter> Endpoint_manager::find_adapter(const Document& document)
{
    if (!document)
        return nullptr;
    // The number is copied out and read access ends with this statement, before the search opens
    // the kept adapters' documents, of which this may be one.
    const auto number = get_optional(*document->read(), Document_key::ids_adapter);
    return number ? find_adapter(*number) : nullptr;
}

// With type "EVP" and source adapter "3" this builds an OUTGOING entry with the Url
// "keldo:/encrypted/EVP" and the name "3", which passes the encrypted test if adapter 3 is kept.
// The document's own id must exist, but its value is not used. A repeated document builds an equal
// entry, which register_entry drops.
void Endpoint_manager::add_encrypted_endpoint(const Document& document)
{
    try
    {
        if (!document)
            return;
        std::optional<std::string> type, source_adapter, id;
        {
            const auto tree = document->read();
            type = get_optional(*tree, Document_key::encryption_type);
            source_adapter = get_optional(*tree, Document_key::ids_source_adapter);
            id = get_optional(*tree, Document_key::ids_id);
        }
        if (!type || !source_adapter || !id)
            return;
        auto entry = std::make_shared<v1::OutputCatalogEntry>();
        entry->set_url("keldo:/encrypted/" + *type);
        entry->set_name(*source_adapter);
        entry->set_direction(v1::OutputCatalogEntry::OUTGOING);
        const auto settings = std::atomic_load(&settings_);
        if (settings)
            if (const auto keys = settings->get_optional<std::string>(
                    ptree::path_type("endpoint_manager.encryption-keys", '.')))
            {
                // The option takes part in the comparison of entries, so the same document after a
                // change of this setting counts as a new entry.
                auto* option = entry->add_options();
                option->set_key("encryption-keys");
                option->set_value(*keys);
            }
        register_entry(entry);
    }
    catch (const std::exception& e)
    {
        KELDO_LOG_STREAM(Warning) << "Logging Manager:: execption " << e.what() << std::endl;
    }
}

void Endpoint_manager::trace(const Document& document)
{
    const auto settings = std::atomic_load(&settings_);
    if (!settings || !document)
        return;
    const auto name = get_optional(*document->read(), Document_key::endpoint_name);
    const auto traced_names = settings->get_child_optional(ptree::path_type("endpoint_manager.trace", '.'));
    if (!name || !traced_names)
        return;
    for (const auto& element : *traced_names)
    {
        // Elements of a JSON array have empty keys in a property tree. A list such as [{"name":
        // "cam"}] is therefore read, while children with a key of their own are skipped.
        if (!element.first.empty())
            continue;
        for (const auto& child : element.second)
            if (child.first == "name" && child.second.data() == *name)
            {
                // The qualifier is needed because the member function of the same name hides the
                // free one. Returning at once gives the document one trace entry even if its name
                // is listed twice.
                prs::trace(document, "endpoint_manager");
                return;
            }
    }
}

// A value that is missing, not a number, zero or negative falls through to the default. The
// setting is read when a source is made, so changing it leaves existing sources as they are.
std::int64_t Endpoint_manager::max_message_size() const
{
    const auto settings = std::atomic_load(&settings_);
    if (settings)
        if (const auto bytes = settings->get_optional<std::int64_t>(
                ptree::path_type("endpoint_manager.max-message-size", '.')))
            if (*bytes > 0)
                return *bytes;
    return runnable::Zmq_source_adapter::default_max_message_size;
}

// Copies the pointers under the lock, so the caller can walk the list while the manager goes on
// registering. Adapters still pending are not in it.
std::vector<std::shared_ptr<Adapter>> Endpoint_manager::adapters() const
{
    const std::lock_guard<std::mutex> lock(mutex_);
    std::vector<std::shared_ptr<Adapter>> found;
    for (const auto& record : records_)
        found.push_back(record.adapter);
    return found;
}

std::optional<std::string> Endpoint_manager::hardware_id() const
{
    const std::lock_guard<std::mutex> lock(mutex_);
    return hardware_id_;
}

void Endpoint_manager::set_system_endpoint(std::optional<std::string> endpoint)
{
    const std::lock_guard<std::mutex> lock(mutex_);
    system_endpoint_ = std::move(endpoint);
}

} // namespace keldo::lyr::prs
