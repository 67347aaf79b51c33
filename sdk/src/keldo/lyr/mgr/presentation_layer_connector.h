// The one object that the GUI makes at start for its presentation: the
// presentation layer and, beside it, the adapter through which a System V1
// system's answers reach it, enabled and joined to the layer's pipes.
#pragma once

#include "keldo/lyr/pipe_container.h"
#include "keldo/lyr/prs/control_message_v1_v2_layer.h"

#include <memory>

namespace keldo::lyr::prs
{
class Prs_layer;
}

namespace keldo::lyr::mgr
{

class Presentation_layer_connector
{
  public:
    // A presentation layer on the process-wide options.
    Presentation_layer_connector();
    // Around a layer made by the caller; an empty one throws keldo::Invalid_pointer.
    explicit Presentation_layer_connector(std::shared_ptr<prs::Prs_layer> presentation);
    ~Presentation_layer_connector();
    Presentation_layer_connector(const Presentation_layer_connector&) = delete;
    Presentation_layer_connector& operator=(const Presentation_layer_connector&) = delete;

    const std::shared_ptr<prs::Prs_layer>& presentation_layer() const { return presentation_; }
    prs::Control_message_v1_v2_layer& control_message_v1_v2_layer() { return adapter_; }

    // Joins a System V1 layer's pipes with the adapter's, labelled with the
    // layer's container name so that disconnect_system_v1 takes exactly
    // that join off again; a second join of the same layer replaces the first.
    Pipe_container::Names connect_system_v1(const Pipe_container& system_v1);
    Pipe_container::Names disconnect_system_v1(const Pipe_container& system_v1);

  private:
    std::shared_ptr<prs::Prs_layer> presentation_;
    prs::Control_message_v1_v2_layer adapter_;
};

} // namespace keldo::lyr::mgr
