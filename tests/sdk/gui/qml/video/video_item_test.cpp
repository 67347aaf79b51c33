// VideoItem's status texts and log lines, its registration with a real
// presentation layer through the video item handler, the layer's choice of
// data through its source, and the frame path into its player. The player
// here records what the item hands it, in place of the decoding player.
#include "keldo/exception.h"
#include "keldo/gui/qml/keldo_video_source.h"
#include "keldo/gui/qml/video_item.h"
#include "keldo/gui/qml/video_item_handler.h"
#include "keldo/lyr/prs/document_store.h"
#include "keldo/lyr/prs/prs_layer.h"
#include "keldo/pb/container/v1/BaseType.pb.h"
#include "keldo/pb/container/v1/data/Codec.pb.h"
#include "keldo/pb/container/v1/coordinates/Coordinate.pb.h"
#include "keldo/pb/container/v1/coordinates/Time.pb.h"
#include "keldo/pb/container/v1/data/MediaCodecProperties.pb.h"
#include "keldo/pb/container/v1/data/VideoCodecProperties.pb.h"
#include "keldo/tsf/data.h"

#include "support/captured_log.h"
#include "support/data/json_tree.h"
#include "support/qt/qt_test.h"

#include <QSignalSpy>

#include <algorithm>
#include <atomic>
#include <mutex>

namespace keldo::gui::qml
{
namespace
{

namespace prs = keldo::lyr::prs;
namespace v1 = keldo::pb::container::v1;
using Message = std::shared_ptr<keldo::cmp::msg::Base_type_safe>;

// The mutex guards the vectors and `accepting` inside push() and set_frame_rate(), while `plays`
// and `closed` are atomic. The tests read the vectors without the lock, which works as long as the
// frames were pushed from the test's own thread.
class Recording_player : public Video_item_player
{
  public:
    // Media, codec and an optional pixel format. These two entries become the first two
    // descriptions the item offers, and the one without a pixel format yields a description
    // without that key.
    std::vector<Offered_video_format> formats() const override { return {{2, 28, std::nullopt}, {2, 14, 2}}; }
    bool push(const Message& message, int index) override
    {
        const std::lock_guard<std::mutex> lock(mutex);
        // A refused frame is not recorded, so `pushed` holds accepted frames alone.
        if (!accepting)
            return false;
        pushed.emplace_back(message, index);
        return true;
    }
    void set_frame_rate(double rate) override
    {
        const std::lock_guard<std::mutex> lock(mutex);
        rates.push_back(rate);
    }
    void play() override { ++plays; }
    void close() override { *closed = true; }

    std::mutex mutex;
    bool accepting = true;
    std::vector<std::pair<Message, int>> pushed;
    std::vector<double> rates;
    std::atomic<int> plays{0};
    // Outlives the player, which the item deletes.
    std::shared_ptr<std::atomic<bool>> closed = std::make_shared<std::atomic<bool>>(false);
};

class Video_item_test : public keldo::test::qt::Qt_test
{
  protected:
    Video_item_test()
    {
        // The factory has to be in place before the first item is made, because an item asks for
        // its player while it is constructed. The lambda captures the fixture, so the destructor
        // must take it out again, or a later item would call into a destroyed object.
        set_video_item_player_factory(
            [this](Video_item&)
            {
                auto player = std::make_unique<Recording_player>();
                // The item owns the player and this list just observes it. An entry dangles once
                // its item is gone, so tests use it while the item lives.
                players.push_back(player.get());
                return player;
            });
        handler.set_presentation_access(access);
    }
    ~Video_item_test() override
    {
        // This runs while `layer` and `access` are still alive, since members are destroyed after
        // the destructor's body. The handler needs a working access here, as without one it would
        // keep its sources.
        handler.unregister_all();
        set_video_item_player_factory(nullptr);
    }

    // The item is made but not registered. Several tests look for the name 'front' or the whole
    // default query in the log, so changing the default breaks them.
    std::unique_ptr<Video_item> item(const QString& query = "?name=front&sink=cam1&grabber=7")
    {
        auto made = std::make_unique<Video_item>();
        made->set_query(query);
        return made;
    }

