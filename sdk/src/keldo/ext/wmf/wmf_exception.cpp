/*
 * Turns result codes into readable texts and builds the layer's exception from them. The exception
 * keeps the number beside the message, so a handler can still tell failures apart by code.
 */
#include "keldo/ext/wmf/wmf_exception.h"

#include <cstdio>

namespace keldo::ext::wmf
{

std::string result_code_text(hresult code)
{
    switch (code)
    {
    case codes::ok: return "The operation completed successfully.";
    case codes::fail: return "Unspecified error";
    case codes::invalid_argument: return "The parameter is incorrect.";
    case codes::out_of_memory: return "Not enough memory resources are available to complete this operation.";
    case codes::file_not_found: return "The system cannot find the file specified.";
    case codes::invalid_stream_number: return "The stream number provided was invalid.";
    case codes::invalid_media_type:
        return "The data specified for the media type is invalid, inconsistent, or not supported by this object.";
    case codes::no_more_types: return "There are no more media types.";
    case codes::unsupported_byte_stream_type: return "The byte stream type of the given URL is unsupported.";
    case codes::attribute_not_found: return "The requested attribute was not found.";
    case codes::shut_down: return "The object has been shut down.";
    case codes::device_invalidated: return "The video recording device is no longer present.";
    case codes::hardware_failure: return "The capture device reported a failure.";
    default: break;
    }
    // The unsigned form lets the shift below bring in zeros, and prints a negative code as plain
    // hexadecimal.
    const auto value = static_cast<std::uint32_t>(code);
    char text[64];
    // Bits 16 to 28 hold the facility and the low 16 bits the number. 0x80040201 has facility 4
    // and number 0x201, so it reads "IDispatch error #1"; 0x80040200 isn't above the limit and
    // reads "Unknown error 0x80040200".
    if (((value >> 16) & 0x1FFF) == 4 && (value & 0xFFFF) > 0x200)
        std::snprintf(text, sizeof text, "IDispatch error #%d", static_cast<int>((value & 0xFFFF) - 0x200));
    else
        std::snprintf(text, sizeof text, "Unknown error 0x%0lX", static_cast<unsigned long>(value));
    return text;
}

Windows_media_foundation_exception::Windows_media_foundation_exception(hresult code)
    : keldo::Exception("keldo::ext::wmf", Message_text(result_code_text(code), false)), code_(code)
{
}

} // namespace keldo::ext::wmf
