#include "keldo/cmp/pb/man/pipeline_property_tracker.h"

#include "keldo/cmp/pb/property_protobuf.h"
#include "keldo/cmp/property_accessors.h"
#include "keldo/exception.h"

#include <boost/signals2/connection.hpp>

#include <map>
#include <mutex>
#include <string>
#include <vector>

namespace keldo::cmp::pb::man
{

// The slots hold the state weakly, so a slot that runs while the tracker goes
// finds it either whole or gone.
struct Pipeline_property_tracker::State : std::enable_shared_from_this<State>
{
    using Connection = boost::signals2::scoped_connection;

    explicit State(const std::shared_ptr<Pipeline_safe>& tracked) : pipeline(tracked) {}

    std::weak_ptr<Pipeline_safe> pipeline;
    std::map<std::string, std::weak_ptr<Component>> components;
    std::vector<Connection> container_connections;
    // A replaced property's connection is swapped from the thread that
    // replaced it; the mutex keeps two such swaps apart.
    std::mutex property_connections_mutex;
    std::map<std::string, std::map<std::string, Connection>> property_connections;

    Connection connect_value_changed(Property& property, const std::string& instance_id,
                                     const std::string& property_id)
    {
        std::weak_ptr<State> weak = weak_from_this();
        return property.subject_signal().connect(
            [weak, instance_id, property_id](const Simple_subject_change_event&)
            {
                if (auto state = weak.lock())
                    state->on_value_changed(instance_id, property_id);
            });
    }

    std::shared_ptr<Component> find_component(const std::string& instance_id) const
    {
        return components.at(instance_id).lock();
    }

    void on_value_changed(const std::string& instance_id, const std::string& property_id)
    {
        const auto component = find_component(instance_id);
        if (!component)
            return;
        store_property_value(instance_id, property_id, *component->properties().get_property(property_id));
    }

    void on_property_set(const std::string& instance_id, const std::string& property_id)
    {
        const auto component = find_component(instance_id);
        if (!component)
            return;
        const auto property = component->properties().get_property(property_id);
        Connection connection = connect_value_changed(*property, instance_id, property_id);
        {
            std::lock_guard<std::mutex> lock(property_connections_mutex);
            property_connections.at(instance_id).at(property_id) = std::move(connection);
        }
        store_property_value(instance_id, property_id, *property);
    }

    void store_property_value(const std::string& instance_id, const std::string& property_id,
                              const Property& property)
    {
        const auto tracked = pipeline.lock();
        if (!tracked)
            return;
        const auto access = tracked->write();
        if (!access->has_recordingsettings())
            return;
        for (auto& definition : *access->mutable_recordingsettings()->mutable_pipelinecomponents())
        {
            if (definition.name() != instance_id)
                continue;
            for (auto& stored : *definition.mutable_properties())
            {
                if (stored.key() == property_id)
                {
                    to_protobuf_property_values(property, stored);
                    break;
                }
            }
            return;
        }
    }
};

Pipeline_property_tracker::Pipeline_property_tracker(const std::shared_ptr<Pipeline_safe>& pipeline)
{
    if (!pipeline)
        throw Invalid_pointer();
    state_ = std::make_shared<State>(pipeline);
}

Pipeline_property_tracker::~Pipeline_property_tracker() = default;

void Pipeline_property_tracker::track_component(const std::shared_ptr<Component>& component)
{
    if (!component)
        throw Invalid_pointer();
    auto& properties = component->properties();
    const std::string instance_id = get_instance_id(properties);
    if (!state_->components.emplace(instance_id, component).second)
        throw cntr::Map_insertion_failure();

    std::weak_ptr<State> weak = state_;
    state_->container_connections.emplace_back(properties.connect(
        [weak, instance_id](const Property_owner_change_event& event)
        {
            if (event.kind != Property_owner_change_event::set)
                return;
            if (auto state = weak.lock())
                state->on_property_set(instance_id, event.id);
        }));

    std::map<std::string, State::Connection> connections;
    for (const auto& property_id : properties.get_property_ids())
    {
        connections.emplace(property_id, state_->connect_value_changed(*properties.get_property(property_id),
                                                                       instance_id, property_id));
    }
    std::lock_guard<std::mutex> lock(state_->property_connections_mutex);
    if (!state_->property_connections.emplace(instance_id, std::move(connections)).second)
        throw cntr::Map_insertion_failure();
}

} // namespace keldo::cmp::pb::man
