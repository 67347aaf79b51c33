// The attribute store of a media type: values of three kinds under GUID keys,
// read and written with result codes as the platform's stores are.
#pragma once

#include "keldo/ext/wmf/media_type_names.h"
#include "keldo/ext/wmf/wmf_exception.h"

#include <cstdint>
#include <map>
#include <variant>

#pragma GCC visibility push(default)

namespace keldo::ext::wmf
{

namespace attributes
{
extern const Guid major_type;     // Guid
extern const Guid subtype;        // Guid
extern const Guid frame_size;     // uint64: width in the high, height in the low 32 bits
extern const Guid frame_rate;     // uint64: numerator in the high, denominator in the low 32 bits
extern const Guid default_stride; // uint32 holding a signed stride
} // namespace attributes

class Media_attributes
{
  public:
    using Value = std::variant<std::uint32_t, std::uint64_t, Guid>;

    hresult get_uint32(const Guid& key, std::uint32_t& value) const { return get(key, value); }
    hresult get_uint64(const Guid& key, std::uint64_t& value) const { return get(key, value); }
    hresult get_guid(const Guid& key, Guid& value) const { return get(key, value); }
    void set_uint32(const Guid& key, std::uint32_t value) { values_[key] = value; }
    void set_uint64(const Guid& key, std::uint64_t value) { values_[key] = value; }
    void set_guid(const Guid& key, const Guid& value) { values_[key] = value; }
    void erase(const Guid& key) { values_.erase(key); }
    bool has(const Guid& key) const { return values_.count(key) != 0; }

    friend bool operator==(const Media_attributes& a, const Media_attributes& b) { return a.values_ == b.values_; }

    // The frame size and rate as two 32-bit halves.
    static std::uint64_t pack(std::uint32_t high, std::uint32_t low)
    {
        return static_cast<std::uint64_t>(high) << 32 | low;
    }

  private:
    template <typename T> hresult get(const Guid& key, T& value) const
    {
        const auto it = values_.find(key);
        if (it == values_.end())
            return codes::attribute_not_found;
        const T* held = std::get_if<T>(&it->second);
        if (!held)
            return codes::invalid_argument;
        value = *held;
        return codes::ok;
    }

    std::map<Guid, Value> values_;
};

// A video media type of the subtype, size and rate, with the default stride
// of packed rows for an uncompressed subtype.
Media_attributes make_video_attributes(video_type subtype, std::uint32_t width, std::uint32_t height,
                                       std::uint32_t rate_numerator, std::uint32_t rate_denominator);
// The bytes per row of an uncompressed subtype at the width; 0 for others.
std::int32_t packed_stride(video_type subtype, std::uint32_t width);

} // namespace keldo::ext::wmf

#pragma GCC visibility pop
