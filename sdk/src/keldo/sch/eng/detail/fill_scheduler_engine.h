// Turns a System V2 pipeline into an engine's contents: its input pipes,
// components and output pipes become pipe nodes and components, and every
// connection a route on the engine's buses and an edge of its graph.
#pragma once

#include "keldo/bijection.h"
#include "keldo/pb/controlmessages/pipeline_file.h"
#include "keldo/pb/controlmessages/v1/Pipeline.pb.h"
#include "keldo/sch/bus/back/scheduler_output_pipe_node.h"
#include "keldo/sch/bus/front/scheduler_input_pipe_node.h"
#include "keldo/sch/eng/detail/bus_scheduler_data.h"
#include "keldo/sch/eng/detail/component_creation.h"
#include "keldo/sch/eng/detail/input_router.h"

#include <cstdint>
#include <memory>
#include <set>
#include <stdexcept>
#include <string>
#include <unordered_map>

namespace keldo::sch::eng::detail
{

// Throws on the first error, leaving what it made to the caller to destroy:
// keldo::msg::controlmessages::v1::Invalid_pipeline for a pipeline of
// another kind, keldo::First_already_present or Second_already_present for
// an element id or name used twice, Duplicate_instance_id for an instance id
// used twice, std::out_of_range for a connection to an
// unknown element, pipe or receiver, and the component creation's own errors.
template <typename Back_bus, typename Output_cache>
void fill_scheduler_engine(const keldo::pb::controlmessages::v1::Pipeline& pipeline,
                           const std::shared_ptr<Output_cache>& cache,
                           const std::shared_ptr<bus::front::Front_bus>& front_bus,
                           const std::shared_ptr<Back_bus>& back_bus,
                           Bus_scheduler_data<Back_bus, Output_cache>& data, Input_routing_table& routes)
{
    using Data = Bus_scheduler_data<Back_bus, Output_cache>;
    using bus::back::Node_key;
    using bus::back::node_kind::receiver;

    keldo::pb::controlmessages::validate_pipeline(pipeline,
                                                  keldo::pb::controlmessages::Pipeline_kind::System_v2);
    if (!pipeline.has_recordingsettings())
        return;
    const auto& settings = pipeline.recordingsettings();

    Bijection<std::int32_t, std::string> elements;
    // The receiving nodes made here, by key: the bus's provider would tie an
    // unknown key to a new identifier instead of refusing it.
    std::unordered_map<Node_key, util::bus::Node_id, bus::back::Node_key_hash> receivers;

    for (const auto& input : settings.pipelineinputpipes())
    {
        elements.insert(input.id(), input.name());
        data.add_pipe(input.name(),
                      std::make_shared<bus::front::Scheduler_input_pipe_node>(front_bus, input.name()));
    }

    std::set<std::string> instance_ids;
    for (const auto& definition : settings.pipelinecomponents())
    {
        try
        {
            elements.insert(definition.id(), definition.name());
            auto component = create_pipeline_component(definition);
            claim_instance_id(instance_ids, *component);
            data.add_component(definition.name(), std::move(component));
        }
        catch (const std::exception& e)
        {
            log_component_creation_failure(definition, e);
            throw;
        }
    }

    for (const auto& output : settings.pipelineoutputpipes())
    {
        elements.insert(output.id(), output.name());
        auto node = std::make_shared<bus::back::Scheduler_output_pipe_node<Output_cache>>(
            cache, back_bus.get(), output.name());
        receivers.emplace(Node_key{output.name(), std::string(), receiver}, node->id());
        data.add_pipe(output.name(), std::move(node));
    }

    for (const auto& connection : settings.pipelinecomponentconnections())
    {
        const std::string& source_name = elements.second(connection.fromid());
        const std::string& sink_name = elements.second(connection.toid());
        const std::string& sink_pipe = connection.topipeid();

        int sink_kind = vertex_kind::pipeline_pipe;
        std::size_t sink_index = 0;
        std::string sink_edge_pipe;
        if (const auto component_index = data.component_index(sink_name))
        {
            sink_kind = vertex_kind::component;
            sink_index = *component_index;
            sink_edge_pipe = sink_pipe;
            auto& entry = data.entry(*component_index);
            bool present = false;
            for (const auto& node : entry.inputs)
                present = present || node->pipe() == sink_pipe;
            if (!present)
            {
                auto node = std::make_shared<typename Data::Input_node>(*back_bus, entry.component, sink_name,
                                                                        sink_pipe);
                receivers.emplace(Node_key{sink_name, sink_pipe, receiver}, node->id());
                entry.inputs.push_back(std::move(node));
            }
        }
        else if (const auto pipe_index = data.pipe_index(sink_name))
        {
            sink_index = *pipe_index;
        }

        const auto found = receivers.find(Node_key{sink_name, sink_pipe, receiver});
        if (found == receivers.end())
            throw std::out_of_range("invalid unordered_map<K, T> key");
        const util::bus::Node_id receiver_id = found->second;

        if (const auto source_index = data.component_index(source_name))
        {
            const std::string& source_pipe = connection.frompipeid();
            auto& entry = data.entry(*source_index);
            typename Data::Output_node* output = nullptr;
            for (const auto& node : entry.outputs)
            {
                if (node->pipe() == source_pipe)
                    output = node.get();
            }
            if (!output)
            {
                entry.outputs.push_back(std::make_shared<typename Data::Output_node>(
                    *entry.component, source_name, source_pipe, cache, back_bus));
                output = entry.outputs.back().get();
            }
            output->add_receiver(receiver_id);
            data.add_connection(vertex_kind::component, *source_index, source_pipe, sink_kind, sink_index,
                                sink_edge_pipe);
        }
        else
        {
            routes[source_name].push_back(receiver_id);
            data.add_connection(vertex_kind::pipeline_pipe, *data.pipe_index(source_name), std::string(),
                                sink_kind, sink_index, sink_edge_pipe);
        }
    }
}

} // namespace keldo::sch::eng::detail