    // The handler is declared after the layer and the access, so it is destroyed before them.
    prs::Prs_layer layer{prs::Presentation_options{}};
    std::shared_ptr<keldo::lyr::Presentation_access> access = layer.presentation_access("Video");
    Video_item_handler handler;
    std::vector<Recording_player*> players;
};

// A frame with one data entry and, when given, one Time coordinate.
Message frame(std::optional<std::uint64_t> stamp = std::nullopt, v1::coordinates::Time::TimeSource source =
                                                                      v1::coordinates::Time::Grabber,
              v1::coordinates::Time::TimeFormat format = v1::coordinates::Time::UtcEpoch)
{
    auto message = std::make_shared<keldo::cmp::msg::Base_type>();
    message->add_data()->set_buffer("frame");
    if (stamp)
    {
        // Time is a protobuf extension of the coordinate, and MutableExtension() creates it on
        // first use. A frame made without a stamp has no coordinate at all, not one with stamp 0.
        auto* time = message->add_coordinates()->MutableExtension(v1::coordinates::Time::coordinate);
        time->set_source(source);
        time->set_stamp(*stamp);
        time->set_format(format);
    }
    return std::make_shared<keldo::cmp::msg::Base_type_safe>(std::move(message));
}

int count_of(const keldo::test::Captured_log& log, const std::string& message)
{
    // Both iterators must come from the same container, so the messages are held in a local
    // instead of being asked for twice.
    const auto messages = log.messages();
    return static_cast<int>(std::count(messages.begin(), messages.end(), message));
}

TEST_F(Video_item_test, every_status_code_sets_its_text_logs_its_line_and_notifies)
{
    struct Case
    {
        int code;
        const char* text;
        const char* line;
    };
    // A null line means that the code must log nothing. Codes outside 0 to 8 fall back to
    // "Internal error"; 9 and -1 test both sides of that range.
    const std::vector<Case> cases = {
        {0, "Cannot get fbo context", "Cannot get fbo context."},
        {1, "Cannot connect", "Cannot register source for '?sink=q'."},
        {2, "Register failed", "Error registering source for '?sink=q'."},
        {3, "Registered and awaiting first image.", nullptr},
        {4, "Video format not supported", "Video format for '?sink=q' is not supported."},
        {5, "Invalid video format selected", "Invalid video format selected for '?sink=q'."},
        {6, "Buffer size could not be mapped", "Buffer size could not be mapped for '?sink=q'."},
        {7, "Connected", nullptr},
        {8, "Unregistered", nullptr},
        {9, "Internal error", nullptr},
        {-1, "Internal error", nullptr},
    };
    auto video = item("?sink=q");
    // A new item already shows the text of code 8, though no code has been set.
    EXPECT_EQ(video->status(), "Unregistered");
    QSignalSpy changes(video.get(), &Video_item::status_changed);
    QSignalSpy connections(video.get(), &Video_item::connected);
    for (const Case& c : cases)
    {
        keldo::test::Captured_log log;
        // The same code twice: the text stays, the signal comes both times.
        video->set_status(c.code);
        video->set_status(c.code);
        EXPECT_EQ(video->status(), c.text) << c.code;
        // takeLast() must not be called on an empty list, so a missing signal has to stop the test
        // here. Taking two entries also empties the spy for the next case when exactly two signals
        // came.
        ASSERT_GE(changes.size(), 2);
        EXPECT_EQ(changes.takeLast().at(0).toString(), c.text) << c.code;
        EXPECT_EQ(changes.takeLast().at(0).toString(), c.text) << c.code;
        if (c.line)
        {
            EXPECT_EQ(count_of(log, c.line), 2) << c.code;
        }
        else
        {
            EXPECT_TRUE(log.messages().empty()) << c.code;
        }
        // Code 7 is the one that emits connected(), and it does so on each call, even when the
        // text was already "Connected". The spy is cleared so that the next case starts from zero.
        EXPECT_EQ(connections.size(), c.code == 7 ? 2 : 0) << c.code;
        connections.clear();
    }
}

TEST_F(Video_item_test, query_and_status_notify_only_when_they_change)
{
    auto video = item("?sink=a");
    QSignalSpy queries(video.get(), &Video_item::query_changed);
    QSignalSpy statuses(video.get(), &Video_item::status_changed);
    video->set_query("?sink=a");
    // write_status() stays silent when the text is the same, unlike set_status(), which notifies
    // each time.
    video->write_status("Unregistered");
    EXPECT_EQ(queries.size(), 0);
    EXPECT_EQ(statuses.size(), 0);
    video->set_query("?sink=b");
    video->write_status("shown");
    EXPECT_EQ(queries.size(), 1);
    ASSERT_EQ(statuses.size(), 1);
    EXPECT_EQ(statuses.front().at(0).toString(), "shown");
    EXPECT_EQ(video->get_query(), "?sink=b");
    // The file scheme is dropped and percent escapes are decoded, so "%20" becomes a space.
    EXPECT_EQ(video->get_local_representation_of_path(QUrl("file:///tmp/a%20b.png")), "/tmp/a b.png");
}

TEST_F(Video_item_test, registration_walks_from_unregistered_to_connected_and_back)
{
    auto video = item();
    EXPECT_EQ(video->status(), "Unregistered");
    keldo::test::Captured_log log;
    handler.register_video_item(video.get());
    EXPECT_EQ(video->status(), "Registered and awaiting first image.");
    // A filled key marks the item as registered. It is also the key of the source in the handler's
    // map, so the next lines can look the source up by it.
    ASSERT_FALSE(video->source_key().empty());
    ASSERT_EQ(handler.sources().count(video->source_key()), 1u);
    EXPECT_TRUE(log.contains("Video_item_handler: Source 'front' with '?name=front&sink=cam1&grabber=7' has "
                             "been registered."));
    // The layer filed the source under the key, with the item's formats.
    const auto source = handler.sources().at(video->source_key());
    EXPECT_EQ(source->identifier(), video->source_key());
    // Two descriptions come from the player's formats, and the third offers raw frames.
    ASSERT_EQ(source->descriptions().size(), 3u);
    EXPECT_TRUE(wait_until([&] { return static_cast<bool>(layer.document_store()->find(video->source_key())); }));

    // The layer's choice, as it reports it to the source.
    QSignalSpy connected(video.get(), &Video_item::connected);
    // The description is stored first, and transformation_changed() then makes the item act on it.
    // The other way round, the item would work with the description set before.
    source->set_source_description(keldo::test::from_json(
        R"({"transport": "2", "data": [{"media": "2", "codec": "14", "pixel": "2", "width": "640", "height": "480",
            "framerate": "25"}]})"));
    source->transformation_changed();
    EXPECT_EQ(video->status(), "Connected");
    EXPECT_EQ(connected.size(), 1);
    EXPECT_TRUE(log.contains("Transformation available for source 'front'."));
    // The item takes its implicit size from the chosen width and height, and the player is told
    // the chosen frame rate before any frame has arrived.
    EXPECT_DOUBLE_EQ(video->implicitWidth(), 640);
    EXPECT_DOUBLE_EQ(video->implicitHeight(), 480);
    ASSERT_EQ(players.size(), 1u);
    EXPECT_EQ(players[0]->rates, std::vector<double>{25});

