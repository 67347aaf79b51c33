// RTSP Client: receives one RTSP stream and sends each of its samples on
// "output" as a container message. While the stream is away a still image,
// encoded like the stream, can stand in for it.
#include "rtsp_client_discoverer.h"
#include "rtsp_client_properties.h"

#include "keldo/cmp/builtin/builtin_frame.h"
#include "keldo/cmp/msg/base_type_message.h"
#include "keldo/cmp/msg/rpc_manager.h"
#include "keldo/cmp/plg/plugin_export.h"
#include "keldo/cmp/prop/credentials_property_group.h"
#include "keldo/cmp/prop/shared_property_definitions.h"
#include "keldo/ext/gst/rtsp/client/gst_rtsp_client.h"
#include "keldo/log/log_stream.h"
#include "keldo/log/logger.h"
#include "keldo/required_value.h"
#include "keldo/util/uri_parser.h"

#include <iostream>
#include <memory>

namespace keldo::cmp::plg::streamer::rtsp
{
namespace
{

using keldo::ext::gst::rtsp::client::Gst_rtsp_client;

// The host delivers no input messages under this policy.
constexpr std::int32_t no_input_processing_policy = 2;

// Made once and returned by reference; the constructor hands it over as the ids to leave out.
const msg::Property_id_set& without_branch()
{
    static const msg::Property_id_set ids{prop::branch_property_id()};
    return ids;
}

} // namespace

// Settings travel in steps: the constructor makes a record and a property for each, initialize
// reads the properties into the records, and start builds the receiver from the records. The
// receiver's samples come back through forward. A running receiver keeps the values it was built
// with, so a changed setting needs a new start.
class Rtsp_client final : public Plugin_component_implementation
{
  public:
    Rtsp_client(const Plugin_callback_data& callbacks, const Property_id_to_value_map* values)
        : Plugin_component_implementation(callbacks), branch_(prop::branch_property_definition(0)),
          stream_index_(prop::stream_index_property_definition(std::string("1"))),
          rtsp_uri_(prop::rtsp_uri_property_definition("")), image_path_(image_path_property_definition()),
          media_codec_(rtsp_client_media_codec_property_definition())
    {
        // Needs only the component's description and its property container, so it can be made
        // before the properties; its methods are registered at the end, when they exist.
        rpc_ = std::make_unique<msg::Rpc_manager>(static_component_info(), &property_access());
        // The records take the stored values first, because the properties are made from the
        // records further down.
        if (values)
        {
            builtin::read_stored_property_group<prop::Branch>(branch_, *values);
            builtin::read_stored_property_group<prop::Stream_index>(stream_index_, *values);
            builtin::read_stored_property_group<prop::Rtsp_uri>(rtsp_uri_, *values);
            builtin::read_property_group_by<prop::Username_password>(
                [&] { credentials_.read_stored_value(*values); });
            builtin::read_stored_property_group<prop::Image_path>(image_path_, *values);
            builtin::read_stored_property_group<prop::Media_codec>(media_codec_, *values);
        }
        else
        {
            // Without stored values the credentials hold a default-made pair instead of no value;
            // start treats empty parts as no credentials.
            credentials_.set_value(prop::Credentials_property_definition_record::Value{});
        }
        builtin::add_property_group<prop::Branch>(*this, branch_);
        builtin::add_property_group<prop::Stream_index>(*this, stream_index_);
        builtin::add_property_group<prop::Rtsp_uri>(*this, rtsp_uri_);
        builtin::add_property_group_by<prop::Username_password>([this]
                                                                { credentials_.add_definitions(*this); });
        builtin::add_property_group<prop::Image_path>(*this, image_path_);
        builtin::add_property_group<prop::Media_codec>(*this, media_codec_);

        if (!values)
            rpc_->add_property_face(msg::base_property_ids(),
                                    [this](const msg::Rpc_request& request, const msg::Rpc_call& call)
                                    { set_rpc_property_value(request, call); });
        // The branch can be read and set but is not listed; the list keeps
        // its place before "get" and "set".
        rpc_->add_get_capabilities_method(without_branch());
    }

    ~Rtsp_client() override
    {
        // The RPC manager goes first and the receiver second, as both can hold callbacks that
        // capture this; the records those callbacks use are destroyed later.
        rpc_.reset();
        receiver_.reset();
    }

    static const Component_info& static_component_info()
    {
        // The empty braces after the type name declare no inputs; "output" is the one pipe, and
        // forward sends to it by that name.
        static const Component_info info(
            rtsp_client_type_name(), {},
            builtin::make_pipes({{"output",
                                  {message_type::base_type_safe()},
                                  "Output",
                                  "Video messages from the RTSP stream."}}),
            no_input_processing_policy, "RTSP Client",
            "The RTSP Client connects to an RTSP stream and outputs the video messages from it.",
            {Component_keyword::video(), Component_keyword::network(), Component_keyword::rpc()},
            "<svg xmlns=\"http://www.w3.org/2000/svg\" viewBox=\"0 0 45.5188 29.52\"><rect x=\"1\" y=\"4\" "
            "width=\"30\" height=\"21\" rx=\"3\" fill=\"none\" stroke=\"black\" stroke-width=\"2\"/><path "
            "d=\"M31 10 L44 4 L44 25 L31 19 Z\"/></svg>");
        return info;
    }

