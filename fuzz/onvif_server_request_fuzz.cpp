// Arbitrary bytes as one HTTP request to the ONVIF service host: gSOAP reads
// them from memory in the host's serving pass, with the device, events,
// media, PTZ and device IO services configured and the client check on. No
// request without a valid token may reach the pipeline: anything published
// on the host's bus aborts.
//
// So that the fuzzer can also send requests that pass the check, the harness
// signs for it: a request that holds "KELDO_DIGEST" gets there the password
// digest of its Nonce and Created for the host's user (the host's clock
// stands still at 2023-11-14T22:13:20Z), and its Content-Length is set anew.
// A signed request that was let through is sent once more with its Nonce
// written in another form of the same bytes (Base64 with blanks and a line
// break, or without them): the replay of the nonce must be refused. Serving
// one request stays within the CPU budget of a bounded message. A plain POST
// whose body does not begin as XML gets a sender fault (400), never the
// silence of a closed connection; one whose body is gzip or deflate coded gets
// the fault of a compressed body, whatever it inflates to.
#include "keldo/ext/gsoap/onvif/server/device_configuration.h"
#include "keldo/ext/gsoap/onvif/server/onvif_server.h"

#include "cpu_budget.h"
#include "gsoap_http_head.h"

#include <openssl/evp.h>

#include <algorithm>
#include <cctype>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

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

const std::string password = "password";
constexpr std::int64_t host_time = 1700000000;
const std::string digest_placeholder = "KELDO_DIGEST";

struct Host
{
    Host()
        : check(std::make_shared<onvif_server::Username_token_check>(
              [] { return onvif_server::Credentials{{"admin", password}}; }, [] { return host_time; })),
          server(std::string("127.0.0.1"), 8080,
                 onvif_server::make_onvif_server_configuration(settings(), {"lo", "00:11:22:33:44:55"}),
                 "ONVIF Server \"fuzz\"", std::nullopt, check)
    {
        receiver = server.message_bus()->add_receiver(
            [this](const keldo::ext::gsoap::onvif::conf::Message_ptr&)
            {
                if (!signed_sent)
                    std::abort();
                ++published;
            });
        using keldo::ext::gsoap::onvif::conf::Message_type;
        for (auto t : {Message_type::Set_relay_output_state, Message_type::Continuous_move, Message_type::Stop})
            server.message_bus()->add_route(receiver.second, t);
        if (!server.implementation().setup_in_memory())
            std::abort();
    }

    std::shared_ptr<onvif_server::Username_token_check> check;
    onvif_server::Onvif_server server;
    std::pair<boost::signals2::scoped_connection, std::uint32_t> receiver;
    bool signed_sent = false;
    int published = 0;
};

// The text of the first element whose name ends in the local name, with its
// place in the request.
std::optional<std::pair<std::size_t, std::size_t>> element_text(const std::string& request, const std::string& local)
{
    for (std::size_t at = request.find(local); at != std::string::npos; at = request.find(local, at + 1))
    {
        const std::size_t open = request.rfind('<', at);
        const std::size_t close = request.find('>', at);
        if (open == std::string::npos || close == std::string::npos || request[open + 1] == '/')
            continue;
        const std::size_t end = request.find('<', close);
        if (end == std::string::npos)
            return std::nullopt;
        return std::make_pair(close + 1, end - close - 1);
    }
    return std::nullopt;
}

std::string base64(const unsigned char* bytes, std::size_t size)
{
    std::string text(4 * ((size + 2) / 3) + 1, '\0');
    text.resize(static_cast<std::size_t>(
        EVP_EncodeBlock(reinterpret_cast<unsigned char*>(text.data()), bytes, static_cast<int>(size))));
    return text;
}

// Base64 read as a lenient reader would: blanks skipped, the rest decoded.
std::optional<std::string> lenient_base64(const std::string& text)
{
    std::string packed;
    for (const char c : text)
        if (!std::isspace(static_cast<unsigned char>(c)))
            packed += c;
    if (packed.empty() || packed.size() % 4 != 0)
        return std::nullopt;
    std::string bytes(packed.size() / 4 * 3, '\0');
    if (EVP_DecodeBlock(reinterpret_cast<unsigned char*>(bytes.data()),
                        reinterpret_cast<const unsigned char*>(packed.data()), static_cast<int>(packed.size())) < 0)
        return std::nullopt;
    std::size_t padding = 0;
    while (padding < 2 && packed[packed.size() - 1 - padding] == '=')
        ++padding;
    bytes.resize(bytes.size() - padding);
    return bytes;
}

// Sets Content-Length to what follows the head, when the request has one.
void fix_content_length(std::string& request)
{
    const std::size_t head_end = request.find("\r\n\r\n");
    const std::size_t header = request.find("Content-Length:");
    if (head_end == std::string::npos || header == std::string::npos || header > head_end)
        return;
    const std::size_t value = header + 15;
    const std::size_t line_end = request.find("\r\n", value);
    request.replace(value, line_end - value, " " + std::to_string(request.size() - head_end - 4));
}

// The request signed for the nonce text given (the request's own when empty):
// none when it holds no placeholder or no readable Nonce and Created.
std::optional<std::string> signed_request(std::string request, const std::optional<std::string>& nonce_text)
{
    const std::size_t placeholder = request.find(digest_placeholder);
    if (placeholder == std::string::npos)
        return std::nullopt;
    auto nonce = element_text(request, "Nonce");
    if (!nonce)
        return std::nullopt;
    if (nonce_text)
    {
        request.replace(nonce->first, nonce->second, *nonce_text);
        nonce->second = nonce_text->size();
    }
    const auto created = element_text(request, "Created");
    const auto bytes = lenient_base64(request.substr(nonce->first, nonce->second));
    if (!created || !bytes)
        return std::nullopt;
    const std::string input = *bytes + request.substr(created->first, created->second) + password;
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    if (EVP_Digest(input.data(), input.size(), digest, &length, EVP_sha1(), nullptr) != 1)
        std::abort();
    request.replace(request.find(digest_placeholder), digest_placeholder.size(), base64(digest, length));
    fix_content_length(request);
    return request;
}

