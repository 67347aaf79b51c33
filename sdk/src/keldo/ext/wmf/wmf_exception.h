// The layer's failure: a failing result code with the text for it.
#pragma once

#include "keldo/exception.h"

#include <cstdint>
#include <string>

#pragma GCC visibility push(default)

namespace keldo::ext::wmf
{

// Result codes in the platform's form: negative values are failures.
using hresult = std::int32_t;

namespace codes
{
constexpr hresult ok = 0;
constexpr hresult fail = static_cast<hresult>(0x80004005u);
constexpr hresult invalid_argument = static_cast<hresult>(0x80070057u);
constexpr hresult out_of_memory = static_cast<hresult>(0x8007000Eu);
constexpr hresult file_not_found = static_cast<hresult>(0x80070002u);
constexpr hresult invalid_stream_number = static_cast<hresult>(0xC00D36B3u);
constexpr hresult invalid_media_type = static_cast<hresult>(0xC00D36B4u);
constexpr hresult no_more_types = static_cast<hresult>(0xC00D36B9u);
constexpr hresult unsupported_byte_stream_type = static_cast<hresult>(0xC00D36C4u);
constexpr hresult attribute_not_found = static_cast<hresult>(0xC00D36E6u);
constexpr hresult shut_down = static_cast<hresult>(0xC00D3E85u);
constexpr hresult device_invalidated = static_cast<hresult>(0xC00DABE4u);
constexpr hresult hardware_failure = static_cast<hresult>(0xC00D3E8Au);
} // namespace codes

// The layer's text of the code: its own codes carry texts, other codes read
// "Unknown error 0x<hex>" (interface codes of facility 4 above 0x200 read
// "IDispatch error #<n>").
std::string result_code_text(hresult code);

class Windows_media_foundation_exception : public keldo::Exception
{
  public:
    explicit Windows_media_foundation_exception(hresult code);
    hresult code() const { return code_; }

  private:
    hresult code_;
};

// Throws for a failing code.
inline void check(hresult code)
{
    if (code < 0)
        throw Windows_media_foundation_exception(code);
}

} // namespace keldo::ext::wmf

#pragma GCC visibility pop
