// The MJPEG Streamer: serves the newest MJPEG frame of its input to any
// number of HTTP clients as a multipart/x-mixed-replace stream, for example
//   curl http://127.0.0.1:8080/video   (with "path" set to /video)
#include "http_server.h"

#include "keldo/cmp/builtin/builtin_frame.h"
#include "keldo/cmp/msg/base_type_message.h"
#include "keldo/cmp/msg/rpc_manager.h"
#include "keldo/cmp/plg/plugin_export.h"
#include "keldo/cmp/prop/shared_property_definitions.h"
#include "keldo/cmp/prop/url_property_group.h"
#include "keldo/ext/bst/asio/io_service_context.h"
#include "keldo/lyr/msg/system_v2/network_interfaces.h"
#include "keldo/pb/container/media_message_builder.h"
#include "keldo/pb/container/v1/BaseType.pb.h"
#include "keldo/pb/container/v1/data/MediaCodecProperties.pb.h"
#include "keldo/pb/controlmessages/v1/ControlMessages.pb.h"

#include <memory>
#include <string>
#include <thread>

namespace keldo::cmp::plg::streamer::mjpeg
{

namespace httpserver = Keldo::Recorder::Backend::Pipeline::Components::MJpeg::httpserver;
namespace pbd = keldo::pb::container::v1::data;

class Mjpeg_streamer final : public Plugin_component_implementation
{
  public:
    Mjpeg_streamer(const Plugin_callback_data& callbacks, const Property_id_to_value_map* values)
        : Plugin_component_implementation(callbacks), url_(lyr::msg::system_v2::list_network_interfaces()),
          framerate_(prop::framerate_property_definition(1.0)),
          io_context_(ext::bst::asio::Io_service_context::make_fixed(1))
    {
        url_.set_network_interface_enabled(true);
        url_.set_port_automatic_support(true);
        url_.set_port(8080);
        rpc_ = std::make_unique<msg::Rpc_manager>(static_component_info(), &property_access());
        refuse_stored_values(values, static_component_info(), identifier);
        builtin::add_property_group_by<prop::Url>([this] { url_.create_properties(*this); });
        builtin::add_property_group<prop::Framerate>(*this, framerate_);
        rpc_->add_property_face(msg::base_property_ids(), {}, msg::Rpc_get_method::none);
    }

    // No server handler may run once the members start to go.
    ~Mjpeg_streamer() override
    {
        if (server_)
            server_->stop();
        else
            io_context_->io_service()->stop();
        if (server_thread_.joinable())
            server_thread_.join();
        rpc_.reset();
        server_.reset();
        io_context_->shutdown();
    }

    static const Component_info& static_component_info()
    {
        static const Component_info info(
            "keldo::cmp::plg::streamer::Mjpeg_streamer",
            {{"vin", Component_pipe(Message_type_set({message_type::base_type_safe()}), "Input", "Video messages.")}},
            {}, message_processing_policy::Exclusive, "Mjpeg_streamer",
            "This component uses the MJPEG network control protocol to stream video over the network.\n\nThe "
            "incoming video stream should be in MJPEG format.",
            {Component_keyword::video(), Component_keyword::network(), Component_keyword::rpc()},
            R"(<svg xmlns="http://www.w3.org/2000/svg" width="24" height="24" viewBox="0 0 24 24">)"
            R"(<rect x="2" y="5" width="14" height="11" rx="1" fill="none" stroke="#3c6e9f" stroke-width="1.5"/>)"
            R"(<path d="M5 13l3-4 2 3 2-2 2 3" fill="none" stroke="#2e8b57" stroke-width="1.2"/>)"
            R"(<path d="M18 8a4 4 0 0 1 0 6M20 6a7 7 0 0 1 0 10" fill="none" stroke="#d2691e" stroke-width="1.2"/>)"
            R"(</svg>)");
        return info;
    }

    const Component_info& get_component_info() const override { return static_component_info(); }

    bool initialize(const Component_context&) override
    {
        const auto& properties = property_access();
        if (url_.has_properties(properties))
            url_.read(properties);
        if (properties.find_property(framerate_.id()))
            framerate_.read_value(properties);
        host_ = url_.host();
        port_ = std::to_string(url_.port());
        path_ = url_.path();
        if (framerate_.value())
            frame_rate_ = *framerate_.value();
        // The old server lets go of its port first, so the same port binds
        // again.
        retire_server();
        server_ = create_server();
        return true;
    }

    bool start() override
    {
        if (server_thread_.joinable())
            return true;
        if (!server_)
            return true;
        if (stopped_)
        {
            // After a stop the acceptor is closed and the context stopped:
            // serve again on the same endpoint with a fresh context.
            retire_server();
            server_ = create_server();
        }
        server_thread_ = std::thread([server = server_] { server->run(); });
        return true;
    }

    bool stop() override
    {
        if (!server_thread_.joinable())
            return true;
        server_->stop();
        server_thread_.join();
        stopped_ = true;
        return true;
    }

    bool process_message_exclusive(const std::string&, const Input_message& message, const Delivery_record&) override
    {
        if (!message)
            return true;
        const auto& safe = message_cast<msg::Base_type_safe_message>(message)->get_base_type_safe();
        if (!safe || !server_)
            return true;
        const auto reader = safe->read();
        const auto& container = *reader;
        for (int i = 0; i < container.data_size(); ++i)
        {
            const auto codec = keldo::pb::container::media_codec_id_of_data(container, i);
            if (codec && *codec == pbd::MediaCodecProperties::CODEC_ID_MJPEG && container.data(i).has_buffer())
            {
                const auto& bytes = container.data(i).buffer();
                server_->store_frame(path_, bytes.data(), bytes.size());
            }
        }
        return true;
    }

    void process_control_message(keldo::pb::controlmessages::v1::MessageBase& message) override
    {
        rpc_->process_control_message(message);
    }

  private:
    static constexpr const char* identifier = "7bd118ba-dad9-402f-8beb-8acdeea645d8";

    // Closes the acceptor and the connections of the current server (a
    // running one is stopped first) and lets it go.
    void retire_server()
    {
        if (server_thread_.joinable())
        {
            server_->stop();
            server_thread_.join();
            stopped_ = true;
        }
        if (server_)
            server_->close();
        server_.reset();
    }

    // A server on the configured endpoint, on a running context: a stopped
    // one is replaced by a fresh context of one thread.
    std::shared_ptr<httpserver::server> create_server()
    {
        if (stopped_)
        {
            auto old_context = std::move(io_context_);
            io_context_ = ext::bst::asio::Io_service_context::make_fixed(1);
            stopped_ = false;
            old_context->shutdown();
        }
        return httpserver::server::create(host_, port_, 2, *io_context_->io_service(), frame_rate_);
    }

    prop::Url_property_group url_;
    prop::Double_property_definition_record framerate_;
    std::shared_ptr<ext::bst::asio::Io_service_context> io_context_;
    std::string host_;
    std::string port_;
    std::string path_;
    double frame_rate_ = 1.0;
    std::shared_ptr<httpserver::server> server_;
    std::thread server_thread_;
    bool stopped_ = false;
    std::unique_ptr<msg::Rpc_manager> rpc_;
};

} // namespace keldo::cmp::plg::streamer::mjpeg

KELDO_COMPONENT_PLUGIN(keldo::cmp::plg::streamer::mjpeg::Mjpeg_streamer)
