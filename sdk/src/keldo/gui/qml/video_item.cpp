/*
 * Takes the layer's choice in on_transformation and the frames in push_frame, and hands both on to
 * a player that decodes and draws them. Raw bytes pass through push_raw_frame first, which wraps
 * them in a message by the selected description and then joins the same path. Two mutexes split
 * the state: text_mutex_ guards the query, the status and its change count, while mutex_ guards
 * the selected description, the frame rate, the last time stamp and the feeding of the player.
 * Neither is recursive, so signals are emitted and push_frame is called only after the lock has
 * been released.
 */
#include "keldo/gui/qml/video_item.h"

#include "keldo/exception.h"
#include "keldo/ext/qt/media/video_player.h"
#include "keldo/ext/qtav/log_level.h"
#include "keldo/log/logger.h"
#include "keldo/message_text.h"
#include "keldo/pb/container/media_message_builder.h"
#include "keldo/tsf/data_description.h"

#include <boost/date_time/posix_time/posix_time_duration.hpp>
#include <boost/property_tree/json_parser.hpp>

#include <QMetaObject>

#include <sstream>

namespace keldo::gui::qml
{

namespace
{
namespace v1 = keldo::pb::container::v1;

// Being a local static, the mutex is built on first use, so a factory can be set even while other
// static objects are still being initialised.
std::mutex& factory_mutex()
{
    static std::mutex mutex;
    return mutex;
}

Video_item_player_factory& factory()
{
    static Video_item_player_factory instance;
    return instance;
}

// The decoding player over the item as its renderer.
class Decoding_player : public Video_item_player
{
  public:
    explicit Decoding_player(Video_item& item) : player_(item) {}

    std::vector<Offered_video_format> formats() const override
    {
        // The pixel format stays unset where the player reports none; accepted_descriptions then
        // leaves the pixel key out instead of offering a made-up number.
        std::vector<Offered_video_format> offered;
        for (const auto& format : *player_.formats())
            offered.push_back({format.media_type, format.codec_id,
                               format.has_pixel_format ? std::optional<int>(format.pixel_format) : std::nullopt});
        return offered;
    }
    bool push(const std::shared_ptr<keldo::cmp::msg::Base_type_safe>& message, int index) override
    {
        return player_.push(message, index);
    }
    void set_frame_rate(double rate) override { player_.set_frame_rate(rate); }
    void play() override { player_.play(); }
    void close() override { player_.close(); }

