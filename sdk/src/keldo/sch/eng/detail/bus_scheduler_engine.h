// The one implementation of the scheduler engine, over the choices that make
// its variants: the statistics computer and the message scheduler of its back
// bus, and its output cache.
#pragma once

#include "keldo/cmp/component_context.h"
#include "keldo/cmp/property_accessors.h"
#include "keldo/cmp/property_container_configuration_manager.h"
#include "keldo/log/logger.h"
#include "keldo/pb/controlmessages/v1/ControlMessages.pb.h"
#include "keldo/pb/controlmessages/v1/Pipeline.pb.h"
#include "keldo/sch/bus/back/message.h"
#include "keldo/sch/bus/front/front_bus.h"
#include "keldo/sch/eng/component_life_cycle.h"
#include "keldo/sch/eng/detail/bus_scheduler_data.h"
#include "keldo/sch/eng/detail/fill_scheduler_engine.h"
#include "keldo/sch/eng/detail/input_router.h"
#include "keldo/sch/scheduler_engine.h"
#include "keldo/util/app/application_info.h"
#include "keldo/util/bus/connection_statistics.h"
#include "keldo/util/bus/key_node_id_provider.h"
#include "keldo/util/bus/message_bus.h"
#include "keldo/util/bus/simple_statistics_computer.h"
#include "keldo/util/free_memory.h"
#include "keldo/util/period_timer.h"

#include <boost/date_time/posix_time/posix_time_types.hpp>
#include <boost/make_shared.hpp>
#include <boost/shared_ptr.hpp>
#include <boost/signals2/connection.hpp>
#include <boost/weak_ptr.hpp>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <type_traits>
#include <utility>
#include <vector>

