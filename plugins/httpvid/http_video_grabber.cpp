// The HTTP Grabber: receives the MJPEG stream of a network camera over HTTP
// and sends every JPEG part, as it arrived, as one video message on
// "output", with a frame count and a time base measured over 5 s windows.
#include "http_grabber.h"
#include "mjpeg_method_handler.h"
#include "time_base_estimator.h"

#include "keldo/cmp/builtin/base_type_builder.h"
#include "keldo/cmp/builtin/builtin_frame.h"
#include "keldo/cmp/msg/base_type_message.h"
#include "keldo/cmp/plg/plugin_export.h"
#include "keldo/cmp/prop/shared_property_definitions.h"
#include "keldo/cmp/prop/url_property_group.h"
#include "keldo/exception.h"
#include "keldo/ext/bst/asio/io_service_context.h"
#include "keldo/log/client_text.h"
#include "keldo/log/logger.h"
#include "keldo/lyr/msg/system_v2/network_interfaces.h"
#include "keldo/pb/container/media_message_builder.h"
#include "keldo/pb/container/v1/data/MediaCodecProperties.pb.h"
#include "keldo/pb/container/v1/data/VideoCodecProperties.pb.h"

#include <boost/signals2/connection.hpp>

#include <memory>
#include <optional>
#include <string>

namespace keldo::cmp::plg::httpvid
{

namespace pbd = keldo::pb::container::v1::data;

// The values the grabber works with, set by field name from its property groups.
struct Grabber_settings
{
    // An empty field means that no property supplied the value. emit_frame() dereferences
    // stream_index, pixel_format and codec_id without a check, so initialize() has to fill them
    // before it sets client_.
    std::optional<std::uint32_t> width;
    std::optional<std::uint32_t> height;
    std::optional<double> framerate;
    std::optional<std::string> stream_index;
    std::optional<std::string> url;
    std::optional<pbd::VideoCodecProperties::PixelFormatType> pixel_format;
    std::optional<pbd::MediaCodecProperties::MediaCodecId> codec_id;

    // "stream_index" and "url" take the text; the picture's size and rate
    // come from the pictures, never from a text (Invalid_reflection); other
    // names are not the grabber's and are left alone.
    void set(const std::string& name, const std::string& text)
    {
        if (name == "stream_index")
            stream_index = text;
        else if (name == "url")
            url = text;
        else if (name == "width" || name == "height" || name == "framerate")
            throw prop::reflection::Invalid_reflection();
    }
};

// The client finds a host only after "//": a plain host, such as an address
// with its port, is taken as an http URL.
std::string client_url(const std::string& url_text)
{
    return url_text.find("//") == std::string::npos ? "http://" + url_text : url_text;
}

// initialize() builds and resolves a client from the properties, start() and stop() switch it, and
// the client's body signal calls emit_frame() on the pool's thread for each part. client_ is null
// until an initialize() has succeeded, which start(), stop() and the destructor test for.
class Http_video_grabber final : public Plugin_component_implementation
{
  public:
    // In microseconds, the unit in which Time_base_estimator::update() takes its times.
    static constexpr std::uint64_t time_base_window = 5000000;

    // The pool is made with a single thread, which is why emit_frame() can change frame_count_ and
    // estimator_ without a lock.
    Http_video_grabber(const Plugin_callback_data& callbacks, const Property_id_to_value_map* values)
        : Plugin_component_implementation(callbacks), branch_(prop::branch_property_definition(0)),
          stream_index_(prop::stream_index_property_definition(std::string("1"))),
          url_(lyr::msg::system_v2::list_network_interfaces()),
          pool_(ext::bst::asio::Io_service_context::make_fixed(1)), estimator_(time_base_window)
    {
        refuse_stored_values(values, static_component_info(), identifier);
        builtin::add_property_group<prop::Branch>(*this, branch_);
        builtin::add_property_group<prop::Stream_index>(*this, stream_index_);
        // The URL group creates its properties itself, so it is handed over as a call and not as
        // one definition.
        builtin::add_property_group_by<prop::Url>([this] { url_.create_properties(*this); });
    }

