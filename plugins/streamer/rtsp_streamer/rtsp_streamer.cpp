// The RTSP Streamer: offers the video of its input to RTSP clients, raw video
// encoded to H.264 on the way and encoded video passed on as it is, for
// example to
//   ffplay -rtsp_transport tcp rtsp://admin:<password>@127.0.0.1:5000/0
// Its server is made from the first message that describes the stream; RPC
// starts, stops and restarts it and reports its URI, size, frame rate and
// bandwidth.
#include "keldo/auth/default_credentials.h"
#include "keldo/cmp/builtin/builtin_frame.h"
#include "keldo/cmp/msg/base_type_message.h"
#include "keldo/cmp/msg/rpc_manager.h"
#include "keldo/cmp/plg/plugin_export.h"
#include "keldo/cmp/prop/credentials_property_group.h"
#include "keldo/cmp/prop/property_definition_record.h"
#include "keldo/cmp/prop/property_makers.h"
#include "keldo/cmp/prop/url_property_group.h"
#include "keldo/cmp/property_attributes.h"
#include "keldo/cmp/property_container_configuration_manager.h"
#include "keldo/ext/gst/rtsp/server/rtsp_server.h"
#include "keldo/ext/gst/util/launch_string.h"
#include "keldo/log/logger.h"
#include "keldo/lyr/msg/system_v2/network_interfaces.h"
#include "keldo/pb/container/v1/BaseType.pb.h"
#include "keldo/pb/container/v1/data/CodecProperties.pb.h"
#include "keldo/pb/container/v1/data/MediaCodecProperties.pb.h"
#include "keldo/pb/container/v1/data/VideoCodecProperties.pb.h"
#include "keldo/pb/controlmessages/v1/ControlMessages.pb.h"
#include "keldo/run/simple_blocking_runnable.h"
#include "keldo/util/checked_double.h"

#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>

namespace keldo::cmp::plg::rtsp::streamer
{

namespace data = keldo::pb::container::v1::data;
using ext::gst::rtsp::server::Rtsp_server;
using ext::gst::util::Platform;

// The stream's settings as initialize reads them.
struct Rtsp_streamer_properties
{
    // These initial values are also the defaults of the properties, as add_settings_properties
    // takes them from a fresh object.
    Platform platform = Platform::Other;
    std::string encoder_override;
    // In kilobits per second, as the property's caption says.
    std::int32_t bitrate = 5000;
    bool start_on_data = true;
    // Empty means no override; otherwise "numerator/denominator", parsed when a server is made.
    std::string framerate_override;
};

// What the first describing message says of the stream.
struct Stream_info
{
    // Width and height are both present whenever a Stream_info exists, since take_stream_info
    // makes none without them.
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    // Whole frames per second; 0 when the message gives no rate, or one that does not come to a
    // positive 32-bit number.
    std::int32_t framerate = 0;
    // 1 when the messages give a frame rate, else 0.
    std::int32_t framerate_denominator = 0;
};

// The three "requested" values are commands left by RPC for the next message, which carries them
// out in apply_pending_command. A server is created only from idle, and creating it is the one way
// into streaming.
enum class Streamer_state
{
    idle,
    streaming,
    restart_requested,
    stop_requested,
    start_requested,
};

// Gives the texts of the RPC property "state". They double as the command words, so idle reads as
// "stop" and streaming as "start".
const char* state_text(Streamer_state state)
{
    switch (state)
    {
    case Streamer_state::idle:
        return "stop";
    case Streamer_state::streaming:
        return "start";
    case Streamer_state::restart_requested:
        return "restart";
    // A start or stop that is still waiting for a message is reported as "unknown".
    default:
        return "unknown";
    }
}

// The frame rate of a "numerator/denominator" override: nothing for an empty
// text, nothing and an error line for a text without "/". Each part is read
// from its first digits (none give 0).
std::optional<data::Rational> parse_framerate_override(const std::string& text)
{
    if (text.empty())
        return std::nullopt;
    const auto slash = text.find('/');
    if (slash == std::string::npos)
    {
        KELDO_LOG(
            Error,
            format("Invalid framerate format: '%s'. Format must be numerator/denominator, e.g. 30/1", text)
                .str());
        return std::nullopt;
    }
    const auto leading_number = [](const std::string& part)
    {
        // Reading ends at the first character that is no digit, so "29.97/1" gives 29 and 1, while
        // "30000/1001" keeps both numbers whole.
        std::uint32_t value = 0;
        for (const char c : part)
        {
            if (c < '0' || c > '9')
                break;
            value = value * 10 + static_cast<std::uint32_t>(c - '0');
        }
        return value;
    };
    data::Rational rate;
    rate.set_numerator(leading_number(text.substr(0, slash)));
    rate.set_denominator(leading_number(text.substr(slash + 1)));
    return rate;
}

// Finds the video properties behind two nested extensions, or gives null when a level is absent.
// The result points into the item, so it must not be used after the reader that gave the item is
// gone.
const data::VideoCodecProperties* video_properties(const data::Data& item)
{
    if (!item.has_metadata() || !item.metadata().has_codec() || !item.metadata().codec().has_properties())
        return nullptr;
    const auto& properties = item.metadata().codec().properties();
    // GetExtension on an absent extension would return a default object, which looks like a real
    // one with empty fields; hence the test before each read.
    if (!properties.HasExtension(data::MediaCodecProperties::MediaProperties))
        return nullptr;
    const auto& media = properties.GetExtension(data::MediaCodecProperties::MediaProperties);
    if (!media.HasExtension(data::VideoCodecProperties::VideoProperties))
        return nullptr;
    return &media.GetExtension(data::VideoCodecProperties::VideoProperties);
}

// Messages drive this class. RPC handlers only record a command or a setting, and
// process_message_exclusive carries the command out, creates the server from a describing message
// and pushes buffers to it. State is shared between message processing, the tick and the RPC
// calls, and the processing lock guards it: shared for reading, exclusive for RPC changes.
class Rtsp_streamer final : public Plugin_component_implementation
{
  public:
    static inline const std::string identifier = "3122d52b-ab82-4ae1-984d-5faa38b9ebac";

