#include "keldo/ext/gst/rtsp/client/sdp_frame_rate.h"

#include "keldo/ext/gst/pb/metadata_conversion.h"
#include "keldo/util/checked_double.h"

#include <charconv>
#include <cstdint>
#include <system_error>
#include <vector>

namespace keldo::ext::gst::rtsp::client
{

std::optional<double> framerate_frame_rate(const std::string& text)
{
    const auto rate = util::decimal_number(text);
    return rate ? pb::checked_frame_rate(*rate) : std::nullopt;
}

std::optional<double> videoinfo_frame_rate(const std::string& text)
{
    std::vector<std::string> pieces;
    std::string piece;
    bool in_piece = false;
    for (char c : text)
    {
        if (c == '*')
        {
            if (in_piece)
                pieces.push_back(piece);
            piece.clear();
            in_piece = false;
        }
        else
        {
            piece += c;
            in_piece = true;
        }
    }
    if (in_piece)
        pieces.push_back(piece);
    if (pieces.size() < 3)
        return std::nullopt;
    const std::string& third = pieces[2];
    std::int32_t value = 0;
    const char* end = third.data() + third.size();
    const auto [last, error] = std::from_chars(third.data(), end, value, 10);
    if (error != std::errc() || last != end || third.empty())
        return std::nullopt;
    return static_cast<double>(value);
}

} // namespace keldo::ext::gst::rtsp::client
