// Any bytes a client of the MJPEG server sends: the request scanner takes
// them in two reads, never holds more than its bound and stops for good once
// it has answered; the URI it keeps (and the input itself) decodes or fails.
#include "http_request.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

namespace hs = Keldo::Recorder::Backend::Pipeline::Components::MJpeg::httpserver;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const auto* text = reinterpret_cast<const char*>(data);
    hs::http_request request;
    hs::request_scanner scanner;
    const std::size_t cut = size == 0 ? 0 : data[0] % (size + 1);
    std::size_t used = 0;
    auto result = scanner.scan(request, text, cut, used);
    std::size_t total = used;
    if (result == hs::request_scanner::result::undecided)
    {
        result = scanner.scan(request, text + cut, size - cut, used);
        total += used;
    }
    if (total > hs::request_scanner::max_request_bytes + 1)
        std::abort();
    std::size_t held = request.method.size() + request.uri.size();
    for (const auto& h : request.headers)
        held += h.name.size() + h.value.size();
    if (held > hs::request_scanner::max_request_bytes)
        std::abort();
    std::string path;
    (void)hs::decode_uri(request.uri, path);
    (void)hs::decode_uri(std::string(text, size), path);
    return 0;
}