  private:
    keldo::ext::qt::media::Video_player player_;
};

struct Status_entry
{
    const char* text;
    // Log line, where a "%s" is replaced by the item's query.
    const char* line;
    keldo::log::Severity severity;
};

// The status texts and log lines of the codes; no line where line is null.
const Status_entry& status_entry(int code)
{
    using keldo::log::Severity;
    // The code is used as the index, so the order must match Video_item_status: code 4
    // (format_not_supported) gives "Video format not supported". A new status needs its entry at
    // the same position.
    static const Status_entry entries[] = {
        {"Cannot get fbo context", "Cannot get fbo context.", Severity::Error},
        {"Cannot connect", "Cannot register source for '%s'.", Severity::Error},
        {"Register failed", "Error registering source for '%s'.", Severity::Error},
        {"Registered and awaiting first image.", nullptr, Severity::Info},
        {"Video format not supported", "Video format for '%s' is not supported.", Severity::Error},
        {"Invalid video format selected", "Invalid video format selected for '%s'.", Severity::Error},
        {"Buffer size could not be mapped", "Buffer size could not be mapped for '%s'.", Severity::Error},
        {"Connected", nullptr, Severity::Info},
        {"Unregistered", nullptr, Severity::Info},
    };
    static const Status_entry internal_error{"Internal error", nullptr, Severity::Info};
    // Codes can come in as plain int, so both ends are checked: with nine entries, -1 and 9 both
    // give "Internal error" and no log line.
    if (code < 0 || code >= static_cast<int>(std::size(entries)))
        return internal_error;
    return entries[code];
}

// The entry "data" of a description, written as an object or as a list (its
// first element).
std::optional<keldo::tsf::Description> data_entry(const keldo::tsf::Description& description)
{
    const auto data = description.get_child_optional(keldo::tsf::data_key());
    if (!data)
        return std::nullopt;
    // A property tree holds list elements as children with an empty key. So a list [A, B] gives A,
    // while an object, whose first child has a name, is returned whole. An empty node is returned
    // as it is, and callers then find no width or height in it.
    if (!data->empty() && data->front().first.empty())
        return data->front().second;
    return *data;
}

// The stamp of the first grabber UtcEpoch time among the message's coordinates.
std::optional<std::uint64_t> utc_stamp(const v1::BaseType& message)
{
    for (const auto& coordinate : message.coordinates())
        if (const auto stamp = keldo::pb::container::grabber_time_stamp(coordinate, v1::coordinates::Time::UtcEpoch))
            return stamp;
    return std::nullopt;
}
} // namespace

Video_item_player::~Video_item_player() = default;

void set_video_item_player_factory(Video_item_player_factory make)
{
    const std::lock_guard<std::mutex> lock(factory_mutex());
    factory() = std::move(make);
}

// An exception from making the player does not leave the constructor: the item lives on without
// one, shows the status of code 0 and offers no descriptions, which makes the handler refuse to
// register it. Both throttles are set to 5000000 microseconds, that is 5 seconds.
Video_item::Video_item(QQuickItem* parent)
    : keldo::ext::qtav::QuickFBORenderer(parent), out_of_order_throttle_(boost::posix_time::microseconds(5000000)),
      push_failure_throttle_(boost::posix_time::microseconds(5000000))
{
    Video_item_player_factory make;
    {
        // The factory is copied under the lock and called after it, so a factory that itself sets
        // a new factory does not deadlock.
        const std::lock_guard<std::mutex> lock(factory_mutex());
        make = factory();
    }
    try
    {
        player_ = make ? make(*this) : std::make_unique<Decoding_player>(*this);
    }
    catch (const std::exception& e)
    {
        keldo::log::log_exception(keldo::log::Severity::Debug, e);
        player_.reset();
    }
    keldo::ext::qtav::setLogLevel(keldo::ext::qtav::LogOff);
    set_status(player_ ? Video_item_status::unregistered : Video_item_status::no_fbo_context);
}

Video_item::~Video_item()
{
    // Waits for a push_frame in progress on another thread, so the player is not closed and freed
    // in the middle of a push.
    const std::lock_guard<std::mutex> lock(mutex_);
    if (player_)
        player_->close();
    player_.reset();
}

QString Video_item::query() const
{
    const std::lock_guard<std::mutex> lock(text_mutex_);
    return query_;
}

void Video_item::set_query(const QString& query)
{
    {
        const std::lock_guard<std::mutex> lock(text_mutex_);
        // An unchanged query emits nothing, which keeps two properties bound to each other from
        // notifying in circles.
        if (query == query_)
            return;
        query_ = query;
    }
    // Emitted outside the block above, because a directly connected slot may call query(), which
    // takes the same mutex.
    emit query_changed();
}

QString Video_item::status() const
{
    const std::lock_guard<std::mutex> lock(text_mutex_);
    return status_;
}

// Unlike set_status, this ignores a text equal to the current one: no signal, and no step of the
// change count.
void Video_item::write_status(const QString& status)
{
    {
        const std::lock_guard<std::mutex> lock(text_mutex_);
        if (status == status_)
            return;
        status_ = status;
        ++status_changes_;
    }
    emit status_changed(status);
}

std::uint64_t Video_item::status_changes() const
{
    const std::lock_guard<std::mutex> lock(text_mutex_);
    return status_changes_;
}

void Video_item::set_status(int code)
{
    apply_status(code, std::nullopt);
}

bool Video_item::set_status_unless_changed(Video_item_status code, std::uint64_t seen)
{
    return apply_status(static_cast<int>(code), seen);
}

// Common path of both setters. Without `seen` the status is set unconditionally and the result is
// true.
bool Video_item::apply_status(int code, std::optional<std::uint64_t> seen)
{
    const Status_entry& entry = status_entry(code);
    const QString text = QString::fromUtf8(entry.text);
    QString query_text;
    {
        const std::lock_guard<std::mutex> lock(text_mutex_);
        // Compared under the same lock as the write, so no other thread can set a status between
        // check and write. With seen = 1 and a count of 2, someone else has reported meanwhile and
        // that status stays.
        if (seen && *seen != status_changes_)
            return false;
        status_ = text;
        ++status_changes_;
        // Copied here so that logging and the signals below run without the lock.
        query_text = query_;
    }
    if (entry.line)
    {
        const std::string line = entry.line;
        // Only lines with a placeholder go through format; the one of code 0 has none and is
        // logged as it stands.
        if (line.find("%s") == std::string::npos)
            keldo::log::log_message(entry.severity, line);
        else
            keldo::log::log_message(entry.severity, keldo::format(entry.line, query_text.toStdString()));
    }
    emit status_changed(text);
    if (code == static_cast<int>(Video_item_status::connected))
        emit connected();
    return true;
}

// Two player formats give three trees, the raw one last. The player is read without mutex_, as it
// is replaced only in the constructor and the destructor.
std::vector<keldo::tsf::Description> Video_item::accepted_descriptions() const
{
    std::vector<keldo::tsf::Description> descriptions;
    if (!player_)
        return descriptions;
    for (const auto& format : player_->formats())
    {
        keldo::tsf::Description tree;
        keldo::tsf::put_transport(keldo::tsf::Data::Type::Message_data, tree);
        keldo::tsf::Description entry;
        entry.put(keldo::tsf::media_key(), format.media);
        entry.put(keldo::tsf::codec_key(), format.codec);
        if (format.pixel)
            entry.put(keldo::tsf::pixel_key(), *format.pixel);
        keldo::tsf::append_list_element(tree, keldo::tsf::data_key(), entry);
        descriptions.push_back(std::move(tree));
    }
    keldo::tsf::Description raw;
    keldo::tsf::put_transport(keldo::tsf::Data::Type::Buffer, raw);
    descriptions.push_back(std::move(raw));
    return descriptions;
}

void Video_item::push_frame(const std::shared_ptr<keldo::cmp::msg::Base_type_safe>& message, int index)
{
    if (!message)
        return;
    // The stamp is read in a scope of its own, so the message's reader is gone before mutex_ is
    // taken and the player gets the message.
    std::optional<std::uint64_t> stamp;
    {
        const auto reader = message->read();
        stamp = utc_stamp(reader.get());
    }
    const std::lock_guard<std::mutex> lock(mutex_);
    if (stamp)
    {
        // A late frame is reported but still shown, and its stamp becomes the new reference: after
        // 100, 90, 95 only the 90 is warned about. Frames without a stamp leave the reference
        // alone.
        if (last_timestamp_ && *stamp < *last_timestamp_)
        {
            keldo::log::Log_record_header header(keldo::log::Severity::Warning);
            keldo::log::apply_log_throttle(header, out_of_order_throttle_);
            keldo::log::log_message(header, "Video frames out of order.");
        }
        last_timestamp_ = stamp;
    }
    if (!player_)
        return;
    // Estimation runs only while no rate is known. A rate that came with the layer's choice, or an
    // earlier estimate, ends it.
    if (!frame_rate_)
    {
        frame_rate_estimator_.update(message, index);
        if (frame_rate_estimator_.ready())
        {
            frame_rate_ = frame_rate_estimator_.frame_rate();
            player_->set_frame_rate(*frame_rate_);
        }
    }
    const bool ok = player_->push(message, index);
    if (!ok)
    {
        keldo::log::Log_record_header header(keldo::log::Severity::Warning);
        keldo::log::apply_log_throttle(header, push_failure_throttle_);
        keldo::log::log_message(header, "Failed to push frame to frame buffer.");
    }
    // Playback starts once, after the first frame the player accepted; a refused frame leaves the
    // start to a later one.
    if (!playing_ && ok)
    {
        player_->play();
        playing_ = true;
    }
}

void Video_item::frame_received()
{
    keldo::ext::qtav::QuickFBORenderer::frame_received();
    // The exchange lets just the first call through, even if frames arrive from several threads,
    // so one event is posted and not one per frame.
    if (picture_told_.exchange(true))
        return;
    // Queued to the item's own thread, because has_picture_ is a plain bool that may be touched
    // only there. With the item as context, Qt drops the call if the item is destroyed first.
    QMetaObject::invokeMethod(
        this,
        [this]
        {
            has_picture_ = true;
            emit picture_changed();
        },
        Qt::QueuedConnection);
}

bool Video_item::push_raw_frame(std::string bytes)
{
    // The values are copied out under the lock, which must be free again when push_frame takes it
    // below.
    std::optional<int> width, height, pixel, codec;
    std::optional<double> rate;
    {
        const std::lock_guard<std::mutex> lock(mutex_);
        const auto entry = data_entry(selected_description_);
        if (!entry)
            return false;
        width = keldo::tsf::get_width(*entry);
        height = keldo::tsf::get_height(*entry);
        pixel = keldo::tsf::get_pixel(*entry);
        codec = keldo::tsf::get_codec(*entry);
        rate = frame_rate_;
    }
    if (!width || !height || !pixel || !codec)
        return false;
    // Checked before the casts to unsigned, where a width of -1 would turn into 4294967295.
    if (*width < 0 || *height < 0)
        throw keldo::Bad_cast_to();
    auto message = std::make_shared<keldo::cmp::msg::Base_type>();
    message->set_sourceid("Video_item");
    auto* data = message->add_data();
    data->set_buffer(std::move(bytes));
    keldo::pb::container::Media_message_builder builder(*data);
    builder.data_id(*codec, *pixel, *width, *height);
    builder.video()
        .codec_id(*codec)
        .pixel_format(*pixel)
        .width(static_cast<std::uint32_t>(*width))
        .height(static_cast<std::uint32_t>(*height));
    if (rate)
        data->mutable_metadata()->set_framerate(*rate);
    // Index 0 is the one data entry added above.
    push_frame(std::make_shared<keldo::cmp::msg::Base_type_safe>(std::move(message)), 0);
    return true;
}

// A choice without a usable data entry, width or height only changes the status; the previous
// selection stays in force. The connected status comes last, so slots of connected() find the new
// description already stored.
void Video_item::on_transformation(const keldo::lyr::Presentation_request& description,
                                   const keldo::tsf::Description& chosen)
{
    const auto entry = data_entry(chosen);
    if (!entry)
    {
        set_status(Video_item_status::format_not_supported);
        return;
    }
    const auto width = keldo::tsf::get_width(*entry);
    const auto height = keldo::tsf::get_height(*entry);
    if (!width || !height)
    {
        set_status(Video_item_status::format_not_supported);
        KELDO_LOG(Error, "No width or height for video item.");
        return;
    }
    {
        const std::lock_guard<std::mutex> lock(mutex_);
        selected_description_ = chosen;
        // A choice without a rate clears the old one, and push_frame then falls back to
        // estimating.
        frame_rate_ = keldo::tsf::get_framerate(*entry);
        if (frame_rate_ && player_)
            player_->set_frame_rate(*frame_rate_);
    }
    const qreal w = *width;
    const qreal h = *height;
    // Size properties belong to the item's thread. The call runs at once when already there and is
    // queued otherwise, hence the captured copies of w and h.
    QMetaObject::invokeMethod(
        this,
        [this, w, h]
        {
            setImplicitHeight(h);
            setImplicitWidth(w);
        },
        Qt::AutoConnection);

    const std::string& name = keldo::lyr::source_display_name(description);
    const auto& route = description.selection();
    KELDO_LOG(Info, keldo::format("Sink '%s' and streams [%s] selected for '%s'", route.sink, route.streams,
                                  name));
    if (route.playback)
        KELDO_LOG(Info, keldo::format("Sink '%s' and streams [%s] selected for '%s' playback mode",
                                      route.playback->sink, route.streams, name));
    std::ostringstream json;
    boost::property_tree::write_json(json, chosen, true);
    KELDO_LOG(Debug, keldo::format("Video format selected for '%s': %s", name, json.str()));
    set_status(Video_item_status::connected);
}

} // namespace keldo::gui::qml