    const std::string key = video->source_key();
    handler.unregister_video_item(video.get());
    EXPECT_EQ(video->status(), "Unregistered");
    EXPECT_TRUE(video->source_key().empty());
    EXPECT_TRUE(handler.sources().empty());
    EXPECT_TRUE(log.contains("unregister_video_item: Source 'front' has been unregistered."));
    // Detached: nothing reaches the item any more.
    source->receive_data(keldo::tsf::make_buffer_item(std::string(640 * 480 * 3, '\0')));
    // The buffer had 640 * 480 * 3 = 921600 bytes, a whole frame of the chosen size with three
    // bytes per pixel, so its length gives no reason to drop it. The local shared pointer keeps
    // the source alive although the handler has let go of it.
    EXPECT_TRUE(players[0]->pushed.empty());
    // A second unregistration has nothing to do.
    handler.unregister_video_item(video.get());
    EXPECT_EQ(video->status(), "Unregistered");
}

// The layer's access, which reports its choice for a new source before the
// registration returns, as a delivery thread may do on a loaded machine.
class Choosing_access : public keldo::lyr::Presentation_access
{
  public:
    Choosing_access(std::shared_ptr<keldo::lyr::Presentation_access> access, keldo::tsf::Description chosen)
        : access_(std::move(access)), chosen_(std::move(chosen))
    {
    }
    std::shared_ptr<keldo::lyr::Sink> create_presentation_source(const std::string& endpoint_name) override
    {
        return access_->create_presentation_source(endpoint_name);
    }
    bool create_presentation_sink(const std::shared_ptr<keldo::lyr::Source>& source) override
    {
        // A refused sink gets no choice, since nothing was registered that could receive one.
        if (!access_->create_presentation_sink(source))
            return false;
        // Both calls run inside the handler's registration, so the item reaches its final status
        // before register_video_item() can set "Registered and awaiting first image." That later
        // status must then not replace it.
        source->set_source_description(chosen_);
        source->transformation_changed();
        return true;
    }
    void release_presentation_sink(const std::string& presentation_id) override
    {
        access_->release_presentation_sink(presentation_id);
    }
    bool is_valid() override { return access_->is_valid(); }
    std::vector<Resource_entry> resources() override { return access_->resources(); }