    const Component_info& get_component_info() const override { return static_component_info(); }

    // Copies the current property values into the records. It must run before start, which looks
    // at the records and not at the properties.
    bool initialize(const Component_context&) override
    {
        auto& access = property_access();
        branch_.read_value(access);
        stream_index_.read_value(access);
        rtsp_uri_.read_value(access);
        credentials_.read_value(access);
        image_path_.read_value(access);
        media_codec_.read_value(access);
        return true;
    }

    bool start() override
    {
        const std::string& uri = required_value(rtsp_uri_.value());
        // An empty address is the default of a new component, so a start without any configuration
        // ends here, before a receiver is made.
        if (uri.empty())
        {
            KELDO_LOG(Error, make_log_message("RTSP url cannot be empty"));
            return false;
        }
        std::string message;
        // Looks at the scheme and the host alone; a wrong port or path passes. Where the message
        // quotes the whole address, its password is already masked, so it can be logged.
        if (!check_rtsp_uri(util::Uri_parser(uri), message))
        {
            KELDO_LOG(Error, make_log_message(format("Invalid RTSP uri: %s", message).str()));
            return false;
        }
        const std::string& stream_index = required_value(stream_index_.value());
        const File_path& image = required_value(image_path_.value());
        std::optional<Gst_rtsp_client::Credentials> credentials;
        // Credentials count only when both parts are filled: the user "admin" with an empty
        // password gives the receiver none at all.
        if (auto given = credentials_.credentials(); given && !given->first.empty() && !given->second.empty())
            credentials = Gst_rtsp_client::Credentials{given->first, given->second};
        // The callback captures this, so the receiver must not outlive the component; stop and the
        // destructor release it.
        receiver_ = std::make_unique<Gst_rtsp_client>(
            instance_id(), uri, std::move(credentials), image.path, media_codec_.value(), stream_index,
            [this](const Gst_rtsp_client::Message& container) { forward(container); });
        receiver_->start();
        return true;
    }

    bool stop() override
    {
        // There is no receiver after a refused start or an earlier stop, and both count as
        // stopped.
        if (!receiver_)
            return true;
        // The callback is cleared before the receiver stops, so that samples still on their way
        // during the shutdown no longer go to forward.
        receiver_->clear_sample_callback();
        KELDO_LOG_STREAM(Debug) << "Stopping rtsp client" << std::endl;
        receiver_->stop();
        KELDO_LOG_STREAM(Debug) << "Reset" << std::endl;
        receiver_.reset();
        KELDO_LOG_STREAM(Debug) << "Done" << std::endl;
        return true;
    }

    void process_control_message(keldo::pb::controlmessages::v1::MessageBase& message) override
    {
        rpc_->process_control_message(message);
    }

  private:
    // Called by the receiver for each container message. The state is checked under the shared
    // processing lock, and the message is sent before the lock is released; samples that come
    // outside the Running state are dropped.
    void forward(const Gst_rtsp_client::Message& container)
    {
        const auto lock = lock_processing_shared();
        if (get_state() != component_state::Running)
            return;
        send_output_message(std::make_unique<msg::Base_type_safe_message>(container), "output");
    }

    void set_rpc_property_value(const msg::Rpc_request& request, const msg::Rpc_call& call)
    {
        // Held to the end of the method, so that neither forward nor other work under the
        // processing lock overlaps the change.
        const auto access =
            lock_processing_exclusive(static_cast<std::int32_t>(builtin::rpc_property_set_event));
        // The address gets the request first; the credentials see it only when the address did not
        // take it. The running receiver is not touched.
        if (!rtsp_uri_.set_from_rpc(property_access(), request, call))
            credentials_.set_from_rpc(property_access(), request, call);
    }

    prop::Unsigned_property_definition_record branch_;
    // Kept as text, "1" by default, and handed to the receiver unparsed.
    prop::Text_property_definition_record stream_index_;
    prop::Text_property_definition_record rtsp_uri_;
    prop::Credentials_property_definition_record credentials_;
    prop::File_path_property_definition_record image_path_;
    prop::Int_property_definition_record media_codec_;
    // Null until start has passed its checks, and null again after stop.
    std::unique_ptr<Gst_rtsp_client> receiver_;
    // Declared last, so that it is also the first member to be destroyed.
    std::unique_ptr<msg::Rpc_manager> rpc_;
};

} // namespace keldo::cmp::plg::streamer::rtsp

// Exports the component together with the factory of its discoverer, which fills in entries of
// this same component type.
KELDO_COMPONENT_PLUGIN(keldo::cmp::plg::streamer::rtsp::Rtsp_client)
KELDO_COMPONENT_PLUGIN_DISCOVERER_FACTORY(keldo::cmp::plg::streamer::rtsp::Rtsp_client_discoverer_factory)
