// Registers with the QML engine every native type of the graph editor's
// views: the general types in "Keldo" 1.0, the component list models, the
// node-graph module for the engine (with its default styles), the graph
// items of "CustomQanava" 1.0, the value types, the RPC client and the
// syntax highlighter. Registration is process-wide; the engine may be null.
#pragma once

class QQmlEngine;

namespace keldo::gui::gbu::qml
{

void register_graph_builder_types(QQmlEngine* engine);

} // namespace keldo::gui::gbu::qml
