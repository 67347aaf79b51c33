/*
 * Answers list and load requests for components from a cache of descriptions. A list request
 * copies descriptions_ into its answer; when the cache is empty the answer names no components,
 * and a task on the I/O pool builds the descriptions and publishes each one as an event. A load
 * request hands paths to the component manager and clears the cache, so that the next list request
 * starts that task again. The node and its tasks share sender_state_, through which the destructor
 * stops a running task and keeps late ones away from the node.
 */
#include "keldo/lyr/msg/system_v2/component_manager_node.h"
#include "keldo/log/client_text.h"

#include "keldo/cmp/builtin/builtin_catalog.h"
#include "keldo/cmp/man/component_manager.h"
#include "keldo/cmp/pb/man/pipeline_component.h"
#include "keldo/ext/bst/asio/io_service_context.h"
#include "keldo/log/logger.h"
#include "keldo/lyr/msg/system_v2/system_v2_options.h"
#include "keldo/pb/controlmessages/control_message.h"
#include "keldo/pb/controlmessages/v1/Events.pb.h"
#include "keldo/util/path_containment.h"
#include "keldo/xtn/man/extension_components.h"
#include "keldo/xtn/man/extension_manager.h"

#include <system_error>

namespace keldo::lyr::msg::system_v2
{

namespace v1 = pb::controlmessages::v1;

// Owned jointly by the node and each posted task, so it is still there when a task runs after the
// node is gone. The mutex guards both current, the sender that the destructor has to stop, and
// destroyed, which keeps a late task from registering a new one.
struct Component_manager_node::Sender_state
{
    std::mutex mutex;
    std::shared_ptr<run::Simple_single_shot_runnable> current;
    bool destroyed = false;
    sys::Lifetime_gate gate;
};

namespace
{
const std::filesystem::path& deploy_components_path()
{
    // A relative path, so the folder looked for depends on the working directory of the process.
    static const std::filesystem::path path = "./keldo_plugins";
    return path;
}
} // namespace

Component_manager_node::Component_manager_node(std::shared_ptr<sys::Service_bus> bus,
                                               const boost::program_options::variables_map& variables,
                                               Publisher publisher)
    : search_path_option_(cmp_search_path_option()), publisher_(std::move(publisher)),
      component_manager_(cmp::man::Component_manager::instance()),
      descriptions_(std::make_shared<Reader_writer_safe<Descriptions>>()),
      sender_state_(std::make_shared<Sender_state>())
{
    if (!component_manager_)
        throw Invalid_pointer();
    cmp::builtin::register_builtin_components(*component_manager_);
    const auto extensions = xtn::man::Extension_manager::instance();
    if (!extensions)
        throw Invalid_pointer();
    xtn::man::register_extension_components(
        xtn::man::get_extension_component_factories(extensions->extensions()), *component_manager_);
    component_manager_->load_plugins({});

    // Has to come before the call of search_paths below, which looks at the option's value.
    search_path_option_.read(variables);
    node_.attach("COMPONENT_MANAGER_SERVICE", std::move(bus),
                 {v1::LOAD_COMPONENTS, v1::LIST_PIPELINE_COMPONENTS},
                 [this](const sys::Message_ptr& message) { handle(message); });
    const auto paths = search_paths();
    // Set once, from the configured paths. Load requests are checked against these roots and never
    // widen them.
    allowed_roots_ = util::resolve_roots(paths);
    if (!paths.empty())
        load_components(paths);
}

Component_manager_node::~Component_manager_node()
{
    std::shared_ptr<run::Simple_single_shot_runnable> sender;
    {
        // Flag and pointer are handled under one lock: a task has either registered its sender
        // already, which is then stopped below, or it sees destroyed and returns. The stop itself
        // runs without the lock, since the task takes the same mutex again after its run.
        const std::lock_guard<std::mutex> lock(sender_state_->mutex);
        sender_state_->destroyed = true;
        sender = sender_state_->current;
    }
    if (sender)
        sender->stop();
    sender_state_->gate.close();
    node_.detach();
}

std::vector<std::filesystem::path> Component_manager_node::search_paths() const
{
    std::vector<std::filesystem::path> paths;
    // An option given with an empty list counts as not given and falls through to the deploy
    // folder.
    if (search_path_option_.given() && !search_path_option_.value().empty())
    {
        for (const auto& path : search_path_option_.value())
            paths.emplace_back(path);
        return paths;
    }
    std::error_code error;
    // With the error code, a folder that cannot be examined counts as missing instead of throwing.
    if (std::filesystem::is_directory(deploy_components_path(), error))
    {
        KELDO_LOG(Info, format("Using deploy components path '%s'.", deploy_components_path().string()));
        paths.push_back(deploy_components_path());
    }
    else
        KELDO_LOG(Warning, "Components search path not specified.");
    return paths;
}

void Component_manager_node::load_components(const std::vector<std::filesystem::path>& paths)
{
    component_manager_->load_plugins(paths);
}

Component_manager_node::Descriptions Component_manager_node::descriptions() const
{
    return *descriptions_->read();
}

void Component_manager_node::handle(const sys::Message_ptr& message)
{
    // This also ends the node's own announcement from below, which is marked as both, should it
    // come back here.
    if (message->is_response || message->notification)
        return;
    v1::MessageType type;
    {
        // The answer is written into the request's own message. The scope ends this write access
        // before anything is sent, so that receivers can open the message in turn.
        auto control = message->message->write();
        if (!pb::controlmessages::awaits_response(*control))
            return;
        type = control->request().type();
        if (type == v1::LIST_PIPELINE_COMPONENTS)
            list_components(*control);
        else if (type == v1::LOAD_COMPONENTS)
            load_requested_components(*control);
        else
            return;
    }
    if (type == v1::LOAD_COMPONENTS)
    {
        // Tells the other nodes of type 81 (device discovery) that the set changed.
        auto announcement = sys::make_bus_message(message->message);
        announcement->receiver = node_.id();
        announcement->broadcast = true;
        announcement->notification = true;
        announcement->is_response = true;
        node_.reply(announcement);
    }
    node_.reply(message);
}

void Component_manager_node::list_components(v1::MessageBase& control)
{
    auto& response = pb::controlmessages::make_response(control);
    auto* list =
        response.MutableExtension(v1::ListPipelineComponentsResponseMessage::ListPipelineComponentsResponse);
    bool empty = true;
    {
        const auto descriptions = descriptions_->read();
        empty = descriptions->empty();
        for (const auto& description : *descriptions)
            *list->add_pipelinecomponentplugins() = description;
    }
    // Checked after the read access has ended, because the sender needs write access to the same
    // cache. The requester gets its empty list now and the descriptions later as events.
    if (empty)
        start_description_sender();
}

void Component_manager_node::load_requested_components(v1::MessageBase& control)
{
    std::vector<std::filesystem::path> paths;
    std::vector<std::string> refused;
    // A request without a body leaves paths empty, and load_plugins then gets an empty list.
    if (const auto* body = pb::controlmessages::find_request_body(
            control, v1::LoadComponentsRequestMessage::LoadComponentsRequest))
    {
        for (const auto& path : body->paths())
        {
            paths.emplace_back(path);
            // All paths are checked before anything is loaded. Given two paths of which one lies
            // outside the roots, the response carries one error, the other path is not loaded
            // either and the cache stays as it was.
            if (!path_inside(paths.back(), allowed_roots_))
                refused.push_back(path);
        }
    }
    auto& response = pb::controlmessages::make_response(control);
    if (!refused.empty())
    {
        // Plugins are code that the service runs: only the configured
        // search paths may provide them.
        for (const auto& path : refused)
            response.add_errors()->set_description(
                format("The path '%s' is not inside a component search path; no components were loaded.",
                       path)
                    .text);
        return;
    }
    load_components(paths);
    // The cached descriptions belong to the earlier set; an empty cache makes the next list
    // request rebuild them.
    descriptions_->write()->clear();
}

void Component_manager_node::start_description_sender()
{
    const auto pool = ext::bst::asio::Io_service_context::instance();
    if (!pool)
        throw Invalid_pointer();
    // The task holds its own reference to the state and uses this only inside the gate, which the
    // destructor closes before the members go.
    pool->post([state = sender_state_, this] { state->gate.run([&] { run_description_sender(*state); }); });
}

void Component_manager_node::run_description_sender(Sender_state& state)
{
    auto sender = std::make_shared<run::Simple_single_shot_runnable>(
        [this](const run::Simple_single_shot_runnable::Keep_running& keep_running)
        { send_component_descriptions(keep_running); });
    {
        const std::lock_guard<std::mutex> lock(state.mutex);
        if (state.destroyed)
            return;
        state.current = sender;
    }
    sender->start();
    const std::lock_guard<std::mutex> lock(state.mutex);
    // Another task may have registered its sender in the meantime; the comparison keeps that one
    // in place for the destructor.
    if (state.current == sender)
        state.current.reset();
}

Component_manager_node::Description
Component_manager_node::describe(const std::string& type_name,
                                 const std::function<void(Description&)>& from_instance,
                                 const std::function<void(Description&)>& from_type)
{
    Description description;
    try
    {
        // An exception derived from std::exception costs only the instance's details: the type's
        // static description takes its place. An exception from from_type itself goes to the
        // caller.
        from_instance(description);
        return description;
    }
    catch (const std::exception& e)
    {
        KELDO_LOG(Warning, format("Exception while creating component '%s': %s", log::client_text(type_name),
                                  log::client_text(e.what())));
    }
    // from_instance may have filled some fields before it threw; they must not mix with those of
    // from_type.
    description.Clear();
    from_type(description);
    return description;
}

void Component_manager_node::send_component_descriptions(
    const run::Simple_single_shot_runnable::Keep_running& keep_running)
{
    if (!keep_running())
        return;
    const auto components = component_manager_->registered_components();
    // With no registered types the cache is left alone and no event goes out, not even one marked
    // done.
    if (components.empty())
        return;
    // This write access lasts until the function returns, so it spans every describe and
    // publisher_ call of the loop.
    auto descriptions = descriptions_->write();
    descriptions->clear();
    std::size_t sent = 0;
    for (const auto& component : components)
    {
        if (!keep_running())
            break;
        const auto from_type = [&](Description& d)
        { cmp::pb::man::describe_component_info(component.info, d); };
        auto description = describe(
            component.info.type_name(),
            [&](Description& d)
            {
                // A type without a create function, or one whose create gives null, is described
                // by its static information, with no warning logged.
                const auto instance = component.create ? component.create(nullptr) : nullptr;
                if (instance)
                    cmp::pb::man::describe_component(*instance, d);
                else
                    from_type(d);
            },
            from_type);
        v1::MessageBase message;
        auto* event = message.add_events();
        event->set_type(v1::events::COMPONENT_PROPERTIES_LOADED);
        auto* body = event->mutable_componentpropertiesloadedevent();
        *body->mutable_component() = description;
        // Marks the last event, so that a listener knows the set is complete. With three
        // components sent is 2 at the third, and 2 + 1 equals 3. A run that stops earlier sends no
        // done mark.
        if (sent + 1 == components.size())
            body->set_done(true);
        descriptions->push_back(std::move(description));
        if (publisher_)
            publisher_(sys::make_message_handle(std::move(message)));
        ++sent;
    }
    KELDO_LOG(Debug, sent == components.size() ? "Done sending component description events."
                                               : "Sending component description events aborted.");
}

} // namespace keldo::lyr::msg::system_v2
