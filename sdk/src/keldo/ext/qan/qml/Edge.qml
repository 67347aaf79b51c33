// The default edge delegate: the edge template's line and arrow.
import QtQuick 2.15
import QuickQanava 2.0 as Qan

Qan.EdgeItem {
    id: edgeItem
    Qan.EdgeTemplate {
        edgeItem: edgeItem
    }
}
