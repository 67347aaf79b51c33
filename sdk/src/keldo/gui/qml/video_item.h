// "VideoItem": shows the video of one presentation route. Its source (a
// Keldo_video_source that the video item handler registers) hands it the
// layer's choice of data and then the frames; the item wraps raw frames into
// container messages and pushes every frame into its player, which decodes
// and draws them. Its status text tells the user how far it got.
#pragma once

#include "keldo/cmp/msg/base_type_message.h"
#include "keldo/ext/qtav/quick_fbo_renderer.h"
#include "keldo/log/log_throttle.h"
#include "keldo/lyr/frame_rate_estimator.h"
#include "keldo/lyr/presentation_request.h"
#include "keldo/tsf/transformer.h"

#include <QString>
#include <QUrl>

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace keldo::gui::qml
{

class Video_item;

// A video format the player decodes, in container-schema numbers: media
// type, codec id and, for raw video, the pixel format.
struct Offered_video_format
{
    int media = 0;
    int codec = 0;
    std::optional<int> pixel;
};

// What the item asks of its player: the formats it decodes, in the order the
// item offers them; one frame (the message's data entry at the index) in,
// false when the player refuses it (closed); the frame rate; play; close
// (no frame is taken afterwards).
class Video_item_player
{
  public:
    virtual ~Video_item_player();
    virtual std::vector<Offered_video_format> formats() const = 0;
    virtual bool push(const std::shared_ptr<keldo::cmp::msg::Base_type_safe>& message, int index) = 0;
    virtual void set_frame_rate(double rate) = 0;
    virtual void play() = 0;
    virtual void close() = 0;
};

// Makes the player of a new item (it may throw a std::exception: the item
// then has none). Without one set, an item plays with a Video_player of its
// own (the decoding player of keldo/ext/qt/media).
using Video_item_player_factory = std::function<std::unique_ptr<Video_item_player>(Video_item& item)>;
void set_video_item_player_factory(Video_item_player_factory factory);

// The codes of Video_item::set_status.
enum class Video_item_status : int
{
    no_fbo_context = 0,
    cannot_connect = 1,
    register_failed = 2,
    awaiting_first_image = 3,
    format_not_supported = 4,
    invalid_format = 5,
    buffer_not_mapped = 6,
    connected = 7,
    unregistered = 8,
};

class Video_item : public keldo::ext::qtav::QuickFBORenderer
{
    Q_OBJECT
    Q_PROPERTY(QString query READ query WRITE set_query NOTIFY query_changed)
    Q_PROPERTY(QString status READ status WRITE write_status NOTIFY status_changed)
    // Whether a picture has been drawn: until then the status stays shown,
    // also when connected (a stream may connect and never bring a picture).
    Q_PROPERTY(bool hasPicture READ has_picture NOTIFY picture_changed)

  public:
    explicit Video_item(QQuickItem* parent = nullptr);
    // Closes the player; the item's source must have been detached before.
    ~Video_item() override;

    QString query() const;
    void set_query(const QString& query);
    QString status() const;
    void write_status(const QString& status);

    Q_INVOKABLE QString get_query() const { return query(); }
    Q_INVOKABLE QString get_local_representation_of_path(const QUrl& posix_style_path) const
    {
        return posix_style_path.toLocalFile();
    }

    // Sets the code's status text, logs its line and emits status_changed
    // (also when the text stays); code 7 also emits connected. On the
    // calling thread.
    void set_status(int code);
    void set_status(Video_item_status code) { set_status(static_cast<int>(code)); }
    // How often the status has been set so far (set_status and QML writes).
    std::uint64_t status_changes() const;
    // set_status(code), unless the status was set since status_changes()
    // gave `seen` (a delivery thread may have reported the layer's choice
    // meanwhile); whether it was set.
    bool set_status_unless_changed(Video_item_status code, std::uint64_t seen);

    // One tree per player format ("transport" 1, one data entry of media,
    // codec and pixel), then {"transport": 2} for raw frames; empty without
    // a player.
    std::vector<keldo::tsf::Description> accepted_descriptions() const;
    // One frame: the message's data entry at the index.
    void push_frame(const std::shared_ptr<keldo::cmp::msg::Base_type_safe>& message, int index);
    // One raw frame in the selected format; false (dropped) when the selected
    // description lacks width, height, pixel or codec. A negative width or
    // height throws keldo::Bad_cast_to.
    bool push_raw_frame(std::string bytes);
    // The layer's choice for the item's source (an empty tree: none).
    void on_transformation(const keldo::lyr::Presentation_request& description,
                           const keldo::tsf::Description& chosen);

    // The key of the item's registered source; empty when none (GUI thread).
    const std::string& source_key() const { return source_key_; }
    void set_source_key(std::string key) { source_key_ = std::move(key); }
    bool has_player() const { return static_cast<bool>(player_); }
    // GUI thread.
    bool has_picture() const { return has_picture_; }

  signals:
    void query_changed();
    void status_changed(const QString& status);
    void data_changed();
    void connected();
    void destruction();
    void picture_changed();

  protected:
    // The first decoded frame tells QML, on the GUI thread, that a picture is shown.
    void frame_received() override;

  private:
    bool apply_status(int code, std::optional<std::uint64_t> seen);

    mutable std::mutex text_mutex_;
    QString status_;
    std::uint64_t status_changes_ = 0;
    QString query_;
    std::string source_key_;
    std::unique_ptr<Video_item_player> player_;
    bool playing_ = false;
    bool has_picture_ = false;
    std::atomic<bool> picture_told_{false};
    std::mutex mutex_;
    std::optional<std::uint64_t> last_timestamp_;
    std::optional<double> frame_rate_;
    keldo::tsf::Description selected_description_;
    keldo::lyr::Frame_rate_estimator frame_rate_estimator_;
    keldo::log::Log_throttle out_of_order_throttle_;
    keldo::log::Log_throttle push_failure_throttle_;
};

} // namespace keldo::gui::qml
