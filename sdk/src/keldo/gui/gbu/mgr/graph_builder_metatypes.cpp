/*
 * Makes the argument types of the graph builder's signals known to Qt by name, so that a queued
 * connection can copy such an argument into an event for another thread.
 */
#include "keldo/gui/gbu/mgr/graph_builder_metatypes.h"

namespace keldo::gui::gbu::mgr
{

void register_graph_builder_metatypes()
{
    // Each text spells the type with full namespaces, as the signal declarations do, because a
    // lookup by name compares text and would miss an alias.
    qRegisterMetaType<std::shared_ptr<keldo::gui::gbu::graph::Graph_subject>>(
        "std::shared_ptr<keldo::gui::gbu::graph::Graph_subject>");
    qRegisterMetaType<keldo::pb::Control_message>("keldo::pb::Control_message");
    qRegisterMetaType<std::shared_ptr<keldo::pb::Component_description_safe>>(
        "std::shared_ptr<keldo::pb::Component_description_safe>");
    qRegisterMetaType<std::vector<keldo::gui::cmp::Component_description_and_properties_pair>>(
        "std::vector<keldo::gui::cmp::Component_description_and_properties_pair>");
    qRegisterMetaType<std::vector<keldo::gui::gbu::graph::Vertex>>(
        "std::vector<keldo::gui::gbu::graph::Vertex>");
    qRegisterMetaType<std::shared_ptr<keldo::lyr::Presentation_access>>(
        "std::shared_ptr<keldo::lyr::Presentation_access>");
    qRegisterMetaType<keldo::lyr::prs::Prs_layer_notifications>("keldo::lyr::prs::Prs_layer_notifications");
}

} // namespace keldo::gui::gbu::mgr
