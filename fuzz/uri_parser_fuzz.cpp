// Any text handed to the URI parser either parses or throws the validation error.
#include "keldo/exception.h"
#include "keldo/util/uri_parser.h"

#include <cstddef>
#include <cstdint>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    std::string text(reinterpret_cast<const char*>(data), size);
    try
    {
        keldo::util::Uri_parser parser(std::move(text));
        (void)parser.scheme();
        (void)parser.host();
        (void)parser.port();
        (void)parser.path();
        (void)parser.query();
        (void)parser.fragment();
    }
    catch (const keldo::util::Validation_exception&)
    {
    }
    return 0;
}