    Rtsp_streamer(const Plugin_callback_data& callbacks, const Property_id_to_value_map* values)
        : Plugin_component_implementation(callbacks), url_(lyr::msg::system_v2::list_network_interfaces()),
          credentials_(default_credentials())
    {
        // Stored values are handed to this call first; the properties below begin with the
        // defaults of this class.
        refuse_stored_values(values, static_component_info(), identifier);
        // Port and path are set before create_properties, so that the URL properties are made with
        // them.
        url_.set_port(5000);
        url_.set_path("0");
        url_.set_port_automatic_support(true);
        builtin::add_property_group_by<prop::Url>([this] { url_.create_properties(*this); });
        builtin::add_property_group_by<Rtsp_streamer_properties>([this] { add_settings_properties(); });
        builtin::add_property_group_by<prop::Username_password>([this]
                                                                { credentials_.add_definitions(*this); });

        rpc_ = std::make_unique<msg::Rpc_manager>(static_component_info(), &property_access());
        rpc_->add_property_face(msg::base_property_ids(),
                                [this](const msg::Rpc_request& request, const msg::Rpc_call& call)
                                { set_rpc_property_value(request, call); });
        // The values of the properties added below live elsewhere in this class; the hook copies
        // them over, so a reader gets current ones without each message having to update them.
        rpc_->set_refresh_hook([this] { refresh_rpc_properties(); });
        // These properties belong to the RPC manager and not to the component's own container,
        // which is why set_setting looks in both places.
        rpc_->add_property("state",
                           prop::make_choice_property("RTSP State", "The current state of the RTSP Streamer.",
                                                      "unknown", {"start", "stop", "restart", "unknown"}));
        rpc_->add_property("rtsp_uri",
                           prop::make_text_property("RTSP URI", "The URI of the RTSP stream.", ""));
        rpc_->add_property("width",
                           prop::make_int_property("Video Width", "The width of the video stream", 0));
        rpc_->add_property("height",
                           prop::make_int_property("Video Height", "The height of the video stream", 0));
        rpc_->add_property(
            "framerate", prop::make_int_property("Video Framerate", "The framerate of the video stream", 0));
        rpc_->add_property("bandwidth",
                           prop::make_unsigned_property("Video Bandwidth",
                                                        "The bandwidth of the video stream in bytes/s", 0));
    }