  private:
    std::shared_ptr<keldo::lyr::Presentation_access> access_;
    keldo::tsf::Description chosen_;
};

TEST_F(Video_item_test, a_choice_reported_before_the_registration_returns_keeps_its_status)
{
    struct Case
    {
        const char* chosen;
        const char* status;
    };
    // The first choice has codec, pixel format and size and leads to "Connected". The second names
    // a transport but has no data, so the item must report it as unsupported, again without the
    // registration overwriting that.
    for (const Case& c : {
             Case{R"({"transport": "2", "data": [{"media": "2", "codec": "14", "pixel": "2", "width": "640",
                      "height": "480"}]})",
                  "Connected"},
             Case{R"({"transport": "2"})", "Video format not supported"},
         })
    {
        SCOPED_TRACE(c.chosen);
        auto choosing = std::make_shared<Choosing_access>(access, keldo::test::from_json(c.chosen));
        Video_item_handler early;
        early.set_presentation_access(choosing);
        auto video = item();
        // Collects the texts in the order they are signalled, to catch a status that shows up
        // briefly and is replaced.
        QStringList told;
        QObject::connect(video.get(), &Video_item::status_changed,
                         [&](const QString& status) { told << status; });
        early.register_video_item(video.get());
        EXPECT_EQ(video->status().toStdString(), c.status);
        // The joined text equals one status just when a single signal came. With the waiting
        // status in between, it would read "Connected | Registered and awaiting first image." or
        // the reverse.
        EXPECT_EQ(told.join(" | ").toStdString(), c.status);
        EXPECT_FALSE(video->source_key().empty());
        // The handler and the item are local to the loop, so the item is unregistered while both
        // still exist.
        early.unregister_video_item(video.get());
        EXPECT_EQ(video->status(), "Unregistered");
    }
}

