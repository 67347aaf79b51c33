// The graph builder's graph items in the QML module "CustomQanava" 1.0
// ("CustomGraph", "ComponentNode", "InputNode", "OutputNode", "CustomGroup",
// "CustomEdge"), after the node-graph module's own set-up for the engine.
#pragma once

class QQmlEngine;

namespace keldo::gui::gbu::qml
{

// Safe to call more than once; the engine may be null (types only).
void register_graph_items(QQmlEngine* engine);

} // namespace keldo::gui::gbu::qml
