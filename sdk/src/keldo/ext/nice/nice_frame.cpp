#include "keldo/ext/nice/nice_frame.h"

#include <algorithm>
#include <cstring>

namespace keldo::ext::nice
{

std::string make_frame(const void* payload, std::size_t size)
{
    std::string frame;
    frame.reserve(frame_header_size + size);
    frame.append(frame_marker, frame_marker_size);
    const auto length = static_cast<std::uint32_t>(size);
    for (int shift = 0; shift < 32; shift += 8)
        frame.push_back(static_cast<char>((length >> shift) & 0xffu));
    frame.append(static_cast<const char*>(payload), size);
    return frame;
}

void Frame_reassembler::reset()
{
    header_.clear();
    payload_.clear();
    expected_ = 0;
}

void Frame_reassembler::feed(const char* bytes, std::size_t size, const Payload_handler& handler)
{
    std::size_t at = 0;
    while (at < size)
    {
        if (expected_ != 0)
        {
            const std::size_t take = std::min<std::size_t>(size - at, expected_ - payload_.size());
            payload_.append(bytes + at, take);
            at += take;
            if (payload_.size() == expected_)
            {
                handler(payload_.data(), payload_.size());
                payload_.clear();
                expected_ = 0;
            }
            continue;
        }

        // Looking for a header: at most the 18 bytes that may begin one are
        // held, and a chunk is appended only as far as a header needs.
        const std::size_t take = std::min(size - at, frame_header_size - header_.size());
        header_.append(bytes + at, take);
        at += take;
        for (;;)
        {
            const auto found = header_.find(frame_marker[0]);
            if (found == std::string::npos)
            {
                header_.clear();
                break;
            }
            header_.erase(0, found);
            const std::size_t compared = std::min(header_.size(), frame_marker_size);
            if (std::memcmp(header_.data(), frame_marker, compared) != 0)
            {
                header_.erase(0, 1);
                continue;
            }
            if (header_.size() < frame_header_size)
                break;
            std::uint32_t length = 0;
            for (int i = 3; i >= 0; --i)
                length = (length << 8) | static_cast<unsigned char>(header_[frame_marker_size + i]);
            if (length > max_frame_payload)
            {
                header_.erase(0, 1);
                continue;
            }
            header_.clear();
            expected_ = length;
            break;
        }
    }
}

} // namespace keldo::ext::nice
