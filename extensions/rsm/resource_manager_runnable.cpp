/*
 * Offers the resource manager over RPC: clients can list the resources, look up the uses of one,
 * or send a query. Each handler takes its input from the request, asks the shared manager and
 * writes the answer through argument members, first into the properties of the RPC object and from
 * there into the response. Those members are working storage that the next call overwrites and the
 * refresh hook empties. The code also turns the outcome of a query into one log text, and its
 * factory gives every runnable the same manager.
 */
#include "resource_manager_runnable.h"

#include "keldo/cmp/pb/property_protobuf.h"
#include "keldo/cmp/property.h"
#include "keldo/cmp/property_value_text.h"
#include "keldo/exception.h"
#include "keldo/log/logger.h"
#include "keldo/message_text.h"
#include "keldo/xtn/capability_names.h"

#include <mutex>

namespace keldo::rsm
{

// The messages of the query are added only after a failure, each on its own indented line; a
// success stays a single line even if the query carries messages.
std::string query_result_text(const std::string& prefix, cmp::Configuration_type operation,
                              const std::string& subject, const Resource_query& query)
{
    // Built by concatenation: a resource ID comes from outside and may be long.
    std::string line = prefix + ": " + subject + ": '" +
                       cmp::configuration_type_info().display_text(operation).str() + "' of resource '" +
                       query.resource_id + "' " + (query.succeeded ? "successful" : "failed") + ".";
    if (!query.succeeded)
        for (const auto& message : query.messages)
            line += "\n  Error: " + message;
    return line;
}

namespace
{
// The outcome sets the level: a success is routine and goes to Debug, a refusal to Error. The
// overloads below differ only in the subject they name: an originator, a property of a container,
// or the container alone.
void write_query_result(const std::string& prefix, cmp::Configuration_type operation,
                        const std::string& subject, const Resource_query& query)
{
    const std::string line = query_result_text(prefix, operation, subject, query);
    if (query.succeeded)
        KELDO_LOG(Debug, line);
    else
        KELDO_LOG(Error, line);
}
} // namespace

void log_query_result(const std::string& prefix, cmp::Configuration_type operation,
                      const std::string& originator_id, const Resource_query& query)
{
    write_query_result(prefix, operation, "Originator '" + originator_id + "'", query);
}

void log_query_result(const std::string& prefix, cmp::Configuration_type operation,
                      const cmp::Property_container_identity& container, const std::string& property_key,
                      const Resource_query& query)
{
    write_query_result(prefix, operation, container.label() + ", property '" + property_key + "'", query);
}

void log_query_result(const std::string& prefix, cmp::Configuration_type operation,
                      const cmp::Property_container_identity& container, const Resource_query& query)
{
    write_query_result(prefix, operation, container.label(), query);
}

} // namespace keldo::rsm

