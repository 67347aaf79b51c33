// The Qt metatypes of the graph builder's signals, declared once for every
// file that connects to them; register_graph_builder_metatypes() registers
// them under their names (the program calls it at start, the controller
// calls it too, and repeating it does no harm).
#pragma once

#include "keldo/gui/cmp/component_description_and_properties_pair.h"
#include "keldo/gui/gbu/graph/graph.h"
#include "keldo/lyr/prs/presentation_access.h"
#include "keldo/pb/controlmessages/control_message_safe.h"

#include <QMetaType>

#include <memory>
#include <string>
#include <vector>

Q_DECLARE_METATYPE(std::shared_ptr<keldo::gui::gbu::graph::Graph_subject>)
Q_DECLARE_METATYPE(keldo::pb::Control_message)
Q_DECLARE_METATYPE(std::shared_ptr<keldo::pb::Component_description_safe>)
Q_DECLARE_METATYPE(std::vector<keldo::gui::cmp::Component_description_and_properties_pair>)
Q_DECLARE_METATYPE(std::vector<keldo::gui::gbu::graph::Vertex>)
Q_DECLARE_METATYPE(std::shared_ptr<keldo::lyr::Presentation_access>)
Q_DECLARE_METATYPE(keldo::lyr::prs::Prs_layer_notifications)

namespace keldo::gui::gbu::mgr
{

// "std::shared_ptr<keldo::gui::gbu::graph::Graph_subject>", "keldo::pb::Control_message" and
// the other argument types of the graph builder's signals.
void register_graph_builder_metatypes();

} // namespace keldo::gui::gbu::mgr