TEST_F(Video_item_test, a_registration_that_cannot_happen_says_cannot_connect)
{
    {
        keldo::test::Captured_log log;
        auto video = item("http://[::1");
        handler.register_video_item(video.get());
        EXPECT_EQ(video->status(), "Cannot connect");
        EXPECT_TRUE(log.contains("Cannot register source using resource 'http://[::1'"));
        EXPECT_TRUE(video->source_key().empty());
        // Nothing was registered, so unregistering must do nothing. The item keeps "Cannot
        // connect" and does not fall back to "Unregistered", which would hide the failure.
        handler.unregister_video_item(video.get());
        EXPECT_EQ(video->status(), "Cannot connect");
    }
    {
        keldo::test::Captured_log log;
        Video_item_handler orphan;
        {
            // The layer is destroyed at the end of this block, so the handler is left with an
            // access that can no longer be used.
            prs::Prs_layer gone{prs::Presentation_options{}};
            orphan.set_presentation_access(gone.presentation_access("Video"));
        }
        auto video = item();
        orphan.register_video_item(video.get());
        EXPECT_EQ(video->status(), "Cannot connect");
        EXPECT_TRUE(log.contains("Cannot register source 'front' because presentation presentation access is not "
                                 "available anymore."));
    }
    {
        // This replaces the fixture's factory for the rest of the test, and the fixture's
        // destructor resets it. The exception must not leave the item's constructor: it is logged
        // and becomes a status.
        set_video_item_player_factory([](Video_item&) -> std::unique_ptr<Video_item_player>
                                      { throw std::runtime_error("no renderer"); });
        keldo::test::Captured_log log;
        auto video = item();
        EXPECT_EQ(video->status(), "Cannot get fbo context");
        EXPECT_TRUE(log.contains("Exception: no renderer"));
        // Without a player not even raw frames are offered, and the empty list then makes the
        // registration fail.
        EXPECT_TRUE(video->accepted_descriptions().empty());
        handler.register_video_item(video.get());
        EXPECT_EQ(video->status(), "Cannot connect");
        EXPECT_TRUE(log.contains("Cannot register source 'front' because no video formats are supported."));
    }
}

TEST_F(Video_item_test, the_item_offers_its_players_formats_then_raw_frames)
{
    auto video = item();
    const auto descriptions = video->accepted_descriptions();
    ASSERT_EQ(descriptions.size(), 3u);
    // The tree writes numbers as quoted strings and ends the text with a newline, so both belong
    // to the expected value.
    EXPECT_EQ(keldo::test::to_json(descriptions[0]), R"({"transport":"1","data":[{"media":"2","codec":"28"}]})" "\n");
    EXPECT_EQ(keldo::test::to_json(descriptions[1]),
              R"({"transport":"1","data":[{"media":"2","codec":"14","pixel":"2"}]})" "\n");
    EXPECT_EQ(keldo::test::to_json(descriptions[2]), R"({"transport":"2"})" "\n");
}

TEST_F(Video_item_test, a_choice_without_size_or_data_is_not_supported)
{
    struct Case
    {
        const char* name;
        keldo::tsf::Description tree;
        bool size_line;
        const char* source_line;
    };
    keldo::tsf::Description unwritable = keldo::test::from_json(R"({"data": {"width": "640", "height": "480"}})");
    // A node with a value and children cannot be written as JSON.
    unwritable.get_child("data").put_value("x");
    // The size line is logged just where there is a data entry with an incomplete size. "No data"
    // fails before the size is looked at, and "not json" has both width and height and fails on
    // writing the tree alone.
    const std::vector<Case> cases = {
        {"empty", {}, false, "No transformation available for source 'front'."},
        {"no data", keldo::test::from_json(R"({"transport": "2"})"), false, nullptr},
        {"no height", keldo::test::from_json(R"({"data": [{"width": "640"}]})"), true, nullptr},
        {"not json", unwritable, false, nullptr},
    };
    for (const Case& c : cases)
    {
        auto video = item();
        handler.register_video_item(video.get());
        const auto source = handler.sources().at(video->source_key());
        keldo::test::Captured_log log;
        // The source is already registered, so this stands for a choice that arrives later and
        // takes the item from its waiting status to the unsupported one.
        source->set_source_description(c.tree);
        source->transformation_changed();
        EXPECT_EQ(video->status(), "Video format not supported") << c.name;
        EXPECT_TRUE(log.contains("Video format for '?name=front&sink=cam1&grabber=7' is not supported.")) << c.name;
        EXPECT_EQ(log.contains("No width or height for video item."), c.size_line) << c.name;
        EXPECT_TRUE(!c.source_line || log.contains(c.source_line)) << c.name;
        handler.unregister_video_item(video.get());
    }
}