    // The client stops first and the pool's thread ends before the slots'
    // members go, so that no slot runs against a half-destroyed grabber.
    ~Http_video_grabber() override
    {
        // There is no client when initialize() was never called or did not succeed.
        if (client_)
            client_->stop();
        message_connection_.disconnect();
        body_connection_.disconnect();
        pool_->shutdown();
    }

    static const Component_info& static_component_info()
    {
        // Built once, on the first call, and shared by all instances. The input "dummy" accepts
        // the empty message type, and nothing in this class reads from it.
        static const Component_info info(
            "keldo::cmp::plg::httpvid::Http_video_grabber",
            {{"dummy", Component_pipe(Message_type_set({message_type::empty()}), "Dummy",
                                      "Useful in combination with the ONVIF Camera component.")}},
            {{"output",
              Component_pipe(Message_type_set({message_type::base_type_safe()}), "Output", "MJPEG video.")}},
            message_processing_policy::Concurrent, "HTTP Grabber",
            "The HTTP Grabber can capture video from a camera that is streaming over a network.\nA common "
            "example of network or IP cameras are security cameras.\n\nThe grabber outputs an MJPEG stream.",
            {Component_keyword::video(), Component_keyword::network()},
            R"(<svg xmlns="http://www.w3.org/2000/svg" width="24" height="24" viewBox="0 0 24 24">)"
            R"(<rect x="2" y="6" width="14" height="11" rx="2" fill="none" stroke="#3c6e9f" stroke-width="1.5"/>)"
            R"(<path d="M16 10l5-3v10l-5-3z" fill="none" stroke="#3c6e9f" stroke-width="1.5"/>)"
            R"(<path d="M5 20c2-2 6-2 8 0" fill="none" stroke="#2e8b57" stroke-width="1.5"/></svg>)");
        return info;
    }

    const Component_info& get_component_info() const override { return static_component_info(); }

    bool initialize(const Component_context&) override
    {
        // A repeated initialize() has to drop the old client first, since its slot emit_frame()
        // reads the settings_ that are replaced next.
        disconnect_client();
        // Starting from empty fields keeps a value of the previous run from passing the check
        // below when its property is gone.
        settings_ = Grabber_settings();
        read_properties(property_access());
        // Returning here leaves client_ null, so a later start() does nothing.
        if (!settings_.url || settings_.url->empty() || !settings_.stream_index ||
            settings_.stream_index->empty())
            return false;
        settings_.pixel_format = pbd::VideoCodecProperties::PIX_FMT_YUVJ420P;
        settings_.codec_id = pbd::MediaCodecProperties::CODEC_ID_MJPEG;

        // Held in a local until all steps have succeeded, so that a failed resolve() destroys the
        // client and client_ stays null.
        auto client = std::make_unique<ptc::http::Http_grabber>();
        client->set_url(client_url(*settings_.url));
        // emit_frame() reads this name back as the source id of each message.
        client->set_name(instance_id());
        client->set_method_handler(std::make_shared<ptc::http::mjpeg::Mjpeg_method_handler>());
        client->set_io_service_context(pool_);
        // Resolution failures come as a message; no slot is connected yet.
        const auto early =
            client->message_signal().connect([this](const std::string& text) { log_client_message(text); });
        const bool resolved = client->resolve();
        // If this slot stayed connected beside the one connected below, each later message would
        // be logged twice.
        early.disconnect();
        if (!resolved)
        {
            // The URL may carry a user name and password, which must not reach the log.
            KELDO_LOG(Error, format("Http camera could not connect to: %s",
                                    ptc::http::url_without_user_info(*settings_.url))
                                 .str());
            return false;
        }
        message_connection_ =
            client->message_signal().connect([this](const std::string& text) { log_client_message(text); });
        // The slot uses client_, which is set only below. That is in time, because this class
        // starts the client only through client_.
        body_connection_ = client->body_signal().connect([this](const char* data, std::size_t length)
                                                         { emit_frame(data, length); });
        client_ = std::move(client);
        return true;
    }

    bool start() override
    {
        if (client_)
            client_->start();
        return true;
    }

    bool stop() override
    {
        // The client and its connections stay, unlike in disconnect_client(), so a following
        // start() still finds them.
        if (client_)
            client_->stop();
        return true;
    }

  private:
    static constexpr const char* identifier = "7d2f9a4c1e6b4f0a8c3d5e7f9b1a2c4d";

    // The order matters: emit_frame() calls client_->name(), so the client is stopped and both
    // slots are cut before reset() destroys it.
    void disconnect_client()
    {
        if (!client_)
            return;
        client_->stop();
        message_connection_.disconnect();
        body_connection_.disconnect();
        client_.reset();
    }

    void read_properties(const Property_access& properties)
    {
        if (properties.find_property(branch_.id()))
            branch_.read_unsigned_value(properties);
        if (properties.find_property(stream_index_.id()))
        {
            stream_index_.read_text_value(properties);
            // A property without a value gives an empty text, which initialize() refuses just like
            // a missing property.
            settings_.set("stream_index", stream_index_.value().value_or(std::string()));
        }
        if (url_.has_properties(properties))
        {
            url_.read(properties);
            settings_.set("host", url_.host());
            settings_.set("url", url_.url_text());
        }
    }

    void log_client_message(const std::string& text)
    {
        KELDO_LOG(Error, format("Http camera msg: %s", log::client_text(text)).str());
    }

    // On the pool's thread, once per received part.
    void emit_frame(const char* data, std::size_t length)
    {
        builtin::Base_type_builder builder(*settings_.stream_index);
        // One reading serves both the estimator and the UTC coordinate, so the time base is
        // measured on the very stamps that the messages carry.
        const std::uint64_t now = builder.time_stamp();
        // Raised before use, so the first message carries 1. initialize() does not set it back, so
        // the count runs on across a new client.
        ++frame_count_;
        builder.set_source_id(client_->name());
        // A reference into estimator_, which the next update() may change; that comes only with
        // the next part, on this same thread.
        const auto& time_base = estimator_.update(now);
        // The explicit length keeps the zero bytes that JPEG data can contain, where a plain C
        // string would end at the first one.
        const auto item = builder.add_data_bytes(std::string(data, length));
        item.add_time_coordinate(frame_count_, keldo::pb::container::v1::coordinates::Time::Grabber,
                                 keldo::pb::container::v1::coordinates::Time::Count, false);
        item.add_time_coordinate(now, keldo::pb::container::v1::coordinates::Time::Grabber,
                                 keldo::pb::container::v1::coordinates::Time::UtcEpoch, false);
        // A JPEG picture decodes without any other picture, hence a key frame each time.
        keldo::pb::container::Media_message_builder(item.data())
            .time_base(time_base)
            .video()
            .codec_id(*settings_.codec_id)
            .key_frame(true)
            .pixel_format(*settings_.pixel_format);
        send_output_message(builder.make_output_message(), "output");
    }

    prop::Unsigned_property_definition_record branch_;
    prop::Text_property_definition_record stream_index_;
    prop::Url_property_group url_;
    std::unique_ptr<ptc::http::Http_grabber> client_;
    // Written by initialize() after the old client is gone, read by emit_frame() on the pool's
    // thread.
    Grabber_settings settings_;
    std::shared_ptr<ext::bst::asio::Io_service_context> pool_;
    // Kept so that the slots, which capture a plain this, can be cut before the grabber or its
    // client goes.
    boost::signals2::connection message_connection_;
    boost::signals2::connection body_connection_;
    // Touched by the pool's thread only.
    std::uint64_t frame_count_ = 0;
    Time_base_estimator estimator_;
};

} // namespace keldo::cmp::plg::httpvid

KELDO_COMPONENT_PLUGIN(keldo::cmp::plg::httpvid::Http_video_grabber)
