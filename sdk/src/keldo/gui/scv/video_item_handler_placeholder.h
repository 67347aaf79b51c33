// Stand-in for the video item handler while VideoItem shows nothing: it
// keeps the scene viewer's video items by their query, so that cameras can
// be bound to the item that matches them best, without registering a source
// with the presentation layer. GUI thread only.
#pragma once

#include "keldo/lyr/presentation_request.h"
#include "keldo/lyr/prs/presentation_access.h"

#include <QObject>
#include <QPointer>

#include <map>
#include <memory>
#include <string>

namespace keldo::gui::qml
{
class Video_item;
}

namespace keldo::gui::scv
{

class Video_item_handler
{
  public:
    void set_presentation_access(std::weak_ptr<lyr::Presentation_access> access) { access_ = std::move(access); }

    // Files the item under its query; an item whose query does not parse is
    // not filed ("Cannot register source using resource '%s'").
    void register_video_item(qml::Video_item* item);
    void unregister_video_item(qml::Video_item* item);
    void unregister_all();
    // The filed item whose route matches the query best (first in key order
    // among equal scores); null when none matches or the query does not parse.
    QObject* find_source(const std::string& query);

    std::size_t size() const { return items_.size(); }

  private:
    struct Entry
    {
        lyr::Presentation_request request;
        QPointer<QObject> item;
    };

    std::weak_ptr<lyr::Presentation_access> access_;
    std::map<std::string, Entry> items_;
};

} // namespace keldo::gui::scv