TEST_F(Video_item_test, frames_out_of_order_warn_once_and_only_for_grabber_utc_stamps)
{
    struct Case
    {
        const char* name;
        v1::coordinates::Time::TimeSource source;
        v1::coordinates::Time::TimeFormat format;
        int warnings;
    };
    for (const Case& c : {Case{"utc", v1::coordinates::Time::Grabber, v1::coordinates::Time::UtcEpoch, 1},
                          Case{"device", v1::coordinates::Time::Device, v1::coordinates::Time::UtcEpoch, 0},
                          Case{"pts", v1::coordinates::Time::Grabber, v1::coordinates::Time::Pts, 0}})
    {
        auto video = item();
        keldo::test::Captured_log log;
        // After 2000, the stamps 1000, 500 and 1500 all lie behind the newest one, yet a single
        // warning is expected. The other two cases send the same stamps with a different source or
        // format and must stay silent.
        for (const std::uint64_t stamp : {2000u, 1000u, 500u, 1500u})
            video->push_frame(frame(stamp, c.source, c.format), 0);
        EXPECT_EQ(count_of(log, "Video frames out of order."), c.warnings) << c.name;
        // Every frame goes on to the player.
        EXPECT_EQ(players.back()->pushed.size(), 4u) << c.name;
    }
}

TEST_F(Video_item_test, the_player_starts_at_the_first_accepted_frame_and_learns_the_frame_rate_once)
{
    auto video = item();
    auto& player = *players.back();
    // The first frame is refused, to show that a failed push does not start the player.
    player.accepting = false;
    keldo::test::Captured_log log;
    video->push_frame(frame(), 0);
    EXPECT_EQ(player.plays.load(), 0);
    EXPECT_TRUE(log.contains("Failed to push frame to frame buffer."));
    // Without frame rate or time base the estimator's first value stands.
    EXPECT_EQ(player.rates, std::vector<double>{120.0});
    player.accepting = true;
    video->push_frame(frame(), 0);
    video->push_frame(frame(), 0);
    // Two frames were accepted after the refused one, but play() came once. The rate was already
    // handed over with the refused frame and is not sent again.
    EXPECT_EQ(player.plays.load(), 1);
    EXPECT_EQ(player.rates, std::vector<double>{120.0});
    // `player` refers to an object that the reset destroys, so the shared flag is copied out
    // before.
    const auto closed = player.closed;
    video.reset();
    EXPECT_TRUE(closed->load());
}

TEST_F(Video_item_test, raw_frames_are_wrapped_in_the_selected_format)
{
    auto video = item();
    handler.register_video_item(video.get());
    const auto source = handler.sources().at(video->source_key());
    source->set_source_description(keldo::test::from_json(
        R"({"transport": "2", "data": [{"codec": "14", "pixel": "2", "width": "640", "height": "480",
            "framerate": "30"}]})"));
    source->transformation_changed();
    ASSERT_EQ(video->status(), "Connected");
    auto& player = *players.back();
    // Three bytes per pixel match the pixel format chosen above, which comes out as RGB24 below:
    // 640 * 480 * 3 = 921600 bytes.
    const std::string bytes(640 * 480 * 3, '\x7f');
    source->receive_data(keldo::tsf::make_buffer_item(bytes));
    // The frame is checked without waiting, because receive_data() hands it to the player within
    // the call.
    ASSERT_EQ(player.pushed.size(), 1u);
    EXPECT_EQ(player.pushed[0].second, 0);
    // The reader holds the message's read lock, and `message` refers into it, so it has to stay
    // alive for all the checks below.
    const auto reader = player.pushed[0].first->read();
    const auto& message = reader.get();
    EXPECT_EQ(message.sourceid(), "Video_item");
    ASSERT_EQ(message.data_size(), 1);
    const auto& data = message.data(0);
    // The last four parts are the codec, pixel format, width and height of the choice. A different
    // choice therefore yields a different id.
    EXPECT_EQ(data.dataid(), "3-14-2-640-480");
    EXPECT_EQ(data.buffer(), bytes);
    EXPECT_EQ(data.metadata().codec().majortype(), v1::data::Codec::MEDIA);
    EXPECT_EQ(data.metadata().codec().mediacodec(), v1::data::Codec::VIDEO);
    EXPECT_DOUBLE_EQ(data.metadata().framerate(), 30.0);
    // The format sits in nested extensions: the media properties extend the codec's properties,
    // and the video properties extend the media ones. Codec "14" must arrive as raw video and
    // pixel "2" as RGB24.
    const auto& media = data.metadata().codec().properties().GetExtension(
        v1::data::MediaCodecProperties::MediaProperties);
    EXPECT_EQ(media.codecid(), v1::data::MediaCodecProperties::CODEC_ID_RAWVIDEO);
    const auto& video_properties = media.GetExtension(v1::data::VideoCodecProperties::VideoProperties);
    EXPECT_EQ(video_properties.pixelformat(), v1::data::VideoCodecProperties::PIX_FMT_RGB24);
    EXPECT_EQ(video_properties.width(), 640u);
    EXPECT_EQ(video_properties.height(), 480u);
}

