// Registers VideoItems with the presentation layer: one Keldo_video_source
// per item, filed under the key the layer gives it; withdraws them; and
// finds the registered item that best matches a query. GUI thread only.
#pragma once

#include "keldo/gui/qml/keldo_video_source.h"
#include "keldo/lyr/prs/presentation_access.h"

#include <QObject>

#include <map>
#include <memory>
#include <string>

namespace keldo::gui::qml
{

class Video_item;

class Video_item_handler
{
  public:
    void set_presentation_access(std::weak_ptr<keldo::lyr::Presentation_access> access);

    // Parses the item's query, offers the item's formats and registers a
    // source for it; the item's status tells the outcome.
    void register_video_item(Video_item* item);
    // Detaches and withdraws the item's source; the item shows "Unregistered".
    void unregister_video_item(Video_item* item);
    // Detaches and withdraws every source; the items keep their status.
    void unregister_all();
    // The item of the registered source whose route matches the query best;
    // null when none matches or the query does not parse.
    QObject* find_source(const std::string& query);

    const std::map<std::string, std::shared_ptr<Keldo_video_source>>& sources() const { return sources_; }

  private:
    std::weak_ptr<keldo::lyr::Presentation_access> access_;
    std::map<std::string, std::shared_ptr<Keldo_video_source>> sources_;
};

} // namespace keldo::gui::qml