    ~Rtsp_streamer() override
    {
        // The order matters: the reclaimer was given the property container, and the RPC callbacks
        // read stream_info_ and server_, so both helpers go before the data they use.
        reclaimer_.reset();
        rpc_.reset();
        stream_info_.reset();
        server_.reset();
    }

    static const Component_info& static_component_info()
    {
        // Built on the first call and shared by all instances; the empty braces after the input
        // pipe say that there are no outputs.
        static const Component_info info(
            "keldo::cmp::plg::rtsp::streamer::Rtsp_streamer",
            {{"input", Component_pipe(Message_type_set({"base_type_safe"}), "Input", "Video messages.")}}, {},
            message_processing_policy::Exclusive, "RTSP Streamer",
            "This component uses the RTSP network control protocol to stream video over the network from a "
            "linked video source.\n\nIf the incoming video stream contains raw video, the RTSP Streamer "
            "encodes it into H.264.\nIn case the incoming video stream is already encoded, the RTSP Streamer "
            "reuses that encoding.",
            {Component_keyword::video(), Component_keyword::network(), Component_keyword::rpc()},
            R"(<svg xmlns="http://www.w3.org/2000/svg" width="24" height="24" viewBox="0 0 24 24">)"
            R"(<rect x="2" y="6" width="12" height="12" rx="2" fill="none" stroke="#3c6e9f" stroke-width="1.5"/>)"
            R"(<path d="M14 10l6-3v10l-6-3" fill="none" stroke="#3c6e9f" stroke-width="1.5"/>)"
            R"(<circle cx="8" cy="12" r="2.5" fill="#d2691e"/></svg>)");
        return info;
    }

    const Component_info& get_component_info() const override { return static_component_info(); }

    bool initialize(const Component_context& context) override
    {
        url_.read(property_access());
        // Filled as a local object and moved over at the end, so that an exception from a read,
        // such as a platform text outside the table, leaves settings_ as it was.
        Rtsp_streamer_properties settings;
        settings.platform = ext::gst::util::platform_enum_info().enum_from_storage_string<Platform>(
            prop::read_string(property_access(), "platform"));
        settings.encoder_override = prop::read_string(property_access(), "encoder_override");
        settings.bitrate = prop::read_int(property_access(), "bitrate");
        settings.start_on_data = prop::read_bool(property_access(), "start_on_data");
        settings.framerate_override = prop::read_string(property_access(), "framerate_override");
        settings_ = std::move(settings);
        credentials_.read_value(property_access());
        // A server from an earlier run was built with the old settings; the next message makes one
        // with the new.
        drop_server();
        state_ = Streamer_state::idle;
        // With "start_on_data" off, messages are ignored until an RPC "start" or "restart" sets
        // the flag.
        active_ = settings_.start_on_data;
        link_configuration_manager(context);
        return true;
    }

    std::vector<run::Runnable*> create_blocking_runnables(const Component_context&) override
    {
        return {new run::Simple_blocking_runnable(
            [this]
            {
                // Taken before server_ is looked at, because RPC changes and message processing
                // can alter the members this reads.
                const auto lock = lock_processing_shared();
                if (server_)
                    server_->tick();
            },
            1.0)};
    }

    // Leaves active_ alone; the next initialize sets it again from the settings.
    bool stop() override
    {
        drop_server();
        state_ = Streamer_state::idle;
        return true;
    }

    // The steps depend on their order: a pending command comes first, then the stream description,
    // then the creation of a server, then the push. With a "restart", one message therefore ends
    // the old server, describes the stream anew, creates the new server and is the first one
    // pushed to it.
    bool process_message_exclusive(const std::string& input_pipe_id, const Input_message& message,
                                   const Delivery_record& record) override
    {
        // An inactive streamer accepts the message without looking at it, so the source sees no
        // failure.
        if (!active_)
            return true;
        apply_pending_command();
        const auto& safe = message_cast<msg::Base_type_safe_message>(message)->get_base_type_safe();
        // An empty pointer is reported with the pipe and the source, and refused before anything
        // reads through it.
        if (!safe)
        {
            KELDO_LOG(Warning, make_log_message(format("Input pipe '%s': Received invalid message from '%s'.",
                                                       input_pipe_id, record.source_id)
                                                    .str()));
            return false;
        }
        // Both are noted while the reader is open and used after it has closed.
        std::size_t buffer_size = 0;
        bool has_buffer = false;
        {
            // The block ends the read access before create_server_from_message opens a reader of
            // its own on the same message.
            const auto reader = safe->read();
            // Taken from the first message that gives a size, and again after drop_server has
            // cleared it. Messages without a size leave it empty, and the next one is tried.
            if (!stream_info_ && reader->data_size() > 0)
                take_stream_info(reader->data(0));
            if (reader->data_size() > 0 && reader->data(0).has_buffer())
            {
                has_buffer = true;
                buffer_size = reader->data(0).buffer().size();
            }
        }
        const auto now = std::chrono::steady_clock::now();
        // The window closes with the first message that comes a second or more after it opened,
        // before that message's own bytes are counted. Twenty-five pushed buffers of 20000 bytes
        // in one window give 500000. Without messages the last figure stays.
        if (now - window_start_ >= std::chrono::seconds(1))
        {
            bandwidth_ = byte_count_;
            byte_count_ = 0;
            window_start_ = now;
        }
        if (!server_)
        {
            // After a "stop" the state remains stop_requested, so messages are refused here until
            // a "start" or "restart" arrives. From idle, a message that does not describe its
            // stream is refused too, and the next one gets its chance.
            if (state_ != Streamer_state::idle || !create_server_from_message(*safe))
                return false;
            // Started here rather than waited for: a pause of the message
            // thread would hold the deliveries of the source's other
            // receivers too (a recording beside it lost its first frames).
            server_->tick();
            // Measuring starts with the server, so the time spent on creating it is not part of
            // the first window.
            window_start_ = std::chrono::steady_clock::now();
            state_ = Streamer_state::streaming;
        }
        // The message that created the server is pushed as well. One without a buffer can create
        // the server but adds nothing to the stream or the byte count.
        if (state_ == Streamer_state::streaming && has_buffer)
        {
            byte_count_ += static_cast<std::uint32_t>(buffer_size);
            server_->push(safe);
        }
        return true;
    }

    void process_control_message(keldo::pb::controlmessages::v1::MessageBase& message) override
    {
        rpc_->process_control_message(message);
    }

  private:
    // The factory defaults of device logins: a build setting, never logged.
    static prop::Credentials_property_definition_record::Value default_credentials()
    {
        const auto& defaults = auth::default_credentials("device");
        return {defaults.user, defaults.password};
    }

    void add_settings_properties()
    {
        // A default-made object supplies the defaults, so they are written down in one place only.
        const Rtsp_streamer_properties defaults;
        add_property(
            "platform",
            prop::make_enum_choice_property(
                "Platform",
                "The platform that is running the RTSP stream.\nWhen running on a platform that is not "
                "in the list, set it to 'Other'.",
                ext::gst::util::platform_enum_info(), static_cast<Enum_info::value_type>(defaults.platform)));
        add_property("encoder_override",
                     prop::make_text_property("Encoder Override",
                                              "Override the encoding pipeline with a custom one.",
                                              defaults.encoder_override));
        add_property("bitrate",
                     prop::make_int_property("Bitrate[kbps]", "Bitrate used when internal encoder is used",
                                             defaults.bitrate));
        add_property("start_on_data", prop::make_bool_property(
                                          "Start on data", "Should the stream start on first data received.",
                                          defaults.start_on_data));
        add_property("framerate_override",
                     prop::make_text_property("Framerate Override",
                                              "Override the video stream's framerate using the format "
                                              "numerator/denominator, for example: 30/1",
                                              defaults.framerate_override));
    }

    // The URL group's port takes automatic values from the host's
    // configuration manager, which RPC changes of a configured port go to.
    void link_configuration_manager(const Component_context& context)
    {
        // Dropped first, so that a failed lookup below leaves no link to a manager from an earlier
        // initialize.
        reclaimer_.reset();
        const auto manager = context.find_as<std::shared_ptr<Property_container_configuration_manager_safe>>(
            property_container_configuration_manager_safe_entry());
        // The entry can be missing or can hold an empty pointer. Either way initialize still
        // succeeds, and set_rpc_property_value then passes a null reclaimer.
        if (!manager || !*manager)
        {
            KELDO_LOG(Error, "Unable to access the property configuration manager.");
            return;
        }
        // The entry names this instance by its id and type. The pointer form of dynamic_cast gives
        // null, not an exception, if the access object is no Property_container.
        reclaimer_ = std::make_unique<Rpc_property_reclaimer>(
            *manager, Property_container_entry{
                          Property_container_identity(instance_id(), static_component_info().type_name()),
                          dynamic_cast<Property_container*>(&property_access())});
    }

    // Both go together: a description kept from the old stream would stop take_stream_info from
    // reading the size of the next one.
    void drop_server()
    {
        server_.reset();
        stream_info_.reset();
    }

    void apply_pending_command()
    {
        switch (state_)
        {
        // Going back to idle lets the same message create the new server, so a restart takes
        // effect within one call.
        case Streamer_state::restart_requested:
            drop_server();
            state_ = Streamer_state::idle;
            break;
        case Streamer_state::start_requested:
            // Only idle allows a server to be created; this is how a stopped or inactive streamer
            // gets going again.
            if (!server_)
                state_ = Streamer_state::idle;
            break;
        // The state is kept, so each later message comes through here again, finds nothing left to
        // drop and creates no server.
        case Streamer_state::stop_requested:
            drop_server();
            break;
        default:
            break;
        }
    }

    // Fills stream_info_ only when width and height are both given; otherwise it stays empty. The
    // RPC refresh uses the result, while the launch gets its rate from stream_framerate.
    void take_stream_info(const data::Data& item)
    {
        const auto* video = video_properties(item);
        if (!video || !video->has_width() || !video->has_height())
            return;
        Stream_info info;
        info.width = video->width();
        info.height = video->height();
        if (item.metadata().has_framerate())
            if (const auto rate = util::checked_number<std::int32_t>(item.metadata().framerate());
                rate && *rate > 0)
            {
                info.framerate = *rate;
                info.framerate_denominator = 1;
            }
        stream_info_ = info;
    }

    // The frame rate of the launch: the override, else the message's frame
    // rate truncated to a whole number; a message with a time base alone
    // (the unit of its time stamps, not a rate), or with a frame rate that
    // no 32 bits hold, streams at a variable rate.
    std::optional<data::Rational> stream_framerate(const data::Metadata& metadata) const
    {
        // The override wins over anything the message says. One without "/" counts as none, and
        // the message's own rate is used; its error line appears again at each attempt to create a
        // server.
        if (auto rate = parse_framerate_override(settings_.framerate_override))
            return rate;
        data::Rational rate;
        if (metadata.has_framerate())
        {
            // A rate outside the 32-bit range becomes 0, so the result is 0/1, the same as for a
            // time base alone.
            rate.set_numerator(util::checked_number<std::uint32_t>(metadata.framerate()).value_or(0));
            rate.set_denominator(1);
            return rate;
        }
        if (metadata.has_timebase())
        {
            rate.set_numerator(0);
            rate.set_denominator(1);
            return rate;
        }
        // With no rate and no time base there is nothing to launch with; the caller refuses the
        // message and a later one is tried.
        return std::nullopt;
    }

    // Leaves server_ null and returns false when the message has no data, no codec properties or
    // no usable frame rate. Only the first data item is looked at.
    bool create_server_from_message(const msg::Base_type_safe& message)
    {
        // Codec and frame rate are copied out here, so that the read access to the message is over
        // before the server is built.
        data::MediaCodecProperties codec;
        std::optional<data::Rational> framerate;
        {
            const auto reader = message.read();
            if (reader->data_size() == 0)
                return false;
            const auto& item = reader->data(0);
            if (!item.has_metadata() || !item.metadata().has_codec() ||
                !item.metadata().codec().has_properties())
                return false;
            const auto& properties = item.metadata().codec().properties();
            // Without this extension the codec stays at its default values and is still passed on
            // to the server.
            if (properties.HasExtension(data::MediaCodecProperties::MediaProperties))
                codec = properties.GetExtension(data::MediaCodecProperties::MediaProperties);
            framerate = stream_framerate(item.metadata());
        }
        if (!framerate)
            return false;
        const auto& credentials = credentials_.value();
        // The server takes address, credentials and encoder settings as they are at this moment;
        // later changes reach only the next one. Missing credentials become an empty user name and
        // password.
        server_ = std::make_unique<Rtsp_server>(
            url_.host(), std::to_string(url_.port()), url_.path(), 0, codec, *framerate, settings_.platform,
            settings_.encoder_override, credentials ? credentials->first : std::string(),
            credentials ? credentials->second : std::string(), settings_.bitrate);
        return true;
    }

    void set_rpc_text(const std::string& id, const std::string& text)
    {
        // An id that is not registered is passed over silently, so the ids used in
        // refresh_rpc_properties must match those added in the constructor.
        if (const auto property = rpc_->properties().find_property(id))
            property->set_value(Property_value(text));
    }

    void set_rpc_int(const std::string& id, std::int32_t value)
    {
        if (const auto property = rpc_->properties().find_property(id))
            property->set_value(Property_value(value));
    }

    // Runs as the RPC manager's refresh hook and copies the state of the stream into the RPC
    // properties. The shared lock keeps RPC changes from altering the members between two reads.
    void refresh_rpc_properties()
    {
        const auto lock = lock_processing_shared();
        // Address and state are given even without a server; the other properties then keep the
        // values last written.
        set_rpc_text("rtsp_uri", url_.url_text());
        set_rpc_text("state", state_text(state_));
        if (!server_)
            return;
        std::int32_t width = 0;
        std::int32_t height = 0;
        std::int32_t numerator = 0;
        std::int32_t denominator = 0;
        // What the payloader reports goes before what the message said, since it describes the
        // stream as it is sent.
        if (const auto caps = server_->payloader_caps())
        {
            width = caps->width;
            height = caps->height;
            numerator = caps->framerate_numerator;
            denominator = caps->framerate_denominator;
            // A numerator of 0 means a variable rate; the rate noted from the message then
            // replaces it, if there was one.
            if (numerator == 0 && stream_info_ && stream_info_->framerate_denominator != 0)
            {
                numerator = stream_info_->framerate;
                denominator = stream_info_->framerate_denominator;
            }
        }
        else if (stream_info_)
        {
            width = static_cast<std::int32_t>(stream_info_->width);
            height = static_cast<std::int32_t>(stream_info_->height);
            numerator = stream_info_->framerate;
            denominator = stream_info_->framerate_denominator;
        }
        else
            return;
        set_rpc_int("width", width);
        set_rpc_int("height", height);
        // Whole-number division: 30000/1001 is shown as 29. The test also keeps a zero denominator
        // out of the division.
        set_rpc_int("framerate", numerator != 0 && denominator != 0 ? numerator / denominator : 0);
        // Set directly because the value is unsigned, while set_rpc_int takes a signed number.
        if (const auto property = rpc_->properties().find_property("bandwidth"))
            property->set_value(Property_value(bandwidth_));
    }

    // Offers the request to the URL group, then to the credentials, then to set_setting; the first
    // that takes it ends the chain.
    void set_rpc_property_value(const msg::Rpc_request& request, const msg::Rpc_call& call)
    {
        // Exclusive, because state_, active_ and settings_ are written below and are read by the
        // refresh under the shared lock.
        const auto access =
            lock_processing_exclusive(static_cast<std::int32_t>(builtin::rpc_property_set_event));
        if (!url_.set_from_rpc(property_access(), request, call, reclaimer_.get()) &&
            !credentials_.set_from_rpc(property_access(), request, call))
            set_setting(request, call);
    }

    // The first argument is the property id and the second the new value as text. The lock is
    // already held by the caller.
    void set_setting(const msg::Rpc_request& request, const msg::Rpc_call& call)
    {
        const std::string& id = request.args(0);
        const std::string& value = request.args(1);
        // Base properties are not changed through this path, and the request ends without an error
        // from here.
        if (msg::base_property_ids().count(id))
            return;
        // Only notes the command. Nothing happens to the server until the next message arrives, so
        // without input a "restart" stays pending. Other texts, such as "unknown", leave state_ as
        // it is.
        if (id == "state")
        {
            if (value == "start")
            {
                state_ = Streamer_state::start_requested;
                // Without this, a streamer with "start_on_data" off would return early at each
                // message and never reach the command.
                active_ = true;
            }
            else if (value == "stop")
                state_ = Streamer_state::stop_requested;
            else if (value == "restart")
            {
                state_ = Streamer_state::restart_requested;
                active_ = true;
            }
        }
        if (id == "platform")
        {
            const auto& table = ext::gst::util::platform_enum_info();
            Platform platform = Platform::Other;
            try
            {
                // The text is checked before the property is written, so a wrong one is answered
                // with an error and changes nothing.
                platform = table.enum_from_storage_string<Platform>(value);
            }
            catch (const Bad_enum_storage_string&)
            {
                call.report_error(format("Invalid '%s' value", id).str());
                return;
            }
            // The stored setting follows only when the property has accepted the value, so the two
            // stay equal. The next server made uses it; a running one keeps its platform.
            if (prop::set_property_from_rpc_argument(*property_access().get_property(id), call, 1))
                settings_.platform = platform;
            return;
        }
        // Other settings take effect at the next initialize; RPC-only
        // properties until the next refresh.
        auto property = property_access().find_property(id);
        // The component's own properties come first, then those of the RPC manager. A "state"
        // command also ends up here, so its text shows until the next refresh writes the real
        // state.
        if (!property)
            property = rpc_->properties().find_property(id);
        // The 1 is the index of the value among the arguments, the same one read at the top. An id
        // found in neither place is ignored.
        if (property)
            prop::set_property_from_rpc_argument(*property, call, 1);
    }

    prop::Url_property_group url_;
    Rtsp_streamer_properties settings_;
    prop::Credentials_property_definition_record credentials_;
    // Null until a describing message arrives, and again after a stop, a restart or an initialize.
    std::unique_ptr<Rtsp_server> server_;
    // Can be set before a server exists, as when a message gives a size but no frame rate; cleared
    // together with the server.
    std::optional<Stream_info> stream_info_;
    std::unique_ptr<msg::Rpc_manager> rpc_;
    // Null until initialize has found the configuration manager.
    std::unique_ptr<Rpc_property_reclaimer> reclaimer_;
    Streamer_state state_ = Streamer_state::idle;
    // Bytes pushed since window_start_; moved to bandwidth_ when the window closes.
    std::uint32_t byte_count_ = 0;
    // The total of the last closed window, and the figure that the RPC refresh reports.
    std::uint32_t bandwidth_ = 0;
    std::chrono::steady_clock::time_point window_start_ = std::chrono::steady_clock::now();
    // Set by initialize from "start_on_data"; while false, messages are accepted unread.
    bool active_ = true;
};

} // namespace keldo::cmp::plg::rtsp::streamer

KELDO_COMPONENT_PLUGIN(keldo::cmp::plg::rtsp::streamer::Rtsp_streamer)