TEST_F(Video_item_test, raw_frames_without_a_whole_format_are_dropped_and_a_negative_size_is_refused)
{
    auto video = item();
    handler.register_video_item(video.get());
    const auto source = handler.sources().at(video->source_key());
    // Before any choice, and with a choice that names no pixel format.
    EXPECT_FALSE(video->push_raw_frame("bytes"));
    source->set_source_description(
        keldo::test::from_json(R"({"data": [{"codec": "14", "width": "4", "height": "4"}]})"));
    source->transformation_changed();
    // A missing pixel format makes push_raw_frame() return false, so the frame is dropped without
    // an exception.
    EXPECT_FALSE(video->push_raw_frame("bytes"));

    // Nothing throws when this choice is reported. The width of -4 fails later, when a frame is
    // wrapped and the size has to be converted to an unsigned value.
    source->set_source_description(
        keldo::test::from_json(R"({"data": [{"codec": "14", "pixel": "2", "width": "-4", "height": "4"}]})"));
    source->transformation_changed();
    EXPECT_THROW(video->push_raw_frame("bytes"), keldo::Bad_cast_to);
    // Through the source the error stays out of the layer's thread.
    keldo::test::Captured_log log;
    EXPECT_NO_THROW(source->receive_data(keldo::tsf::make_buffer_item("bytes")));
    EXPECT_NO_THROW(source->receive_data(keldo::tsf::make_buffer_item("bytes")));
    const auto messages = log.messages();
    // Two frames failed, but one "Exception: " line is expected, so a stream of bad frames does
    // not flood the log.
    EXPECT_EQ(std::count_if(messages.begin(), messages.end(),
                            [](const std::string& m) { return m.rfind("Exception: ", 0) == 0; }),
              1)
        << (messages.empty() ? "" : messages.front());
    EXPECT_TRUE(players.back()->pushed.empty());
}

