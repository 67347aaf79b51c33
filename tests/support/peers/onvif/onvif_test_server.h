// An ONVIF service host of the tests on 127.0.0.1 and a free port, served on
// a thread of its own, with a recorder of what its services publish; and SOAP
// requests to it by curl (soap_request.py adds the UsernameToken).
#pragma once

#include "keldo/ext/gsoap/onvif/server/device_configuration.h"
#include "keldo/ext/gsoap/onvif/server/onvif_server.h"

#include "support/command_output.h"
#include "support/peers/free_port.h"
#include "support/temporary_folder.h"
#include "support/wait.h"

#include <fstream>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace keldo::test
{

namespace onvif_server = keldo::ext::gsoap::onvif::server;

// A UsernameToken as soap_request.py writes it.
struct Test_token
{
    Test_token(std::string user, std::string password) : user(std::move(user)), password(std::move(password)) {}

    std::string user;
    std::string password;
    int created_offset = 0;
    std::string nonce;   // base64; empty: fresh random
    // The Nonce element's text as it is sent (the digest takes the bytes it
    // stands for); empty: the Base64 of nonce.
    std::string nonce_text;
    bool text = false;   // PasswordText instead of the digest
};

inline std::string shell_quoted(const std::string& text)
{
    std::string q = "'";
    for (char c : text)
        q += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return q + "'";
}

// The answer's XML to the body (one element of the Body) posted to the URL.
inline std::string soap_post(const std::string& url, const std::string& body,
                             const std::optional<Test_token>& token = std::nullopt, bool raw = false,
                             const std::string& to = "")
{
    Temporary_folder folder;
    const auto path = folder.path() / "body.xml";
    std::ofstream(path) << body;
    const std::string script = std::string(KELDO_TEST_SUPPORT_DIR) + "/peers/onvif/soap_request.py";
    std::string command =
        "python3 " + shell_quoted(script) + " " + shell_quoted(url) + " " + shell_quoted(path.string());
    if (raw)
        command += " --raw";
    if (!to.empty())
        command += " --to " + shell_quoted(to);
    if (token)
    {
        command += " --user " + shell_quoted(token->user) + " --password " + shell_quoted(token->password) +
                   " --created-offset " + std::to_string(token->created_offset);
        if (!token->nonce.empty())
            command += " --nonce " + shell_quoted(token->nonce);
        if (!token->nonce_text.empty())
            command += " --nonce-text " + shell_quoted(token->nonce_text);
        if (token->text)
            command += " --text";
    }
    std::string text;
    for (const auto& line : command_output_lines(command))
        text += line + "\n";
    return text;
}

// Two cameras (the first with PTZ and a relay output), one relay output and
// one digital input of the server's own.
inline onvif_server::Onvif_device_settings test_device_settings(int port)
{
    onvif_server::Onvif_device_settings s;
    s.host = "127.0.0.1";
    s.port = port;
    s.serial_number = "serial-1";
    s.hardware_id = "hardware-1";
    s.scope_name = "Test device";
    s.digital_input_tokens = {"input1"};
    s.relay_output_tokens = {"relay0"};
    onvif_server::Linked_camera a;
    a.camera_id = "cam1";
    a.ptz_id = "ptz1";
    a.relay_output_ids = {"relay1"};
    a.video_source_id = "grabber1";
    a.width = 1280;
    a.height = 720;
    a.framerate = 30;
    a.stream_uri = "rtsp://127.0.0.1:8554/cam1";
    onvif_server::Linked_camera b = a;
    b.camera_id = "cam2";
    b.ptz_id.reset();
    b.relay_output_ids.clear();
    b.video_source_id = "grabber2";
    b.stream_uri = "rtsp://127.0.0.1:8554/cam2";
    s.cameras = {a, b};
    return s;
}

class Onvif_test_server
{
  public:
    using Credentials = onvif_server::Credentials;

    // credentials: null serves every operation to anyone.
    explicit Onvif_test_server(std::shared_ptr<Credentials> credentials = nullptr,
                               std::optional<int> port = std::nullopt)
        : port_(port ? *port : free_loopback_port()), credentials_(std::move(credentials))
    {
        auto settings = test_device_settings(port_);
        settings.username_token = credentials_ != nullptr;
        std::shared_ptr<onvif_server::Username_token_check> check;
        if (credentials_)
            check = std::make_shared<onvif_server::Username_token_check>(
                [c = credentials_] { return *c; });
        check_ = check;
        server_ = std::make_unique<onvif_server::Onvif_server>(
            std::string("127.0.0.1"), port_,
            onvif_server::make_onvif_server_configuration(settings, {"lo", "00:11:22:33:44:55"}),
            "ONVIF Server \"onvif1\"", keldo::log::Severity::Debug, check);
        receiver_ = server_->message_bus()->add_receiver(
            [this](const keldo::ext::gsoap::onvif::conf::Message_ptr& m)
            {
                std::lock_guard<std::mutex> lock(mutex_);
                published_.push_back(m);
            });
        using keldo::ext::gsoap::onvif::conf::Message_type;
        for (auto t : {Message_type::Set_relay_output_state, Message_type::Continuous_move, Message_type::Stop})
            server_->message_bus()->add_route(receiver_.second, t);
    }
    ~Onvif_test_server() { stop(); }

    bool start()
    {
        thread_ = std::thread([this] { server_->start(); });
        return wait_until([this] { return loopback_port_open(port_); }, std::chrono::seconds(30));
    }
    void stop()
    {
        if (!thread_.joinable())
            return;
        server_->stop();
        thread_.join();
    }

    std::string url(const std::string& path = "/onvif/Device") const
    {
        return "http://127.0.0.1:" + std::to_string(port_) + path;
    }
    std::string post(const std::string& body, const std::optional<Test_token>& token = std::nullopt,
                     const std::string& path = "/onvif/Device") const
    {
        return soap_post(url(path), body, token);
    }

    std::vector<keldo::ext::gsoap::onvif::conf::Message_ptr> published() const
    {
        std::lock_guard<std::mutex> lock(mutex_);
        return published_;
    }

    int port() const { return port_; }
    onvif_server::Onvif_server& server() { return *server_; }
    const std::shared_ptr<onvif_server::Username_token_check>& check() const { return check_; }

  private:
    int port_;
    std::shared_ptr<Credentials> credentials_;
    std::shared_ptr<onvif_server::Username_token_check> check_;
    std::unique_ptr<onvif_server::Onvif_server> server_;
    std::pair<boost::signals2::scoped_connection, std::uint32_t> receiver_;
    mutable std::mutex mutex_;
    std::vector<keldo::ext::gsoap::onvif::conf::Message_ptr> published_;
    std::thread thread_;
};

} // namespace keldo::test
