// The Scene Viewer's video items as the GUI's end-to-end tests look at them:
// every VideoItem of its Video tab, the one of a stream once it is
// connected, and their queries and states for a failure's message. Every
// listing of the streams makes new items, so a test looks them up again at
// each look. Header only: its users link keldo_mwb_gui.
#pragma once

#include "keldo/gui/qml/video_item.h"
#include "keldo/gui/scv/scene_viewer.h"
#include "keldo/gui/scv/video_widget.h"

#include <QQuickItem>
#include <QString>

#include <functional>
#include <string>
#include <vector>

namespace keldo::test::qt
{

// In the item tree's order.
inline std::vector<keldo::gui::qml::Video_item*>
scene_viewer_items(keldo::gui::scv::Scene_viewer_window& viewer)
{
    std::vector<keldo::gui::qml::Video_item*> items;
    QQuickItem* root = viewer.video_widget()->view()->rootObject();
    if (!root)
        return items;
    std::function<void(QQuickItem*)> walk = [&](QQuickItem* item)
    {
        if (auto* video = qobject_cast<keldo::gui::qml::Video_item*>(item))
            items.push_back(video);
        for (auto* child : item->childItems())
            walk(child);
    };
    walk(root);
    return items;
}

// The first item whose query holds the text once it is connected, or null.
inline keldo::gui::qml::Video_item* connected_scene_viewer_item(keldo::gui::scv::Scene_viewer_window& viewer,
                                                                const std::string& query_part)
{
    for (auto* item : scene_viewer_items(viewer))
        if (item->query().contains(QString::fromStdString(query_part)) && item->status() == "Connected")
            return item;
    return nullptr;
}

// One line per item: its query and its status.
inline std::string scene_viewer_item_states(keldo::gui::scv::Scene_viewer_window& viewer)
{
    std::string states;
    for (auto* item : scene_viewer_items(viewer))
        states += item->query().toStdString() + ": " + item->status().toStdString() + "\n";
    return states.empty() ? "no items\n" : states;
}

} // namespace keldo::test::qt
