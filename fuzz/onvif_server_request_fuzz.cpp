// Arbitrary bytes as one HTTP request to the ONVIF service host: gSOAP reads
// them from memory in the host's serving pass, with the device, events,
// media, PTZ and device IO services configured and the client check on. No
// request without a valid token may reach the pipeline: anything published
// on the host's bus aborts.
#include "keldo/ext/gsoap/onvif/server/device_configuration.h"
#include "keldo/ext/gsoap/onvif/server/onvif_server.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <sstream>
#include <string>

namespace onvif_server = keldo::ext::gsoap::onvif::server;

namespace
{
onvif_server::Onvif_device_settings settings()
{
    onvif_server::Onvif_device_settings s;
    s.host = "127.0.0.1";
    s.port = 8080;
    s.digital_input_tokens = {"input1"};
    s.relay_output_tokens = {"relay0"};
    onvif_server::Linked_camera camera;
    camera.camera_id = "cam1";
    camera.ptz_id = "ptz1";
    camera.video_source_id = "grabber1";
    camera.width = 640;
    camera.height = 480;
    camera.framerate = 25;
    camera.stream_uri = "rtsp://127.0.0.1:8554/cam1";
    s.cameras = {camera};
    s.username_token = true;
    return s;
}

struct Host
{
    Host()
        : check(std::make_shared<onvif_server::Username_token_check>(
              [] { return onvif_server::Credentials{{"admin", "password"}}; })),
          server(std::string("127.0.0.1"), 8080,
                 onvif_server::make_onvif_server_configuration(settings(), {"lo", "00:11:22:33:44:55"}),
                 "ONVIF Server \"fuzz\"", std::nullopt, check)
    {
        receiver = server.message_bus()->add_receiver([](const keldo::ext::gsoap::onvif::conf::Message_ptr&)
                                                      { std::abort(); });
        using keldo::ext::gsoap::onvif::conf::Message_type;
        for (auto t : {Message_type::Set_relay_output_state, Message_type::Continuous_move, Message_type::Stop})
            server.message_bus()->add_route(receiver.second, t);
        if (!server.implementation().setup_in_memory())
            std::abort();
    }

    std::shared_ptr<onvif_server::Username_token_check> check;
    onvif_server::Onvif_server server;
    std::pair<boost::signals2::scoped_connection, std::uint32_t> receiver;
};
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    // Never destroyed: at the exit its closing report would log after the
    // logger has gone.
    static Host* const host = new Host;
    std::istringstream in(std::string(reinterpret_cast<const char*>(data), size));
    std::ostringstream out;
    host->server.implementation().serve_from(in, out);
    return 0;
}
