#include "keldo/lyr/msg/system_v2/device_discovery_node.h"

#include "keldo/cmp/man/component_manager.h"
#include "keldo/exception.h"
#include "keldo/ext/bst/asio/io_service_context.h"
#include "keldo/ext/bst/dll/library_load_mode.h"
#include "keldo/log/logger.h"
#include "keldo/lyr/msg/system_v2/system_v2_options.h"
#include "keldo/pb/controlmessages/control_message.h"
#include "keldo/pb/controlmessages/v1/Events.pb.h"
#include "keldo/xtn/man/capability_managers.h"
#include "keldo/xtn/man/extension_manager.h"

#include <boost/date_time/posix_time/posix_time.hpp>
#include <boost/thread/lock_types.hpp>

#include <exception>
#include <mutex>
#include <thread>
#include <utility>
#include <vector>

namespace keldo::lyr::msg::system_v2::pimpl
{

namespace v1 = pb::controlmessages::v1;

namespace
{

// Runnables whose workers are still inside discoverers that did not return.
// Destroying one joins those workers, so it is destroyed only once they are
// out, on the thread of a later sweep; what is left at exit is never
// destroyed, since a destructor running then would meet a half-destroyed
// process (the logger, the shared pool).
struct Left_behind_runnables
{
    std::mutex mutex;
    std::vector<std::shared_ptr<Device_discovery_runnable>> runnables;
};

Left_behind_runnables& left_behind_runnables()
{
    static auto* list = new Left_behind_runnables();
    return *list;
}

void leave_behind(std::shared_ptr<Device_discovery_runnable> runnable)
{
    std::vector<std::shared_ptr<Device_discovery_runnable>> finished;
    bool kept_empty = true;
    {
        auto& list = left_behind_runnables();
        const std::lock_guard<std::mutex> lock(list.mutex);
        auto& kept = list.runnables;
        for (auto it = kept.begin(); it != kept.end();)
        {
            if ((*it)->outstanding() == 0)
            {
                finished.push_back(std::move(*it));
                it = kept.erase(it);
            }
            else
                ++it;
        }
        if (runnable)
        {
            // Its idle workers would otherwise hold pool threads for good,
            // and with them a stop of the service.
            runnable->let_workers_go();
            kept.push_back(std::move(runnable));
        }
        kept_empty = kept.empty();
    }
    // A worker still inside a discoverer runs that plugin's code; it must
    // stay mapped when the plugins are unloaded at a reload or at exit.
    if (!kept_empty)
        ext::bst::dll::keep_loaded_libraries_mapped();
    // Destroyed outside the lock: each joins its workers.
    finished.clear();
}

} // namespace

boost::posix_time::ptime utc_now_seconds()
{
    return boost::posix_time::second_clock::universal_time();
}

Device_discovery_node::Discoverers Device_discovery_node::load_extension_discoverers()
{
    const auto extensions = xtn::man::Extension_manager::instance();
    if (!extensions)
        throw Invalid_pointer();
    return xtn::man::Discoverer_manager(extensions->extensions()).create_discoverers();
}

Device_discovery_node::Device_discovery_node(std::shared_ptr<sys::Service_bus> bus,
                                             const boost::program_options::variables_map& variables,
                                             Publisher publisher, Discoverers extension_discoverers,
                                             Device_discovery_limits limits)
    : cache_age_option_(maximum_device_discovery_cache_age_option()), publisher_(std::move(publisher)),
      extension_discoverers_(std::move(extension_discoverers)), limits_(limits)
{
    cache_age_option_.read(variables);
    maximum_cache_age_ = cache_age_option_.value().value();
    rebuild_discoverer_table();
    node_.attach("DEVICE_DISCOVERY_SERVICE", std::move(bus), {v1::DISCOVER_DEVICES, v1::LOAD_COMPONENTS},
                 [this](const sys::Message_ptr& message) { handle_message(message); });
}

Device_discovery_node::~Device_discovery_node()
{
    // The sweep is stopped before the node leaves the bus: a handler that
    // waits to rebuild the table waits for the sweep.
    {
        const std::lock_guard<std::mutex> lock(runnable_mutex_);
        closing_ = true;
        if (current_runnable_)
            current_runnable_->stop();
    }
    node_.detach();
    gate_->close();
    // A sweep that had not yet started when the gate closed never runs.
    const std::lock_guard<std::mutex> sweep(sweep_mutex_);
}

void Device_discovery_node::refuse_sweeps()
{
    const std::lock_guard<std::mutex> lock(runnable_mutex_);
    closing_ = true;
}

void Device_discovery_node::allow_sweeps()
{
    const std::lock_guard<std::mutex> lock(runnable_mutex_);
    closing_ = false;
}

bool Device_discovery_node::sweep_running()
{
    const std::unique_lock<std::mutex> sweep(sweep_mutex_, std::try_to_lock);
    return !sweep.owns_lock();
}

std::vector<std::string> Device_discovery_node::discoverer_names() const
{
    const boost::shared_lock<boost::shared_mutex> lock(table_mutex_);
    std::vector<std::string> names;
    for (const auto& entry : table_)
        names.push_back(entry.first);
    return names;
}

void Device_discovery_node::rebuild_discoverer_table()
{
    const auto components = cmp::man::Component_manager::instance();
    if (!components)
        throw Invalid_pointer();
    const boost::unique_lock<boost::shared_mutex> lock(table_mutex_);
    table_.clear();
    for (const auto& discoverer : extension_discoverers_)
    {
        if (discoverer)
            table_.emplace(discoverer->name(), discoverer);
    }
    for (const auto& discoverer : components->create_discoverers())
    {
        if (discoverer)
            table_.emplace(discoverer->name(), discoverer);
    }
}

void Device_discovery_node::handle_message(const sys::Message_ptr& message)
{
    const v1::MessageType type = sys::Message_type_extractor()(message);
    if (type == v1::DISCOVER_DEVICES)
    {
        {
            auto control = message->message->write();
            if (!pb::controlmessages::awaits_response(*control) ||
                control->request().type() != v1::DISCOVER_DEVICES)
                return;
            request_discovery(true);
            pb::controlmessages::make_response(*control);
        }
        node_.reply(message);
    }
    else if (type == v1::LOAD_COMPONENTS)
    {
        {
            const auto control = message->message->read();
            if (!control->has_request() || !control->has_response() ||
                control->request().type() != v1::LOAD_COMPONENTS)
                return;
        }
        reload_discoverers();
    }
}

void Device_discovery_node::reload_discoverers()
{
    {
        const std::lock_guard<std::mutex> lock(runnable_mutex_);
        if (sweeping_)
        {
            reload_pending_ = true;
            return;
        }
        reload_pending_ = false;
    }
    // No sweep holds the table here, unless one started just now; only then
    // does the rebuild wait, for that one sweep.
    rebuild_discoverer_table();
    request_discovery(false);
}

void Device_discovery_node::request_discovery(bool use_cache)
{
    std::unique_lock<std::mutex> sweep(sweep_mutex_, std::try_to_lock);
    const auto cache = cache_->read();
    if (!sweep.owns_lock())
    {
        KELDO_LOG(Info, "Resending already discovered devices.");
        resend(cache->devices);
        return;
    }
    if (use_cache && utc_now_seconds() - cache->last_update < maximum_cache_age_)
    {
        KELDO_LOG(Info, "Resending cached discovered devices.");
        resend(cache->devices);
        return;
    }
    const auto pool = ext::bst::asio::Io_service_context::instance();
    if (!pool)
        throw Invalid_pointer();
    pool->post([this, gate = gate_] { gate->run([this] { run_sweep(); }); });
}

void Device_discovery_node::run_sweep()
{
    std::unique_lock<std::mutex> sweep(sweep_mutex_);
    {
        // A sweep asked for before the stop, which ran only after it, starts nothing.
        const std::lock_guard<std::mutex> lock(runnable_mutex_);
        if (closing_)
            return;
        sweeping_ = true;
    }
    publish_type(v1::events::DEVICE_DISCOVERY_STARTED);
    KELDO_LOG(Info, "Starting device discovery.");
    {
        auto cache = cache_->write();
        cache->last_update = boost::posix_time::ptime(boost::posix_time::neg_infin);
        cache->devices.clear();
    }
    // Held for the whole sweep: a rebuild waits until it has ended.
    boost::shared_lock<boost::shared_mutex> table(table_mutex_);
    std::shared_ptr<Device_discovery_runnable> runnable;
    {
        const std::lock_guard<std::mutex> lock(runnable_mutex_);
        if (closing_)
        {
            sweeping_ = false;
            return;
        }
        runnable = std::make_shared<Device_discovery_runnable>(
            table_,
            [this, gate = gate_](const res::Discoverer::Device_message& device)
            { gate->run([&] { store_device(device); }); },
            limits_);
        current_runnable_ = runnable;
    }
    runnable->start();
    {
        const std::lock_guard<std::mutex> lock(runnable_mutex_);
        current_runnable_.reset();
    }
    publish_type(v1::events::DEVICE_DISCOVERY_STOPPED);
    KELDO_LOG(Info, "Finished device discovery.");
    // The sweep lock goes first: a rebuild that waited for this sweep then
    // finds it over and starts the next one instead of resending.
    sweep.unlock();
    table.unlock();
    bool reload = false;
    {
        const std::lock_guard<std::mutex> lock(runnable_mutex_);
        sweeping_ = false;
        reload = reload_pending_;
    }
    // Also frees earlier runnables whose discoverers have returned meanwhile.
    leave_behind(runnable->outstanding() > 0 ? std::move(runnable) : nullptr);
    // The loads that came during this sweep.
    if (reload)
        reload_discoverers();
}

void Device_discovery_node::store_device(const res::Discoverer::Device_message& device)
{
    {
        auto cache = cache_->write();
        cache->last_update = utc_now_seconds();
        cache->devices.push_back(device);
    }
    publish(device);
}

void Device_discovery_node::resend(const std::vector<res::Discoverer::Device_message>& devices) const
{
    for (const auto& device : devices)
        publish(device);
}

void Device_discovery_node::publish(const sys::Message_handle& message) const
{
    if (!publisher_)
        return;
    // A socket failure loses this event only; the sweep goes on.
    try
    {
        publisher_(message);
    }
    catch (const std::exception& e)
    {
        log::log_exception(log::Severity::Warning, e);
    }
}

void Device_discovery_node::publish_type(int type) const
{
    v1::MessageBase message;
    message.add_events()->set_type(static_cast<v1::events::EventType>(type));
    publish(sys::make_message_handle(std::move(message)));
}

} // namespace keldo::lyr::msg::system_v2::pimpl
