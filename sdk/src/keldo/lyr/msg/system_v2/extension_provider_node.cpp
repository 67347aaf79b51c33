/*
 * Runs the extensions' runnables grouped by category name and passes control messages on to them.
 * Bus messages enter through handle, which takes mutex_ and branches to handle_events or
 * handle_rpc. Pipeline state events create or erase the pipeline category, while RPC requests are
 * looked up in rpc_runnables_. That table is filled by add_category_locked and cleared row by row
 * when a Category_entry is destroyed. The handle_ methods and add_category_locked expect mutex_ to
 * be held already, and as it is not recursive they must not call the public methods that lock it.
 */
#include "keldo/lyr/msg/system_v2/extension_provider_node.h"

#include "keldo/cmp/msg/rpc_manager.h"
#include "keldo/cmp/prop/property_makers.h"
#include "keldo/cmp/rpc_request.h"
#include "keldo/ext/bst/asio/io_service_runnable_runner.h"
#include "keldo/log/logger.h"
#include "keldo/pb/controlmessages/control_message.h"
#include "keldo/pb/controlmessages/v1/Events.pb.h"
#include "keldo/xtn/capability_names.h"
#include "keldo/xtn/man/extension_manager.h"

#include <vector>

namespace keldo::lyr::msg::system_v2
{

namespace v1 = pb::controlmessages::v1;
namespace run_cap = xtn::cap::run::cap;

namespace
{
// Evaluated as an argument of the delegating constructor, so a missing manager throws before any
// member of the node is built.
const xtn::man::Extension_list& loaded_extensions()
{
    const auto manager = xtn::man::Extension_manager::instance();
    if (!manager)
        throw Invalid_pointer();
    return manager->extensions();
}

void log_provider(log::Severity severity, const Message_text& text)
{
    log::log_message(severity, log::join_with_colon("Extension Provider", text.text));
}

// Checks twice: the runnable must declare the capability by name and also implement the interface.
// An undeclared capability gives null silently, a declared one without the interface gives null
// and a logged error, so callers simply skip null. The pointer owns nothing and is valid only
// while the runnable is held.
template <typename Interface>
Interface* capability_of(const std::shared_ptr<xtn::cap::run::Extension_runnable>& runnable,
                         const std::string& name)
{
    if (!runnable->has_capability(name))
        return nullptr;
    auto* capability = dynamic_cast<Interface*>(runnable.get());
    if (!capability)
        log_provider(log::Severity::Error,
                     format("Unable to get capability '%s' from extension runnable.", name));
    return capability;
}
} // namespace

struct Extension_provider_node::Category_entry
{
    // Also runs when add_category_locked throws halfway, so it has to cope with an entry that is
    // only partly filled.
    ~Category_entry()
    {
        for (const auto& [id, runnable] : rpc_capable)
        {
            // Only rows that point to this entry's own runnable are removed. If category A
            // registered "x" and category B also brought an "x", B's was refused; destroying B
            // finds A's pointer under "x" and leaves it in place.
            const auto registered = rpc_table->find(id);
            if (registered != rpc_table->end() && registered->second == runnable)
                rpc_table->erase(registered);
        }
        // The runners go first, while the runnables and the configuration claim are still held,
        // and the claim goes before the runnables whose containers it covers.
        runners.clear();
        configuration.reset();
        runnables.clear();
    }

