// Any text handed to the URI parser, the resource URI check, the unescaping
// of query texts or the key/value reading either parses or throws its
// validation error.
#include "keldo/exception.h"
#include "keldo/util/key_value.h"
#include "keldo/util/resource_uri.h"
#include "keldo/util/uri_parser.h"
#include "keldo/util/uri_text.h"

#include <cstddef>
#include <cstdint>
#include <string>

// Each check has its own try block, so a text that one of them refuses still reaches the ones
// after it.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const std::string text(reinterpret_cast<const char*>(data), size);
    try
    {
        keldo::util::Uri_parser parser(text);
        (void)parser.scheme();
        (void)parser.host();
        (void)parser.port();
        (void)parser.path();
        (void)parser.query();
        (void)parser.fragment();
        // Keys are unescaped before the lookup; one that cannot be unescaped throws and ends the
        // loop.
        for (const auto& [key, value] : parser.query_parameters())
            (void)keldo::util::resource_query_value(parser, keldo::util::unescape_uri_text(key));
    }
    catch (const keldo::util::Validation_exception&)
    {
    }
    try
    {
        (void)keldo::util::parse_resource_uri(text);
    }
    catch (const keldo::util::Validation_exception&)
    {
    }
    try
    {
        // Text that cannot be unescaped throws here, so the round trip below starts only from a
        // plain text that exists.
        const std::string plain = keldo::util::unescape_uri_text(text);
        // Escaping must lose nothing: a difference traps, which no catch can swallow.
        if (keldo::util::unescape_uri_text(keldo::util::escape_uri_text(plain)) != plain)
            __builtin_trap();
    }
    catch (const keldo::util::Validation_exception&)
    {
    }
    // This reading reports through keldo::Exception; a throw of an unrelated type leaves the
    // function and ends the run.
    try
    {
        (void)keldo::key_value_to_text(keldo::key_value_from_text(text));
    }
    catch (const keldo::Exception&)
    {
    }
    return 0;
}
