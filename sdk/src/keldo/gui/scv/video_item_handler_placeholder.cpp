/*
 * Keeps a map from query text to parsed request and item, and answers a camera's query with the
 * entry whose route fits best. Items are held through QPointer, so the map does not own them and a
 * deleted item reads as null. Parse failures are caught and logged here, and callers see only a
 * missing entry or a null result.
 */
#include "keldo/gui/scv/video_item_handler_placeholder.h"

#include "keldo/gui/qml/qml_plugin.h"
#include "keldo/gui/qml/video_item.h"
#include "keldo/log/logger.h"
#include "keldo/message_text.h"

#include <optional>

namespace keldo::gui::scv
{

namespace
{

std::string key_of(qml::Video_item* item) { return item->query().toStdString(); }

} // namespace

void Video_item_handler::register_video_item(qml::Video_item* item)
{
    if (item == nullptr)
        return;
    const std::string query = key_of(item);
    try
    {
        // Parsing comes before the map is touched, so a throw leaves the entries unchanged.
        lyr::Presentation_request request(query);
        items_.insert_or_assign(query, Entry{std::move(request), QPointer<QObject>(item)});
    }
    catch (const std::exception& e)
    {
        log::log_exception(log::Severity::Info, e);
        KELDO_LOG(Error, format("Cannot register source using resource '%s'", query));
    }
}

void Video_item_handler::unregister_video_item(qml::Video_item* item)
{
    if (item == nullptr)
        return;
    const auto found = items_.find(key_of(item));
    // A later item with the same query replaces the earlier one; this test keeps the earlier one's
    // unregistering from removing its successor.
    if (found != items_.end() && found->second.item == item)
        items_.erase(found);
}

void Video_item_handler::unregister_all() { items_.clear(); }

QObject* Video_item_handler::find_source(const std::string& query)
{
    std::optional<lyr::Presentation_request> requested;
    try
    {
        requested.emplace(query);
    }
    catch (const std::exception& e)
    {
        KELDO_LOG(Error, format("Invalid resource '%s': %s", query, e.what()));
        return nullptr;
    }
    const lyr::Sink_identity wanted{requested->sink, requested->grabber, requested->streams};
    int best_score = -1;
    const Entry* best = nullptr;
    for (const auto& [key, entry] : items_)
    {
        const lyr::Sink_identity candidate{entry.request.sink, entry.request.grabber, entry.request.streams};
        int score = -1;
        // An empty field conflicts with nothing. For sink "a", grabber "g" and no streams, a
        // candidate with both scores 2, one with only sink "a" scores 1, and one with sink "b"
        // stays at -1 and is never chosen.
        if (!(!candidate.sink.empty() && !wanted.sink.empty() && candidate.sink != wanted.sink) &&
            !(!candidate.source_id.empty() && !wanted.source_id.empty() && candidate.source_id != wanted.source_id))
        {
            score = (candidate.sink == wanted.sink ? 1 : 0) + (candidate.source_id == wanted.source_id ? 1 : 0) +
                    (!wanted.streams.empty() && candidate.streams == wanted.streams ? 1 : 0);
        }
        if (score > best_score)
        {
            best_score = score;
            best = &entry;
        }
    }
    if (best == nullptr || best->item.isNull())
        return nullptr;
    KELDO_LOG(Info, format("Existing source '%s' matches requested resource '%s'.",
                               lyr::source_display_name(best->request), query));
    return best->item.data();
}

} // namespace keldo::gui::scv