    std::vector<std::shared_ptr<xtn::cap::run::Extension_runnable>> runnables;
    std::unique_ptr<cmp::Property_container_claim> configuration;
    // The pointers lead into the objects owned by runnables and must not outlive them.
    std::vector<std::pair<std::string, run_cap::Extension_runnable_with_rpc*>> rpc_capable;
    run::Runnable_runner_list runners;
    // Points to the node's rpc_runnables_. The node declares that table before categories_, so the
    // table is still there when the entries are destroyed.
    Rpc_table* rpc_table = nullptr;
};

Extension_provider_node::Extension_provider_node(std::shared_ptr<sys::Service_bus> bus)
    : Extension_provider_node(std::move(bus), loaded_extensions())
{
}

Extension_provider_node::Extension_provider_node(std::shared_ptr<sys::Service_bus> bus,
                                                 const xtn::man::Extension_list& extensions)
    : runnable_manager_(extensions)
{
    // Attaching comes last, when every member is built, because the handler uses this.
    node_.attach("EXTENSION_PROVIDER_NODE", std::move(bus), {},
                 [this](const sys::Message_ptr& message) { handle(message); });
}

Extension_provider_node::~Extension_provider_node()
{
    // Detached without holding mutex_, so that a delivery already inside handle can still get the
    // lock and finish.
    node_.detach();
    const std::lock_guard<std::mutex> lock(mutex_);
    categories_.clear();
}

void Extension_provider_node::set_context(
    std::shared_ptr<cmp::Property_container_configuration_manager_safe> context)
{
    if (!context)
        throw Invalid_pointer();
    const std::lock_guard<std::mutex> lock(mutex_);
    // Must be stored before the category is added, since claims are made only when context_ is
    // set. A category that exists already keeps the claim it has, or none, as adding it again does
    // nothing.
    context_ = std::move(context);
    add_category_locked(xtn::cap::names::system_v2_service());
}

void Extension_provider_node::add_category(const std::string& name)
{
    const std::lock_guard<std::mutex> lock(mutex_);
    add_category_locked(name);
}

void Extension_provider_node::remove_category(const std::string& name)
{
    const std::lock_guard<std::mutex> lock(mutex_);
    // Erasing destroys the entry under the lock, so its runners and its RPC rows vanish in one
    // step for other threads. An unknown name has no effect.
    categories_.erase(name);
}

void Extension_provider_node::remove_all_categories()
{
    const std::lock_guard<std::mutex> lock(mutex_);
    categories_.clear();
}

bool Extension_provider_node::has_category(const std::string& name) const
{
    const std::lock_guard<std::mutex> lock(mutex_);
    return categories_.count(name) != 0;
}

std::vector<std::string> Extension_provider_node::rpc_ids() const
{
    const std::lock_guard<std::mutex> lock(mutex_);
    std::vector<std::string> ids;
    for (const auto& entry : rpc_runnables_)
        ids.push_back(entry.first);
    return ids;
}

void Extension_provider_node::add_category_locked(const std::string& name)
{
    // This check keeps each name single, although the container is a multimap.
    if (categories_.count(name) != 0)
        return;
    auto entry = std::make_unique<Category_entry>();
    // Set before rpc_capable can be filled, because the destructor goes through this pointer for
    // each pair in it.
    entry->rpc_table = &rpc_runnables_;
    // A category's name is itself a capability name: the runnables that declare it form the
    // category.
    entry->runnables = runnable_manager_.runnables([&name](const xtn::cap::run::Extension_runnable& runnable)
                                                   { return runnable.has_capability(name); });

    cmp::Property_container_entries containers;
    for (const auto& runnable : entry->runnables)
    {
        if (auto* configurable =
                capability_of<run_cap::Extension_runnable_with_property_container_configuration>(
                    runnable, xtn::cap::names::property_container_configuration()))
            containers.push_back(configurable->property_container_entry());
    }
    // The claim covers the containers of all the category's runnables and is made before any
    // runner, so none starts ahead of it.
    if (context_)
        entry->configuration =
            std::make_unique<cmp::Property_container_claim>(context_, std::move(containers));

    for (const auto& runnable : entry->runnables)
    {
        // The identifier is read once and kept, so that the destructor searches under the same
        // text that was registered.
        if (auto* rpc = capability_of<run_cap::Extension_runnable_with_rpc>(runnable, xtn::cap::names::rpc()))
            entry->rpc_capable.emplace_back(rpc->rpc_id(), rpc);
    }

    const auto pool = ext::bst::asio::Io_service_context::instance();
    if (!pool)
        throw Invalid_pointer();
    for (const auto& runnable : entry->runnables)
        entry->runners.push_back(
            ext::bst::asio::make_io_service_runner(pool, runnable, ext::bst::asio::start_on_worker));

    for (const auto& [id, rpc] : entry->rpc_capable)
    {
        // emplace keeps the first owner of an identifier. The later runnable still runs with its
        // category but gets no RPC through this table.
        if (!rpc_runnables_.emplace(id, rpc).second)
            log_provider(log::Severity::Error,
                         format("Extension runnable with RPC ID '%s' already added.", id));
    }
    // Until this move a throw destroys entry, which takes back its runners, claim and RPC rows,
    // and the category can be added again.
    categories_.emplace(name, std::move(entry));
}

void Extension_provider_node::handle(const sys::Message_ptr& message)
{
    // Held during the whole handling, including process_rpc, so no category can be removed while
    // one of its runnables is answering.
    const std::lock_guard<std::mutex> lock(mutex_);
    if (message->event)
    {
        const auto control = message->message->read();
        handle_events(*control, message->event_order);
        return;
    }
    handle_rpc(message);
}

void Extension_provider_node::handle_events(const v1::MessageBase& control, std::uint64_t order)
{
    std::vector<v1::events::NewPipelineStateEventMessage::PipelineState> states;
    for (const auto& event : control.events())
        if (event.type() == v1::events::NEW_PIPELINE_STATE && event.has_newpipelinestateevent() &&
            event.newpipelinestateevent().has_state())
            states.push_back(event.newpipelinestateevent().state());
    // Leaves before the order is looked at, so messages without a pipeline state do not move
    // last_pipeline_state_order_.
    if (states.empty())
        return;
    // A pipeline state that was overtaken by a later one (other events do not
    // count) must not start again the categories that the later one stopped.
    if (order != 0)
    {
        // With 5 as the last order, a message of order 4 or 5 is dropped, while 7 is applied and
        // becomes the last. Order 0 skips the comparison and leaves the stored value alone.
        if (order <= last_pipeline_state_order_)
            return;
        last_pipeline_state_order_ = order;
    }
    // The states of one message are applied in sequence: RUNNING followed by STOPPED leaves no
    // pipeline category. Other states change nothing.
    for (const auto state : states)
    {
        if (state == v1::events::NewPipelineStateEventMessage::RUNNINGSTATE_RUNNING)
            add_category_locked(xtn::cap::names::pipeline_service());
        else if (state == v1::events::NewPipelineStateEventMessage::RUNNINGSTATE_STOPPED)
            categories_.erase(xtn::cap::names::pipeline_service());
    }
}

// A request with a recipient is processed by the runnable of that identifier, and one for an
// unknown identifier still gets a response. A request without recipient is answered jointly with
// other nodes by listing the identifiers.
void Extension_provider_node::handle_rpc(const sys::Message_ptr& message)
{
    if (message->is_response)
        return;
    bool answer = true;
    {
        // The inner block ends the write access before the message is handed to reply.
        auto control = message->message->write();
        if (!control->has_request() || control->request().type() != v1::REMOTE_PROCEDURE_CALL)
            return;
        if (const auto recipient = cmp::rpc_recipient(*control))
        {
            if (control->has_response())
                return;
            const auto found = rpc_runnables_.find(*recipient);
            if (found != rpc_runnables_.end())
            {
                try
                {
                    found->second->process_rpc(*control);
                }
                catch (const std::exception& e)
                {
                    // A message that could not be served (no memory for what
                    // it read) is answered with the reason and without the
                    // half of its answers.
                    auto& response = pb::controlmessages::make_response(*control);
                    response.ClearExtension(v1::RPCResponseMessage::RPCResponse);
                    response.add_errors()->set_description(
                        format("The RPC of '%s' was not answered: %s.", *recipient, e.what()).str());
                }
            }
        }
        else
        {
            // ids.front() needs at least one identifier. With an empty table nothing is listed,
            // but the count below must still go down, or the other answerers would wait for this
            // one.
            if (!rpc_runnables_.empty())
            {
                std::vector<std::string> ids;
                for (const auto& entry : rpc_runnables_)
                    ids.push_back(entry.first);
                cmp::msg::Rpc_manager manager("Extension Provider RPC");
                manager.add_property(
                    "rpc-clients",
                    cmp::prop::make_choice_property("RPC", "Extensions supporting RPC.", ids.front(), ids));
                manager.add_property_face({});
                manager.process_control_message(*control);
            }
            // The answerers of a request without recipient share one
            // count and write into the same answer; the last of them sends it.
            auto expected = message->expected_answers.load();
            // A failed exchange reloads expected, so each retry works with the current count, and
            // the loop never takes it below zero.
            while (expected > 0 && !message->expected_answers.compare_exchange_weak(expected, expected - 1))
            {
            }
            // expected holds the count before this node's decrement. From 3, the answerers see 3,
            // 2 and 1, and only the one that saw 1 replies; a count that was 0 from the start also
            // leads to a reply.
            answer = expected <= 1;
        }
        if (answer)
            pb::controlmessages::make_response(*control);
    }
    if (answer)
        node_.reply(message);
}

} // namespace keldo::lyr::msg::system_v2
