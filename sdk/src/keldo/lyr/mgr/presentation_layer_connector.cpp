/*
 * Owns the adapter, shares the presentation layer, and keeps their pipes joined from construction
 * to destruction. System V1 layers are joined to the adapter alone, each under its own container
 * name.
 */
#include "keldo/lyr/mgr/presentation_layer_connector.h"

#include "keldo/exception.h"
#include "keldo/lyr/prs/prs_layer.h"

#include <utility>

namespace keldo::lyr::mgr
{

Presentation_layer_connector::Presentation_layer_connector()
    : Presentation_layer_connector(std::make_shared<prs::Prs_layer>())
{
}

Presentation_layer_connector::Presentation_layer_connector(std::shared_ptr<prs::Prs_layer> presentation)
    : presentation_(std::move(presentation))
{
    // Checked before the first use below; a throw here leaves no pipes joined.
    if (!presentation_)
        throw Invalid_pointer();
    adapter_.enable();
    // Tag 2 joins both ways: requests of the layer reach the adapter, the
    // adapter's answers the layer.
    presentation_->connect_controller_pipes(adapter_.pipe_container());
}

Presentation_layer_connector::~Presentation_layer_connector()
{
    // Other owners may keep the layer alive after this object, so its joins to the adapter must go
    // before the adapter does.
    presentation_->pipe_container().disconnect_common_pipes({adapter_.pipe_container().name()},
                                                            adapter_.pipe_container());
}

Pipe_container::Names Presentation_layer_connector::connect_system_v1(const Pipe_container& system_v1)
{
    // Taking off an earlier join first keeps a repeated call from joining the same pipes twice.
    disconnect_system_v1(system_v1);
    return adapter_.pipe_container().connect_common_pipes({system_v1.name()}, system_v1);
}

Pipe_container::Names Presentation_layer_connector::disconnect_system_v1(const Pipe_container& system_v1)
{
    return adapter_.pipe_container().disconnect_common_pipes({system_v1.name()}, system_v1);
}

} // namespace keldo::lyr::mgr
