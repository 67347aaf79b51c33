// What a component may learn about the connections of the pipeline it runs
// in: its neighbours pipe by pipe. The engine implements it (its name there is
// keldo::sch::Connection_information) and hands it to every component in the
// component context ("connection_information").
#pragma once

#include <cstddef>
#include <memory>
#include <set>
#include <string>

namespace keldo::cmp
{

class Component;

class Connection_information
{
  public:
    // Ordered by pointer value.
    using Component_set = std::set<std::shared_ptr<Component>>;

    virtual ~Connection_information() = default;

    // Every component of the pipeline.
    virtual Component_set components() const = 0;
    // The components connected into the input pipe (pipeline pipes are left
    // out); empty when the pipe has no connection.
    virtual Component_set upstream_components(const std::string& component_name,
                                              const std::string& input_pipe) const = 0;
    virtual std::size_t input_connection_count(const std::string& component_name,
                                               const std::string& input_pipe) const = 0;
    // The components that the output pipe is connected to.
    virtual Component_set downstream_components(const std::string& component_name,
                                                const std::string& output_pipe) const = 0;
    virtual std::size_t output_connection_count(const std::string& component_name,
                                                const std::string& output_pipe) const = 0;
};

} // namespace keldo::cmp
