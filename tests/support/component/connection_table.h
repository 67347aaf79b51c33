// A pipeline's connections as a component sees them through the engine's
// connection information, for tests that wire components by hand: each
// component under its instance id, each connection from an output pipe to
// an input pipe.
#pragma once

#include "keldo/cmp/component.h"
#include "keldo/sch/connection_information.h"

#include <algorithm>
#include <memory>
#include <string>
#include <variant>
#include <vector>

namespace keldo::test
{

class Connection_table final : public keldo::sch::Connection_information
{
  public:
    Connection_table()
    {
        context_.add("connection_information", static_cast<const keldo::sch::Connection_information*>(this));
    }
    Connection_table(const Connection_table&) = delete;
    Connection_table& operator=(const Connection_table&) = delete;

    void add(const std::shared_ptr<cmp::Component>& component) { components_.insert(component); }

    void connect(const std::shared_ptr<cmp::Component>& from, const std::string& output_pipe,
                 const std::shared_ptr<cmp::Component>& to, const std::string& input_pipe)
    {
        add(from);
        add(to);
        links_.push_back({from, output_pipe, to, input_pipe});
    }

    // Drops the component and its links: the table holds it no longer.
    void remove(const std::shared_ptr<cmp::Component>& component)
    {
        components_.erase(component);
        links_.erase(std::remove_if(links_.begin(), links_.end(),
                                    [&](const Link& link)
                                    { return link.from == component || link.to == component; }),
                     links_.end());
    }

    Component_set components() const override { return components_; }

    Component_set upstream_components(const std::string& component_name,
                                      const std::string& input_pipe) const override
    {
        Component_set found;
        for (const Link& link : links_)
            if (name_of(*link.to) == component_name && link.input_pipe == input_pipe)
                found.insert(link.from);
        return found;
    }
    std::size_t input_connection_count(const std::string& component_name,
                                       const std::string& input_pipe) const override
    {
        return upstream_components(component_name, input_pipe).size();
    }
    Component_set downstream_components(const std::string& component_name,
                                        const std::string& output_pipe) const override
    {
        Component_set found;
        for (const Link& link : links_)
            if (name_of(*link.from) == component_name && link.output_pipe == output_pipe)
                found.insert(link.to);
        return found;
    }
    std::size_t output_connection_count(const std::string& component_name,
                                        const std::string& output_pipe) const override
    {
        return downstream_components(component_name, output_pipe).size();
    }

    // A context whose "connection_information" is this table, as the engine hands it to components.
    const cmp::Component_context& context() const { return context_; }

  private:
    // The current instance id, also of a component that has not been initialized since it changed.
    static std::string name_of(const cmp::Component& component)
    {
        return std::get<std::string>(component.properties().get_property("instance_id")->get_value());
    }

    struct Link
    {
        std::shared_ptr<cmp::Component> from;
        std::string output_pipe;
        std::shared_ptr<cmp::Component> to;
        std::string input_pipe;
    };

    Component_set components_;
    std::vector<Link> links_;
    cmp::Component_context context_;
};

} // namespace keldo::test
