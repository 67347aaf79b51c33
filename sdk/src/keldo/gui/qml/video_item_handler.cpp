/*
 * Ties each video item to a source registered with the presentation layer and keeps these sources
 * in sources_ under their identifier, which the item also stores as its source key. Registration
 * parses the item's query, offers the item's accepted descriptions and reports the outcome through
 * the item's status; unregistration detaches the source from the item before the layer lets it go.
 * The layer is held weakly, so each operation on it first checks that it still exists. Nothing
 * here locks sources_, so all calls must come from one thread.
 */
#include "keldo/gui/qml/video_item_handler.h"

#include "keldo/gui/qml/video_item.h"
#include "keldo/log/logger.h"
#include "keldo/message_text.h"

#include <optional>

namespace keldo::gui::qml
{

namespace
{
// Turns the exception of a malformed query into an empty result, so the caller can set the item's
// status instead of unwinding.
std::optional<keldo::lyr::Presentation_request> parse_query(const std::string& query)
{
    try
    {
        return keldo::lyr::Presentation_request(query);
    }
    catch (const std::exception& e)
    {
        keldo::log::log_exception(keldo::log::Severity::Info, e);
        return std::nullopt;
    }
}

// Used for both sides of the comparison in find_source, so the same three fields are matched.
keldo::lyr::Sink_identity first_route(const keldo::lyr::Presentation_request& description)
{
    return {description.sink, description.grabber, description.streams};
}
} // namespace

void Video_item_handler::set_presentation_access(std::weak_ptr<keldo::lyr::Presentation_access> access)
{
    access_ = std::move(access);
}

// Each early return leaves sources_ and the item's key untouched, so a failed item can be
// registered again later.
void Video_item_handler::register_video_item(Video_item* item)
{
    if (!item)
        return;
    const std::string query = item->query().toStdString();
    auto description = parse_query(query);
    if (!description)
    {
        KELDO_LOG(Error, keldo::format("Cannot register source using resource '%s'", query));
        item->set_status(Video_item_status::cannot_connect);
        return;
    }
    // Taken now, because the description is moved into the source below while the name is still
    // needed for the log.
    const std::string name = keldo::lyr::source_display_name(*description);
    const auto access = access_.lock();
    if (!access)
    {
        KELDO_LOG(Warning, keldo::format("Cannot register source '%s' because presentation presentation access is "
                                         "not available anymore.",
                                         name));
        item->set_status(Video_item_status::cannot_connect);
        return;
    }
    auto descriptions = item->accepted_descriptions();
    if (descriptions.empty())
    {
        KELDO_LOG(Error,
                  keldo::format("Cannot register source '%s' because no video formats are supported.", name));
        item->set_status(Video_item_status::cannot_connect);
        return;
    }
    auto source = std::make_shared<Keldo_video_source>(std::move(*description), std::move(descriptions), item);
    // Must be read before register_source, since the layer may report its choice during that call.
    // If the count is 1 here and the choice raises it to 2, the awaiting status below is not set
    // and "Connected" stays.
    const auto before = item->status_changes();
    if (!access->register_source(source))
    {
        item->set_status(Video_item_status::register_failed);
        // The layer may still hold the refused source; detaching cuts its way to the item.
        source->detach();
        return;
    }
    const std::string key = source->identifier();
    item->set_source_key(key);
    // The layer may have chosen the source's transformation on a delivery
    // thread already ("Connected" or "Video format not supported"): that stays.
    item->set_status_unless_changed(Video_item_status::awaiting_first_image, before);
    sources_.emplace(key, std::move(source));
    KELDO_LOG(Debug, keldo::format("Video_item_handler: Source '%s' with '%s' has been registered.", name, query));
}

// Does nothing for an item without a key or with a key no longer in sources_, so a second call is
// harmless.
void Video_item_handler::unregister_video_item(Video_item* item)
{
    if (!item || item->source_key().empty())
        return;
    const auto found = sources_.find(item->source_key());
    if (found == sources_.end())
        return;
    // A copy, since the entry is erased before the last log line uses the name.
    const std::string name = found->second->name();
    const auto access = access_.lock();
    if (!access)
    {
        KELDO_LOG(Warning, keldo::format("Cannot unregister source '%s' because presentation presentation access "
                                         "is not available anymore.",
                                         name));
        // The entry stays, but the item may go: what the layer that is
        // gone still delivers must not reach it.
        found->second->detach();
        return;
    }
    // Detached first, so that whatever the layer delivers while unregistering no longer reaches
    // the item.
    found->second->detach();
    access->unregister_source(found->first);
    sources_.erase(found);
    item->set_status(Video_item_status::unregistered);
    item->set_source_key(std::string());
    KELDO_LOG(Debug, keldo::format("unregister_video_item: Source '%s' has been unregistered.", name));
}

// Leaves the items' status and source keys as they are; a later unregister_video_item for such an
// item finds no entry and returns.
void Video_item_handler::unregister_all()
{
    if (sources_.empty())
        return;
    const auto access = access_.lock();
    if (!access)
    {
        KELDO_LOG(Warning, "Cannot clean up sources because presentation presentation access is not available "
                           "anymore.");
        // The entries stay; the items are free to go.
        for (const auto& [key, source] : sources_)
            source->detach();
        return;
    }
    for (const auto& [key, source] : sources_)
    {
        source->detach();
        access->unregister_source(key);
        KELDO_LOG(Debug, keldo::format("unregister_all: Source '%s' has been unregistered.", source->name()));
    }
    // Cleared after the loop, because erasing inside it would invalidate the iteration.
    sources_.clear();
}

// Returns the item whose route fits the query best, or null when the query is malformed, no source
// matches or the best source has no item; the next best is not tried.
QObject* Video_item_handler::find_source(const std::string& query)
{
    std::optional<keldo::lyr::Presentation_request> description;
    try
    {
        description.emplace(query);
    }
    catch (const std::exception& e)
    {
        KELDO_LOG(Error, keldo::format("Invalid resource '%s': %s", query, std::string(e.what())));
        return nullptr;
    }
    const keldo::lyr::Sink_identity requested = first_route(*description);
    // Starting at -1 lets a score of 0 count as a match. As only a higher score replaces the best,
    // the first source visited wins a tie: of the scores 0, 2, 2 the second is taken.
    int best_score = -1;
    const Keldo_video_source* best = nullptr;
    for (const auto& [key, source] : sources_)
    {
        const auto candidate = source->description();
        if (!candidate)
            continue;
        const int score = first_route(*candidate).match(requested);
        if (score > best_score)
        {
            best_score = score;
            best = source.get();
        }
    }
    if (!best)
        return nullptr;
    Video_item* item = best->video_item();
    if (!item)
        return nullptr;
    KELDO_LOG(Info, keldo::format("Existing source '%s' matches requested resource '%s'.", best->name(), query));
    return item;
}

} // namespace keldo::gui::qml