// The same bytes as the nonce text, written otherwise.
std::optional<std::string> other_form(const std::string& request)
{
    const auto nonce = element_text(request, "Nonce");
    if (!nonce)
        return std::nullopt;
    const std::string text = request.substr(nonce->first, nonce->second);
    const auto bytes = lenient_base64(text);
    if (!bytes)
        return std::nullopt;
    const std::string canonical = base64(reinterpret_cast<const unsigned char*>(bytes->data()), bytes->size());
    if (canonical != text)
        return canonical;
    return canonical.substr(0, 4) + " " + canonical.substr(4, 8) + "\n " + canonical.substr(12);
}

// One plain POST: lines ended by CRLF, its whole body counted by its one
// Content-Length, not chunked, nothing expected first, with the head's fields
// as gSOAP reads their names.
struct Plain_post
{
    std::vector<std::string> lines;
    std::string body;
};

// The value of a field with the blanks before it passed over, in lower case.
std::string field_text(const std::string& value)
{
    std::string text = value.substr(std::min(value.find_first_not_of(" \t"), value.size()));
    for (char& c : text)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return text;
}

// None for requests other than plain POSTs.
std::optional<Plain_post> plain_post(const std::string& request)
{
    const std::size_t head_end = request.find("\r\n\r\n");
    if (head_end == std::string::npos || request.rfind("POST /", 0) != 0)
        return std::nullopt;
    auto lines = keldo::fuzz::gsoap_head_lines(request.substr(0, head_end));
    if (!lines)
        return std::nullopt;
    std::string head = request.substr(0, head_end);
    for (char& c : head)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    if (head.find(" http/1.1\r\n") == std::string::npos || head.find("expect") != std::string::npos ||
        !keldo::fuzz::gsoap_field_values(*lines, "Transfer-Encoding").empty())
        return std::nullopt;
    std::string body = request.substr(head_end + 4);
    const auto lengths = keldo::fuzz::gsoap_field_values(*lines, "Content-Length");
    if (lengths.size() != 1 || field_text(lengths.front()) != std::to_string(body.size()))
        return std::nullopt;
    return Plain_post{std::move(*lines), std::move(body)};
}

// Whether the request is a plain POST, not compressed, whose body begins with
// a byte that no XML document begins with. Other requests are not judged here.
bool plain_post_with_non_xml_body(const std::string& request)
{
    const auto post = plain_post(request);
    if (!post || !keldo::fuzz::gsoap_field_values(post->lines, "Content-Encoding").empty())
        return false;
    for (const char byte : post->body)
    {
        const auto c = static_cast<unsigned char>(byte);
        if (c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == 0xef || c == 0xbb || c == 0xbf)
            continue;
        return c != '<';
    }
    return false;
}

// Whether the request is a plain POST whose one Content-Encoding names a
// coding that gSOAP inflates (gzip or deflate, in any case), whatever its body.
bool plain_post_with_compressed_body(const std::string& request)
{
    const auto post = plain_post(request);
    if (!post)
        return false;
    const auto codings = keldo::fuzz::gsoap_field_values(post->lines, "Content-Encoding");
    if (codings.size() != 1)
        return false;
    const std::string coding = field_text(codings.front());
    return coding == "gzip" || coding == "deflate";
}

void serve(Host& host, const std::string& request, bool is_signed)
{
    host.signed_sent = is_signed;
    host.published = 0;
    std::istringstream in(request);
    std::ostringstream out;
    const keldo::fuzz::Cpu_budget budget;
    host.server.implementation().serve_from(in, out);
    budget.check();
    // A refusal is any 4xx: 400 for the body, or an HTTP refusal of the head
    // before the body is read (414 for a header line beyond gSOAP's bound).
    const bool refused = out.str().rfind("HTTP/1.1 4", 0) == 0;
    const bool refused_as_bad_request = out.str().rfind("HTTP/1.1 400", 0) == 0;
    if (plain_post_with_non_xml_body(request) && !refused)
        std::abort();
    // Inflated, its bytes could cost without a bound as they come: it is
    // refused whatever it would inflate to, a cheap and valid request too,
    // and when the body is what is refused, as compressed.
    if (plain_post_with_compressed_body(request) &&
        (!refused || (refused_as_bad_request &&
                      out.str().find("The request has a compressed body.") == std::string::npos &&
                      out.str().find("Error 400: HTTP 400") == std::string::npos)))
        std::abort();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    // Never destroyed: at the exit its closing report would log after the
    // logger has gone.
    static Host* const host = new Host;
    const std::string request(reinterpret_cast<const char*>(data), size);
    const auto signed_once = signed_request(request, std::nullopt);
    serve(*host, signed_once ? *signed_once : request, signed_once.has_value());
    if (!signed_once || host->published == 0)
        return 0;
    // Let through once: the same nonce again, in another form and as it was,
    // is a replay.
    if (const auto form = other_form(*signed_once))
        if (const auto replay = signed_request(request, form))
        {
            serve(*host, *replay, true);
            if (host->published != 0)
                std::abort();
        }
    serve(*host, *signed_once, true);
    if (host->published != 0)
        std::abort();
    return 0;
}