namespace keldo::sch::eng::detail
{

// The keys of the component context.
const std::string& hardware_id_key();
const std::string& connection_information_key();
const std::string& configuration_manager_key();

// The measuring variants tick their statistics computer with the process's
// period timer for as long as the engine lives; the others have nothing to tick.
struct Statistics_link
{
    std::shared_ptr<util::Period_timer> timer;
    boost::signals2::scoped_connection connection;
};

template <typename Bus, typename Statistics>
Statistics_link link_statistics(const std::shared_ptr<Bus>& bus,
                                util::bus::Simple_statistics_computer<Statistics>& computer,
                                boost::posix_time::time_duration interval)
{
    computer.set_interval(interval);
    Statistics_link link;
    link.timer = util::Period_timer::instance();
    link.connection = util::bus::connect_period_timer(*link.timer, bus, computer);
    return link;
}

template <typename Bus>
Statistics_link link_statistics(const std::shared_ptr<Bus>&, util::bus::Dummy_statistics_computer&,
                                boost::posix_time::time_duration)
{
    return Statistics_link();
}

// Made in shared ownership (make_scheduler_engine): a component's step that
// outlives the engine's bound holds the engine, whoever lets it go.
template <typename Statistics_computer, typename Message_scheduler, typename Output_cache>
class Bus_scheduler_engine : public Scheduler_engine,
                             public std::enable_shared_from_this<
                                 Bus_scheduler_engine<Statistics_computer, Message_scheduler, Output_cache>>
{
  public:
    using Back_bus =
        util::bus::Message_bus<bus::back::Message, bus::back::Message_type, bus::back::Message_type_extractor,
                               util::bus::Key_node_id_provider<bus::back::Node_key>, Statistics_computer,
                               Message_scheduler>;
    using Data = Bus_scheduler_data<Back_bus, Output_cache>;
    using Configuration_manager = std::shared_ptr<cmp::Property_container_configuration_manager_safe>;

    // Builds everything from the pipeline; an error destroys what was made
    // and reaches the caller.
    Bus_scheduler_engine(const keldo::pb::controlmessages::v1::Pipeline& pipeline,
                         Configuration_manager configuration_manager,
                         boost::posix_time::time_duration statistics_interval,
                         std::uint64_t /*output_cache_capacity*/, std::set<std::string> reinitialize_type_ids)
        : configuration_manager_(std::move(configuration_manager)), cache_(std::make_shared<Output_cache>()),
          back_bus_(std::make_shared<Back_bus>()),
          statistics_link_(link_statistics(back_bus_, back_bus_->statistics_computer(), statistics_interval)),
          reinitialize_type_ids_(std::move(reinitialize_type_ids)),
          inputs_(boost::make_shared<Input_router<Back_bus>>(back_bus_))
    {
        context_.add(hardware_id_key(), util::app::this_machine_identifier());
        context_.add(connection_information_key(), static_cast<const Connection_information*>(&data_));
        context_.add(configuration_manager_key(), configuration_manager_);

        auto front_bus = std::make_shared<bus::front::Front_bus>();
        // Tracked: a pipeline input written while the engine goes either
        // finishes with the router alive or reaches nothing.
        typename bus::front::Front_bus::slot_type slot(
            [router = inputs_.get()](const bus::front::Message& message) { router->deliver(message); });
        slot.track(boost::weak_ptr<Input_router<Back_bus>>(inputs_));
        auto registration = front_bus->add_receiver(slot, util::bus::concurrent_processing);
        front_bus->lock();
        front_bus->add_route_for_all(registration.second);
        front_bus->unlock();
        input_subscription_ = std::move(registration.first);

        fill_scheduler_engine(pipeline, cache_, front_bus, back_bus_, data_, inputs_->routes());
    }

    // A running pipeline is stopped before anything goes; then the inputs are
    // shut off, the graph with its pipe nodes goes, and the back bus (with
    // an executor's workers) last.
    ~Bus_scheduler_engine() override
    {
        {
            const std::lock_guard<std::mutex> lock(mutex_);
            const int state = inputs_->state();
            if (state == engine_state::running || state == engine_state::stopping)
            {
                try
                {
                    drop_waiting(stop_components(data_, log::Severity::Info,
                                                 [this](const cmp::Component& component)
                                                 { drain(component); }));
                }
                catch (const std::exception& e)
                {
                    log::log_exception(log::Severity::Error, e);
                }
                close_drop_reports();
                inputs_->set_state(engine_state::initialized);
            }
        }
        input_subscription_.disconnect();
    }

    Bus_scheduler_engine(const Bus_scheduler_engine&) = delete;
    Bus_scheduler_engine& operator=(const Bus_scheduler_engine&) = delete;

    bool initialize() override
    {
        const std::lock_guard<std::mutex> lock(mutex_);
        if (inputs_->state() != engine_state::built)
            return true;
        const Component_set components = data_.components();
        if (configuration_manager_)
        {
            cmp::Property_container_entries entries;
            for (const auto& entry : data_.entries())
            {
                cmp::Component& component = *entry.component;
                entries.push_back(cmp::Property_container_entry{
                    cmp::Property_container_identity(cmp::get_instance_id(component.properties()),
                                                     component.get_component_info().type_name()),
                    &component.properties()});
            }
            registration_.reset();
            registration_ =
                std::make_unique<cmp::Property_container_claim>(configuration_manager_, std::move(entries));
        }
        if (!initialize_components(components, context_, step_wait()))
            return false;
        inputs_->set_state(engine_state::initialized);
        return true;
    }

    bool start() override
    {
        const std::lock_guard<std::mutex> lock(mutex_);
        switch (inputs_->state())
        {
        case engine_state::initialized:
            if (!start_components(data_, reinitialize_type_ids_, context_, step_wait()))
                return false;
            inputs_->set_state(engine_state::running);
            return true;
        case engine_state::running:
            return true;
        case engine_state::stopping:
            inputs_->set_state(engine_state::running);
            return true;
        default:
            return false;
        }
    }

    std::vector<std::string> stop() override
    {
        const std::lock_guard<std::mutex> lock(mutex_);
        const int state = inputs_->state();
        if (state != engine_state::running && state != engine_state::stopping)
            return {};
        auto unstopped = stop_components(
            data_, log::Severity::Info, [this](const cmp::Component& component) { drain(component); },
            step_wait());
        drop_waiting(unstopped);
        close_drop_reports();
        inputs_->set_state(engine_state::initialized);
        util::return_free_memory();
        return unstopped;
    }

    void begin_stopping() override
    {
        const std::lock_guard<std::mutex> lock(mutex_);
        if (inputs_->state() == engine_state::running)
            inputs_->set_state(engine_state::stopping);
    }

    Scheduler_data& data() override { return data_; }

    bool connection_statistics(
        keldo::pb::controlmessages::v1::GetConnectionStatisticsResponseMessage& response) override
    {
        // The output pipe node that sent on the path counts what was lost.
        const auto dropped = [this](std::uint64_t sender, std::uint64_t receiver) -> std::uint64_t
        {
            for (const auto& entry : data_.entries())
            {
                for (const auto& output : entry.outputs)
                {
                    if (output->id() == sender)
                        return output->dropped(receiver);
                }
            }
            return 0;
        };
        return util::bus::fill_connection_statistics(back_bus_->node_id_provider(),
                                                     back_bus_->statistics_computer(), response, dropped);
    }

    // The engine's state; for observers, it may change right after the read.
    int state() const { return inputs_->state(); }
    const cmp::Component_context& component_context() const { return context_; }
    const std::shared_ptr<Back_bus>& back_bus() const { return back_bus_; }

  private:
    // The life cycle's waits, whose steps hold the engine while they run
    // (nothing when the engine is not shared: one on a test's stack).
    Pending_wait step_wait()
    {
        Pending_wait wait;
        wait.holder = this->weak_from_this().lock();
        return wait;
    }

    // Before a component stops, its senders having stopped: waits until the
    // executor has run every delivery queued for its input pipes (at most a
    // few seconds), so that a stop loses nothing already sent. Those that
    // still wait then are lost (the stopping component refuses them): they
    // are taken out and told in their senders' drop lines. Schedulers
    // without a queue deliver in the sender's thread and have nothing left.
    void drain(const cmp::Component& component)
    {
        if constexpr (has_task_queue<typename Back_bus::message_scheduler_type>::value)
        {
            std::vector<util::bus::Node_id> inputs;
            for (const auto& entry : data_.entries())
                if (entry.component.get() == &component)
                    for (const auto& input : entry.inputs)
                        inputs.push_back(input->id());
            const auto& queue = back_bus_->message_scheduler().task_queue();
            const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(5);
            for (const util::bus::Node_id input : inputs)
                while (queue->outstanding(input) != 0 && std::chrono::steady_clock::now() < until)
                    std::this_thread::sleep_for(std::chrono::milliseconds(1));
            for (const util::bus::Node_id input : inputs)
                drop_waiting(*queue, input);
        }
        else
        {
            (void)component;
        }
    }

    // A component whose stop was given up takes no more deliveries: those
    // still queued for it are lost, and told in their senders' drop lines.
    void drop_waiting(const std::vector<std::string>& unstopped)
    {
        if constexpr (has_task_queue<typename Back_bus::message_scheduler_type>::value)
        {
            const auto& queue = back_bus_->message_scheduler().task_queue();
            for (const auto& entry : data_.entries())
            {
                if (std::find(unstopped.begin(), unstopped.end(),
                              cmp::get_instance_id(entry.component->properties())) == unstopped.end())
                    continue;
                for (const auto& input : entry.inputs)
                    drop_waiting(*queue, input->id());
            }
        }
        else
        {
            (void)unstopped;
        }
    }

    // The deliveries waiting for the input pipe, none of which will be
    // taken, out of the queue and into their senders' drop lines.
    template <typename Queue> void drop_waiting(Queue& queue, util::bus::Node_id input)
    {
        for (const auto& [sender, count] : queue.take_waiting(input))
            count_drops(sender, input, count);
    }

    void count_drops(util::bus::Node_id sender, util::bus::Node_id receiver, std::uint64_t count) noexcept
    {
        for (const auto& entry : data_.entries())
            for (const auto& output : entry.outputs)
                if (output->id() == sender)
                    output->count_drops(receiver, count);
    }

    template <typename Scheduler, typename = void> struct has_task_queue : std::false_type
    {
    };
    template <typename Scheduler>
    struct has_task_queue<Scheduler, std::void_t<decltype(std::declval<Scheduler&>().task_queue())>>
        : std::true_type
    {
    };

    // Each output pipe that dropped messages in this run tells its total.
    void close_drop_reports() noexcept
    {
        for (const auto& entry : data_.entries())
            for (const auto& output : entry.outputs)
                output->close_drop_report();
    }

    Configuration_manager configuration_manager_;
    std::shared_ptr<Output_cache> cache_;
    std::shared_ptr<Back_bus> back_bus_;
    Statistics_link statistics_link_;
    Data data_;
    std::unique_ptr<cmp::Property_container_claim> registration_;
    std::set<std::string> reinitialize_type_ids_;
    cmp::Component_context context_;
    // The state, the input routing table and the deliveries into the pipeline.
    boost::shared_ptr<Input_router<Back_bus>> inputs_;
    // Serialises the life-cycle operations.
    std::mutex mutex_;
    boost::signals2::scoped_connection input_subscription_;
};

} // namespace keldo::sch::eng::detail