TEST_F(Video_item_test, find_source_prefers_the_best_matching_route)
{
    struct Registered
    {
        const char* query;
        std::unique_ptr<Video_item> video;
    };
    std::vector<Registered> registered;
    // The queries cover a route with another sink, one with neither sink nor grabber, and two that
    // differ in their stream alone. The names let the test find the items again.
    for (const char* query : {"?name=b&sink=B&grabber=G", "?name=any", "?name=ag1&sink=A&grabber=G&streams=1",
                              "?name=ag0&sink=A&grabber=G&streams=0"})
    {
        // The vector may move its entries as it grows, but the items live on the heap. The raw
        // pointer given to the handler therefore stays valid.
        registered.push_back({query, item(query)});
        handler.register_video_item(registered.back().video.get());
        ASSERT_EQ(registered.back().video->status(), "Registered and awaiting first image.");
    }
    const auto item_of = [&](const std::string& name) -> QObject*
    {
        for (const auto& [key, source] : handler.sources())
            if (source->name() == name)
                return source->video_item();
        return nullptr;
    };
    // The two sources of sink A and grabber G score 2; the first in key order wins.
    QObject* first_ag = nullptr;
    // The order of the keys is not known in advance, so the test walks the map itself to see which
    // of the two comes first.
    for (const auto& [key, source] : handler.sources())
        if (source->name() == "ag1" || source->name() == "ag0")
        {
            first_ag = source->video_item();
            break;
        }
    keldo::test::Captured_log log;
    // Equal sink and equal grabber give 1 + 1 = 2 for both "ag" sources. The source of sink B is
    // ruled out by its sink, and "any" gains nothing from having neither.
    EXPECT_EQ(handler.find_source("?sink=A&grabber=G"), first_ag);
    EXPECT_TRUE(log.mentions("matches requested resource '?sink=A&grabber=G'."));
    // An equal stream adds one.
    EXPECT_EQ(handler.find_source("?sink=A&grabber=G&streams=0"), item_of("ag0"));
    // With its stream equal, the source reaches 2 + 1 = 3. Both streams are asked for, because key
    // order alone could make one of the two checks pass but not both.
    EXPECT_EQ(handler.find_source("?sink=A&grabber=G&streams=1"), item_of("ag1"));
    // Sink C: only the source with neither sink nor grabber does not refuse it.
    EXPECT_EQ(handler.find_source("?sink=C"), item_of("any"));
    // An address that does not parse yields null and a log line, not an exception.
    EXPECT_EQ(handler.find_source("http://[::1"), nullptr);
    EXPECT_TRUE(log.mentions("Invalid resource 'http://[::1': "));
}

TEST_F(Video_item_test, unregister_all_keeps_its_sources_while_the_access_is_gone)
{
    auto first = item("?name=one");
    auto second = item("?name=two");
    auto held = std::make_shared<prs::Prs_layer>(prs::Presentation_options{});
    std::shared_ptr<keldo::lyr::Presentation_access> own_access = held->presentation_access("Video");
    Video_item_handler own;
    own.set_presentation_access(own_access);
    own.register_video_item(first.get());
    own.register_video_item(second.get());
    ASSERT_EQ(own.sources().size(), 2u);
    // This copy of the map keeps the sources alive after the handler has dropped them, so they can
    // still be examined at the end.
    const auto sources = own.sources();

    // An empty weak pointer looks to the handler like an access that has expired, while the real
    // one is kept in `own_access` to be given back later.
    own.set_presentation_access(std::weak_ptr<keldo::lyr::Presentation_access>());
    keldo::test::Captured_log log;
    own.unregister_all();
    EXPECT_EQ(own.sources().size(), 2u);
    EXPECT_TRUE(log.contains("Cannot clean up sources because presentation presentation access is not available "
                             "anymore."));
    // Still, nothing reaches the items any more: they may go (the old
    // layer's delivery may still run into the sources).
    for (const auto& [key, source] : sources)
        EXPECT_EQ(source->video_item(), nullptr) << key;
    // Without an access a single unregistration changes nothing either: the source stays in the
    // map and the item keeps its status.
    own.unregister_video_item(first.get());
    EXPECT_EQ(own.sources().size(), 2u);
    EXPECT_EQ(first->status(), "Registered and awaiting first image.");

    // The sources were kept for this moment: with the access back, they can be released from the
    // layer and removed from the map.
    own.set_presentation_access(own_access);
    own.unregister_all();
    EXPECT_TRUE(own.sources().empty());
    EXPECT_TRUE(log.contains("unregister_all: Source 'one' has been unregistered."));
    EXPECT_TRUE(log.contains("unregister_all: Source 'two' has been unregistered."));
    // The items keep their status; their sources are detached.
    EXPECT_EQ(second->status(), "Registered and awaiting first image.");
    for (const auto& [key, source] : sources)
        EXPECT_EQ(source->video_item(), nullptr);
}

} // namespace
} // namespace keldo::gui::qml
