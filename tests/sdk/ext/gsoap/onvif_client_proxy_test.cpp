// The ONVIF client's SOAP layer against the project's ONVIF device on
// 127.0.0.1: result texts, the device connection with and without
// credentials, and devices that refuse, never answer or answer too much.
#include "keldo/ext/gsoap/onvif/client/onvif_device_connection.h"
#include "keldo/ext/gsoap/util/input_bounds.h"

#include "keldo/exception.h"

#include "support/captured_log.h"
#include "support/data/costly_soap.h"
#include "support/peers/free_port.h"
#include "support/peers/onvif/onvif_test_server.h"

#include "soapH.h"

#include <gtest/gtest.h>

#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <string>
#include <thread>

namespace
{

namespace client = keldo::ext::gsoap::onvif::client;

// A listening socket on 127.0.0.1 at a port the kernel picks; -1 when none.
int loopback_listener(int backlog, int& port)
{
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof(address);
    if (fd < 0 || ::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof(address)) != 0 ||
        ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) != 0 || ::listen(fd, backlog) != 0)
    {
        if (fd >= 0)
            ::close(fd);
        return -1;
    }
    port = ntohs(address.sin_port);
    return fd;
}

TEST(Onvif_client_proxy, result_texts_name_the_known_codes)
{
    struct Case
    {
        int code;
        const char* expected;
    };
    const Case cases[] = {
        {-1, "SOAP error 'EOF' (-1) after calling 'call': fault"},
        {2, "SOAP error 'SVR_FAULT' (2) after calling 'call': fault"},
        {12, "SOAP error 'FAULT' (12) after calling 'call': fault"},
        {28, "SOAP error 'TCP_ERROR' (28) after calling 'call': fault"},
        {53, "SOAP error 'END_TAG' (53) after calling 'call': fault"},
        {99, "SOAP error 'ERR' (99) after calling 'call': fault"},
        {54, "Unknown SOAP error 54 after calling 'call': fault"},
        {-2, "Unknown SOAP error -2 after calling 'call': fault"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(client::soap_error_text(c.code, "call", "fault"), c.expected) << c.code;
}

TEST(Onvif_client_proxy, a_null_context_is_refused)
{
    EXPECT_THROW(client::Device_binding_proxy(nullptr, "http://127.0.0.1/onvif/Device"), keldo::Invalid_pointer);
}

TEST(Onvif_client_connection, points_the_service_proxies_at_the_reported_addresses)
{
    keldo::test::Onvif_test_server server;
    ASSERT_TRUE(server.start());
    client::Onvif_device_connection connection(server.url());
    ASSERT_NE(connection.capabilities(), nullptr);
    const auto& capabilities = *connection.capabilities();
    ASSERT_NE(capabilities.media, nullptr);
    ASSERT_NE(capabilities.ptz, nullptr);
    ASSERT_NE(connection.media_proxy(), nullptr);
    ASSERT_NE(connection.ptz_proxy(), nullptr);
    EXPECT_EQ(connection.media_proxy()->endpoint(), capabilities.media->x_addr);
    EXPECT_EQ(connection.ptz_proxy()->endpoint(), capabilities.ptz->x_addr);
    EXPECT_NE(connection.media_proxy()->endpoint(), server.url());
    EXPECT_EQ(connection.events_proxy() != nullptr, capabilities.events != nullptr);
    EXPECT_EQ(connection.device_proxy().endpoint(), server.url());
    EXPECT_FALSE(connection.media_proxy()->credentials());
    // A second call over the same context still works.
    EXPECT_NE(connection.device_proxy().get_capabilities(), nullptr);
}

TEST(Onvif_client_proxy, prepares_a_to_header_and_a_digest_token_only_when_both_parts_are_set)
{
    client::Onvif_binding_set set("http://127.0.0.1:1/onvif/Device");
    struct soap* soap = set.soap().context();
    auto& media = set.media();
    media.set_endpoint("http://127.0.0.1:1/onvif/Media");
    media.set_credentials("admin", "secret");
    media.prepare_call();
    ASSERT_NE(soap->header, nullptr);
    EXPECT_STREQ(soap->header->wsa5__To, "http://127.0.0.1:1/onvif/Media");
    ASSERT_NE(soap->header->wsse__Security, nullptr);
    const auto* token = soap->header->wsse__Security->UsernameToken;
    ASSERT_NE(token, nullptr);
    EXPECT_STREQ(token->wsu__Id, "Auth");
    EXPECT_STREQ(token->Username, "admin");
    ASSERT_NE(token->Password, nullptr);
    ASSERT_NE(token->Password->Type, nullptr);
    EXPECT_NE(std::string(token->Password->Type).find("#PasswordDigest"), std::string::npos);
    EXPECT_STRNE(token->Password->__item, "secret");
    EXPECT_NE(token->Nonce, nullptr);

    // Without both parts, and on a proxy without credentials after one with
    // them, no security header goes out.
    struct Case
    {
        const char* user;
        const char* password;
    };
    for (const Case& c : {Case{"admin", ""}, Case{"", "secret"}})
    {
        media.set_credentials(c.user, c.password);
        media.prepare_call();
        EXPECT_EQ(soap->header->wsse__Security, nullptr) << c.user << ":" << c.password;
    }
    media.set_credentials("admin", "secret");
    media.prepare_call();
    set.ptz().prepare_call();
    EXPECT_EQ(soap->header->wsse__Security, nullptr);
    EXPECT_STREQ(soap->header->wsa5__To, "http://127.0.0.1:1/onvif/Device");
}

TEST(Onvif_client_connection, hands_the_credentials_to_every_service_proxy)
{
    auto credentials = std::make_shared<keldo::test::Onvif_test_server::Credentials>(
        keldo::test::Onvif_test_server::Credentials{{"admin", "secret"}});
    keldo::test::Onvif_test_server server(credentials);
    ASSERT_TRUE(server.start());
    client::Onvif_device_connection connection(server.url(), client::Proxy_credentials("admin", "secret"));
    ASSERT_NE(connection.capabilities(), nullptr);
    for (client::Proxy* proxy : {static_cast<client::Proxy*>(connection.media_proxy()),
                                 static_cast<client::Proxy*>(connection.ptz_proxy()),
                                 static_cast<client::Proxy*>(&connection.device_proxy())})
    {
        ASSERT_NE(proxy, nullptr);
        ASSERT_TRUE(proxy->credentials());
        EXPECT_EQ(proxy->credentials()->first, "admin");
    }
}

TEST(Onvif_client_connection, reads_the_profile_and_writes_the_encoder_configuration)
{
    keldo::test::Onvif_test_server server;
    ASSERT_TRUE(server.start());
    client::Onvif_device_connection connection(server.url());
    ASSERT_NE(connection.media_proxy(), nullptr);
    auto& media = *connection.media_proxy();
    auto profile = media.get_profile("cam1");
    ASSERT_NE(profile, nullptr);
    ASSERT_NE(profile->video_encoder_configuration(), nullptr);
    auto configuration = *profile->video_encoder_configuration();
    ASSERT_NE(configuration.rate_control, nullptr);
    configuration.rate_control =
        std::make_shared<keldo::ext::gsoap::onvif::data::tt::Video_rate_control>(*configuration.rate_control);
    configuration.rate_control->frame_rate_limit = 25;
    configuration.rate_control->bitrate_limit = 2048;
    EXPECT_TRUE(media.set_video_encoder_configuration(configuration));

    // A fault answer gives false and the known-code text with the call.
    keldo::test::Captured_log log;
    configuration.token = "no-such-configuration";
    EXPECT_FALSE(media.set_video_encoder_configuration(configuration));
    EXPECT_TRUE(log.mentions("after calling '_media_binding_proxy->SetVideoEncoderConfiguration( "
                             "&trt__SetVideoEncoderConfiguration, trt__SetVideoEncoderConfigurationResponse)': "));
    EXPECT_FALSE(log.mentions("Unknown SOAP error"));
    EXPECT_EQ(media.get_profile("no-such-profile"), nullptr);
}

TEST(Onvif_client_connection, lists_the_profiles_and_the_hostname)
{
    keldo::test::Onvif_test_server server;
    ASSERT_TRUE(server.start());
    client::Onvif_device_connection connection(server.url());
    ASSERT_NE(connection.media_proxy(), nullptr);
    const auto profiles = connection.media_proxy()->get_profiles();
    ASSERT_NE(profiles, nullptr);
    ASSERT_EQ(profiles->size(), 2u);
    EXPECT_EQ((*profiles)[0]->token(), "cam1");
    EXPECT_EQ((*profiles)[1]->token(), "cam2");
    EXPECT_NE(connection.device_proxy().get_hostname(), nullptr);
}

TEST(Onvif_client_connection, the_device_refuses_media_calls_without_a_valid_token)
{
    auto credentials = std::make_shared<keldo::test::Onvif_test_server::Credentials>(
        keldo::test::Onvif_test_server::Credentials{{"admin", "secret"}});
    keldo::test::Onvif_test_server server(credentials);
    ASSERT_TRUE(server.start());
    {
        client::Onvif_device_connection connection(server.url(), client::Proxy_credentials("admin", "secret"));
        ASSERT_NE(connection.media_proxy(), nullptr);
        EXPECT_NE(connection.media_proxy()->get_profile("cam1"), nullptr);
    }
    struct Case
    {
        const char* user;
        const char* password;
    };
    // An empty password sends no token at all.
    for (const Case& c : {Case{"admin", ""}, Case{"admin", "wrong"}})
    {
        keldo::test::Captured_log log;
        client::Onvif_device_connection connection(server.url(), client::Proxy_credentials(c.user, c.password));
        // GetCapabilities is open to anyone, so the media proxy is there.
        ASSERT_NE(connection.media_proxy(), nullptr);
        EXPECT_EQ(connection.media_proxy()->get_profile("cam1"), nullptr) << c.user << ":" << c.password;
        EXPECT_TRUE(log.mentions("after calling '_media_binding_proxy->GetProfile(&trt__GetProfile, "
                                 "trt__GetProfileResponse)'"));
        if (*c.password)
        {
            EXPECT_FALSE(log.mentions(c.password));
        }
    }
}

TEST(Onvif_client_connection, forwards_continuous_move_and_stop)
{
    namespace tt = keldo::ext::gsoap::onvif::data::tt;
    namespace tptz = keldo::ext::gsoap::onvif::data::tptz;
    keldo::test::Onvif_test_server server;
    ASSERT_TRUE(server.start());
    client::Onvif_device_connection connection(server.url());
    ASSERT_NE(connection.ptz_proxy(), nullptr);
    const tt::Ptz_speed velocity(std::make_shared<tt::Vector_2d>(-0.3f, 0.0f), std::make_shared<tt::Vector_1d>(0.5f));
    EXPECT_TRUE(connection.ptz_proxy()->continuous_move(tptz::Continuous_move("cam1", velocity, 1000000000)));
    EXPECT_TRUE(connection.ptz_proxy()->stop(tptz::Stop("cam1", true, true)));
    using keldo::ext::gsoap::onvif::conf::Message_type;
    ASSERT_TRUE(keldo::test::wait_until([&] { return server.published().size() >= 2; }, std::chrono::seconds(30)));
    const auto published = server.published();
    ASSERT_EQ(published[0]->type, Message_type::Continuous_move);
    const auto& move = *published[0]->continuous_move;
    EXPECT_EQ(move.profile_token, "cam1");
    ASSERT_NE(move.velocity.pan_tilt, nullptr);
    ASSERT_NE(move.velocity.zoom, nullptr);
    EXPECT_FLOAT_EQ(move.velocity.pan_tilt->x, -0.3f);
    EXPECT_FLOAT_EQ(move.velocity.zoom->x, 0.5f);
    EXPECT_EQ(move.timeout, std::optional<std::int64_t>(1000000000));
    ASSERT_EQ(published[1]->type, Message_type::Stop);
    EXPECT_EQ(published[1]->stop->pan_tilt, std::optional<bool>(true));
    // An unknown profile is a fault: false, nothing published.
    EXPECT_FALSE(connection.ptz_proxy()->stop(tptz::Stop("no-such-profile", true, true)));
}

TEST(Onvif_client_connection, a_refused_connection_leaves_no_proxies_and_one_debug_line)
{
    keldo::test::Captured_log log;
    const int port = keldo::test::free_loopback_port();
    client::Onvif_device_connection connection("http://127.0.0.1:" + std::to_string(port) + "/onvif/Device");
    EXPECT_EQ(connection.capabilities(), nullptr);
    EXPECT_EQ(connection.media_proxy(), nullptr);
    EXPECT_EQ(connection.ptz_proxy(), nullptr);
    EXPECT_EQ(connection.events_proxy(), nullptr);
    int reports = 0;
    for (const auto& m : log.messages())
        if (m.find("SOAP error 'TCP_ERROR' (28) after calling '_device_binding_proxy->GetCapabilities(") == 0)
            ++reports;
    EXPECT_EQ(reports, 1);
}

TEST(Onvif_client_connection, a_silent_device_gives_up_within_the_time_outs)
{
    // Accepted by the kernel's backlog and never answered.
    int port = 0;
    const int fd = loopback_listener(8, port);
    ASSERT_GE(fd, 0);
    const auto begin = std::chrono::steady_clock::now();
    {
        client::Onvif_device_connection connection("http://127.0.0.1:" + std::to_string(port) + "/onvif/Device");
        EXPECT_EQ(connection.capabilities(), nullptr);
        EXPECT_EQ(connection.ptz_proxy(), nullptr);
    }
    EXPECT_LT(std::chrono::steady_clock::now() - begin, std::chrono::seconds(60));
    ::close(fd);
}

// A device that answers one request with the given bytes, then closes.
class Raw_answering_device
{
  public:
    explicit Raw_answering_device(std::string answer) : answer_(std::move(answer))
    {
        fd_ = loopback_listener(1, port_);
        if (fd_ >= 0)
            thread_ = std::thread([this] { serve(); });
    }
    ~Raw_answering_device()
    {
        if (thread_.joinable())
            thread_.join();
        if (fd_ >= 0)
            ::close(fd_);
    }
    bool listening() const { return fd_ >= 0; }
    std::string url() const { return "http://127.0.0.1:" + std::to_string(port_) + "/onvif/Device"; }

  private:
    void serve()
    {
        const int peer = ::accept(fd_, nullptr, nullptr);
        if (peer < 0)
            return;
        char buffer[4096];
        std::string request;
        while (request.find(":Envelope>") == std::string::npos)
        {
            const ssize_t got = ::recv(peer, buffer, sizeof buffer, 0);
            if (got <= 0)
                break;
            request.append(buffer, static_cast<std::size_t>(got));
        }
        (void)::send(peer, answer_.data(), answer_.size(), MSG_NOSIGNAL);
        ::shutdown(peer, SHUT_WR);
        while (::recv(peer, buffer, sizeof buffer, 0) > 0)
        {
        }
        ::close(peer);
    }

    std::string answer_;
    int fd_ = -1;
    int port_ = 0;
    std::thread thread_;
};

std::string answer_envelope(const std::string& body)
{
    return "<?xml version=\"1.0\"?><s:Envelope xmlns:s=\"http://www.w3.org/2003/05/soap-envelope\" "
           "xmlns:tds=\"http://www.onvif.org/ver10/device/wsdl\"><s:Body>" +
           body + "</s:Body></s:Envelope>";
}

TEST(Onvif_client_proxy, a_costly_answer_is_refused_as_it_arrives_in_every_writing)
{
    // gSOAP's reader spends time with the square of an element's attributes:
    // a device's answer is read under the same bounds as the requests of
    // the program's own ONVIF server, on the bytes gSOAP parses.
    const std::string head = "HTTP/1.1 200 OK\r\nContent-Type: application/soap+xml\r\n";
    std::vector<keldo::test::Soap_writing> answers;
    for (auto& element : keldo::test::costly_elements("tds:GetCapabilitiesResponse", "<tds:Capabilities/>"))
    {
        const std::string body = answer_envelope(element.text);
        answers.push_back({element.name, head + "Content-Length: " + std::to_string(body.size()) + "\r\n\r\n" + body});
    }
    for (auto& message : keldo::test::costly_http_messages(head, answer_envelope))
        answers.push_back(std::move(message));
    for (const auto& [what, answer] : answers)
    {
        Raw_answering_device device(answer);
        ASSERT_TRUE(device.listening());
        client::Onvif_binding_set set(device.url());
        set.soap().set_timeout(10);
        const double before = keldo::test::process_cpu_seconds();
        EXPECT_EQ(set.device().get_capabilities(), nullptr) << what;
        EXPECT_LT(keldo::test::process_cpu_seconds() - before, 0.010) << what;
        EXPECT_NE(keldo::ext::gsoap::util::input_refusal(set.soap().context()),
                  keldo::ext::gsoap::util::Input_refusal::none)
            << what;
    }
}

} // namespace