namespace keldo::xtn::rsm
{

namespace
{

namespace pbc = keldo::pb::controlmessages::v1;
using keldo::rsm::Resource_flag;
using keldo::rsm::Resource_query;

// Returns the first property with the key, so later duplicates in a request are ignored. The
// pointer refers into the request and is valid only as long as that is; null means that the key is
// absent.
const pbc::Property* find_request_property(const cmp::msg::Rpc_request& request, const std::string& key)
{
    for (const auto& property : request.properties())
        if (property.key() == key)
            return &property;
    return nullptr;
}

const cmp::msg::Rpc_method_info& list_resources_info()
{
    // The empty last list says that the method takes no arguments; in the infos below it holds
    // their keys, which have to match the keys set in the runnable's constructor.
    static const cmp::msg::Rpc_method_info info{
        "List Resources",
        "Return the list of resources ID's currently registered with the resource manager.",
        {}};
    return info;
}

const cmp::msg::Rpc_method_info& get_resource_info()
{
    static const cmp::msg::Rpc_method_info info{"Get Resource",
                                                "Return the list of originator ID's and the list of "
                                                "corresponding resource flags currently associated "
                                                "with the provided resource ID.",
                                                {"resource_id"}};
    return info;
}

// The keys stand in the order of the positional form, where args 0, 1 and 2 are the originator ID,
// the resource ID and the flags.
const cmp::msg::Rpc_method_info& query_resource_manager_info()
{
    static const cmp::msg::Rpc_method_info info{
        "Query Resource Manager",
        "Query the resource manager with an originator ID, a resource ID (tcp://*:21 for example) and "
        "resource "
        "flags.\n\nReturn the resource ID resulting from the query together with the list of originator ID's "
        "and "
        "the list of corresponding resource flags associated with that resource ID.",
        {"originator_id", "resource_id", "resource_flags"}};
    return info;
}

// The descriptions are built when the library is loaded.
[[maybe_unused]] const bool method_infos_built =
    (list_resources_info(), get_resource_info(), query_resource_manager_info(), true);

} // namespace

// The hook and the handlers set up here capture this, so the object has to stay at its address for
// as long as rpc_ can call them.
Resource_manager_runnable::Resource_manager_runnable(std::shared_ptr<keldo::rsm::Resource_manager> manager)
    : manager_(keldo::rsm::checked_manager(std::move(manager))),
      originator_id_{"originator_id",
                     "Originator ID",
                     "The ID of the originator of a resource query; a user of the resource.",
                     cmp::property_value_type::String,
                     {}},
      resource_id_{
          "resource_id", "Resource ID", "The actual resource.", cmp::property_value_type::String, {}},
      resource_flags_{"resource_flags",
                      "Resource Flags",
                      "Information about the use of the resource by the originator.",
                      cmp::property_value_type::Unsigned_int,
                      {}},
      rpc_("Resource Manager")
{
    add_capability(cap::names::system_v2_service());
    add_capability(cap::names::rpc());
    // The properties are first written without values, so that read_argument and answer find each
    // key with its type before any call has been made.
    for (const Argument* argument : {&originator_id_, &resource_id_, &resource_flags_})
        write_property(*argument);
    rpc_.set_refresh_hook(
        [this]
        {
            for (Argument* argument : {&originator_id_, &resource_id_, &resource_flags_})
            {
                // Without this the properties would still show the values of the last call after a
                // refresh. Both steps are needed, as write_property builds the property from the
                // argument's texts.
                argument->values.clear();
                write_property(*argument);
            }
        });
    rpc_.add_property_face(cmp::msg::base_property_ids(), {}, cmp::msg::Rpc_get_method::none);
    rpc_.set_method(
        "list_resources", [this](const Rpc_request& rq, Rpc_response& rs) { list_resources(rq, rs); },
        list_resources_info());
    rpc_.set_method(
        "get_resource", [this](const Rpc_request& rq, Rpc_response& rs) { get_resource(rq, rs); },
        get_resource_info());
    rpc_.set_method(
        "query_resource_manager",
        [this](const Rpc_request& rq, Rpc_response& rs) { query_resource_manager(rq, rs); },
        query_resource_manager_info());
}

std::string Resource_manager_runnable::rpc_id() const
{
    return "keldo::xtn::rsm::Resource_manager";
}

void Resource_manager_runnable::process_rpc(pbc::MessageBase& message)
{
    // The provider node holds the message's write lock while this runs.
    rpc_.process_control_message(message);
}

// Builds the whole property anew from the argument's texts and stores it under the key. The texts
// must fit the argument's type: "3" becomes the number 3 for resource_flags_. As a collection it
// may hold no value, one or several, which is why the handlers check the count themselves.
void Resource_manager_runnable::write_property(const Argument& argument)
{
    std::vector<cmp::Property_value> values;
    for (const auto& text : argument.values)
        values.push_back(cmp::property_value_from_string(text, argument.value_type));
    rpc_.set_property(argument.key,
                      std::make_unique<cmp::Property>(
                          Message_text(argument.display_name, false),
                          Message_text(argument.description, false), cmp::Property::collection,
                          argument.value_type, cmp::Property_value_range(), cmp::Property_dependencies(),
                          cmp::default_property_attributes(), std::move(values), cmp::Property_attributes()));
}

// Returns false when the request does not carry the argument, which then keeps the values it had;
// callers must not use them in that case.
bool Resource_manager_runnable::read_argument(const Rpc_request& request, Argument& argument)
{
    const pbc::Property* given = find_request_property(request, argument.key);
    if (!given)
        return false;
    // Values that do not convert to the property's type throw: the RPC
    // manager reports the exception and the call has no answer.
    const auto property = rpc_.properties().get_property(argument.key);
    // The values pass through the typed property and come back as texts, so what the argument
    // holds afterwards has already been converted to its type. Old values are cleared only after
    // the conversion, so a throw leaves them as they were.
    cmp::pb::apply_protobuf_property(*given, *property);
    argument.values.clear();
    for (const auto& value : property->get_values())
        argument.values.push_back(cmp::property_value_to_string(value));
    return true;
}

void Resource_manager_runnable::answer(const cmp::msg::Rpc_call& call, Argument& argument,
                                       std::vector<std::string> values)
{
    argument.values = std::move(values);
    // The property has to be written first, because the response is filled from the property and
    // not from the argument.
    write_property(argument);
    call.add_property_value(argument.key, *rpc_.properties().get_property(argument.key));
}

// Sends two parallel lists: the originator and the flags at the same position belong to one use.
// An unknown resource gives two empty lists and no error.
void Resource_manager_runnable::answer_uses(const cmp::msg::Rpc_call& call, const std::string& resource_id)
{
    std::vector<std::string> originators;
    std::vector<std::string> flags;
    for (const auto& use : manager_->get_resource(resource_id))
    {
        originators.push_back(use.originator_id);
        // The table keeps the flags signed, but the property is unsigned. Without the cast a value
        // with the top bit set would become a text with a minus sign, which is no unsigned number.
        flags.push_back(std::to_string(static_cast<std::uint32_t>(use.flags)));
    }
    answer(call, originator_id_, std::move(originators));
    answer(call, resource_flags_, std::move(flags));
}

void Resource_manager_runnable::list_resources(const Rpc_request& request, Rpc_response& response)
{
    const auto call = rpc_.make_call(request, &response);
    const auto ids = manager_->list_resources();
    // The IDs come from a sorted set, so the answer is in bytewise order and has no duplicates.
    answer(call, resource_id_, std::vector<std::string>(ids.begin(), ids.end()));
}

void Resource_manager_runnable::get_resource(const Rpc_request& request, Rpc_response& response)
{
    const auto call = rpc_.make_call(request, &response);
    if (!read_argument(request, resource_id_))
    {
        call.report_error("Resource ID missing.");
        return;
    }
    // The property is a collection, so a request can carry it with no value or with several. The
    // check has to come before front(), which needs a value.
    if (resource_id_.values.size() != 1)
    {
        call.report_error("Specify a single resource ID.");
        return;
    }
    answer_uses(call, resource_id_.values.front());
}

void Resource_manager_runnable::query_resource_manager(const Rpc_request& request, Rpc_response& response)
{
    const auto call = rpc_.make_call(request, &response);
    Resource_query query;
    // Exactly three positional args select the short form; with any other number they are ignored
    // and the named properties are read instead.
    if (request.args_size() == 3)
    {
        query.originator_id = request.args(0);
        query.resource_id = request.args(1);
        // A bad flags text is caught here so that the client gets an error that quotes it. In the
        // named form the conversion happens in read_argument, and its exceptions leave this
        // method.
        try
        {
            // The text is read as unsigned and then stored signed with the same bits: "5" stays 5,
            // and "4294967295" becomes -1 with all bits set.
            query.flags = static_cast<std::int32_t>(std::get<std::uint32_t>(
                cmp::property_value_from_string(request.args(2), cmp::property_value_type::Unsigned_int)));
        }
        catch (const std::exception& e)
        {
            call.report_exception(format("Cannot parse property value '%s'", request.args(2)).str(), e);
            return;
        }
    }
    else
    {
        // The single & does not stop at the first missing argument: all three are read, in no
        // fixed order, and those that the request carries are converted even when another one is
        // absent.
        const bool present = read_argument(request, originator_id_) & read_argument(request, resource_id_) &
                             read_argument(request, resource_flags_);
        if (!present)
        {
            call.report_error("Originator ID, resource ID, or resource flags missing.");
            return;
        }
        if (originator_id_.values.size() != 1 || resource_id_.values.size() != 1 ||
            resource_flags_.values.size() != 1)
        {
            call.report_error("Specify a single originator ID, resource ID, and resource flags.");
            return;
        }
        query.originator_id = originator_id_.values.front();
        query.resource_id = resource_id_.values.front();
        // The text was written from a value already converted to unsigned, so it is a number here.
        query.flags = static_cast<std::int32_t>(std::stoul(resource_flags_.values.front()));
    }
    // The manager may change the record it is given, so the flags are kept as the client sent them
    // to name the operation in the log.
    const std::int32_t given_flags = query.flags;
    manager_->query(query);
    // Release is tested first. A query with both release and auto_configure is refused by the
    // manager and logged as a failed Release; with neither flag it counts as a Claim.
    const auto operation = (given_flags & Resource_flag::release) ? cmp::Configuration_type::Release
                           : (given_flags & Resource_flag::auto_configure)
                               ? cmp::Configuration_type::Configure
                               : cmp::Configuration_type::Claim;
    keldo::rsm::log_query_result("Resource Manager", operation, query.originator_id, query);
    // A refused query answers with its messages alone; no resource ID or uses are sent.
    if (!query.succeeded)
    {
        for (const auto& message : query.messages)
            call.report_error(message);
        return;
    }
    // The ID is taken from the record after the query, since an automatic choice can differ from
    // what the client asked for.
    answer(call, resource_id_, {query.resource_id});
    // The uses are read in a separate step after the query, so they can already include changes by
    // other callers. After the release of the last use both lists are empty.
    answer_uses(call, query.resource_id);
}

Resource_manager_runnable_factory::Resource_manager_runnable_factory(
    std::shared_ptr<keldo::rsm::Resource_manager> manager)
    : manager_(keldo::rsm::checked_manager(std::move(manager)))
{
}

// The number passed in is not used. Each runnable has argument storage of its own, while the table
// of uses is common to all of them through the shared manager.
std::shared_ptr<cap::run::Extension_runnable> Resource_manager_runnable_factory::create(std::uint32_t)
{
    return std::make_shared<Resource_manager_runnable>(manager_);
}

} // namespace keldo::xtn::rsm
