/*
 * Decides from an entry's codec metadata, and where needed from its bytes, whether it belongs to
 * an inter-coded stream and whether decoding can start at it. media_of finds the codec properties
 * for both questions. is_key_frame trusts an explicit flag first and otherwise has any_unit scan
 * for start codes with a test specific to the codec. Whatever cannot be judged counts as a key
 * frame.
 */
#include "keldo/ext/qt/media/key_frames.h"

#include "keldo/pb/container/v1/data/MediaCodecProperties.pb.h"
#include "keldo/pb/container/v1/data/VideoCodecProperties.pb.h"

#include <cstddef>
#include <cstdint>

namespace keldo::ext::qt::media
{
namespace
{
namespace pbd = keldo::pb::container::v1::data;

// Null when any level of the metadata is absent; otherwise the pointer refers into data and lives
// no longer than it.
const pbd::MediaCodecProperties* media_of(const pbd::Data& data)
{
    if (!data.has_metadata() || !data.metadata().codec().has_properties())
        return nullptr;
    const auto& properties = data.metadata().codec().properties();
    if (!properties.HasExtension(pbd::MediaCodecProperties::MediaProperties))
        return nullptr;
    return &properties.GetExtension(pbd::MediaCodecProperties::MediaProperties);
}

// Whether a unit after a start code 00 00 01 satisfies the test; found
// tells whether any start code was there.
template <typename Test> bool any_unit(const std::string& bytes, bool& found, Test test)
{
    const auto* b = reinterpret_cast<const std::uint8_t*>(bytes.data());
    const std::size_t n = bytes.size();
    // The bound guarantees one byte after the start code, so a test may read u[0] unchecked;
    // further bytes need a check against the second argument. A four-byte start code 00 00 00 01
    // is matched one position later.
    for (std::size_t i = 0; i + 3 < n; ++i)
        if (b[i] == 0 && b[i + 1] == 0 && b[i + 2] == 1)
        {
            found = true;
            if (test(b + i + 3, n - i - 3))
                return true;
            // Together with the loop's own step this moves on to the first byte after the start
            // code.
            i += 2;
        }
    return false;
}
} // namespace

bool is_inter_coded(const pbd::Data& data)
{
    const pbd::MediaCodecProperties* media = media_of(data);
    if (!media || !media->has_codecid())
        return false;
    switch (media->codecid())
    {
    case pbd::MediaCodecProperties::CODEC_ID_H264:
    case pbd::MediaCodecProperties::CODEC_ID_HEVC:
    case pbd::MediaCodecProperties::CODEC_ID_MPEG4:
    case pbd::MediaCodecProperties::CODEC_ID_MPEG2VIDEO:
        return true;
    default:
        return false;
    }
}

bool is_key_frame(const pbd::Data& data)
{
    const pbd::MediaCodecProperties* media = media_of(data);
    if (media && media->HasExtension(pbd::VideoCodecProperties::VideoProperties))
    {
        const auto& video = media->GetExtension(pbd::VideoCodecProperties::VideoProperties);
        if (video.has_iskeyframe())
            return video.iskeyframe();
    }
    if (!media || !media->has_codecid())
        return true;
    bool found = false;
    bool key = false;
    const std::string& bytes = data.buffer();
    switch (media->codecid())
    {
    case pbd::MediaCodecProperties::CODEC_ID_H264:
        // The low five bits are the NAL unit type: 0x65 gives 5, an IDR slice, while 0x41 gives 1,
        // a non-IDR slice.
        key = any_unit(bytes, found, [](const std::uint8_t* u, std::size_t) { return (u[0] & 0x1F) == 5; });
        break;
    case pbd::MediaCodecProperties::CODEC_ID_HEVC:
        key = any_unit(bytes, found,
                       [](const std::uint8_t* u, std::size_t)
                       {
                           // The type sits in the six bits below the top one: 0x26 gives 19,
                           // inside the range, and 0x02 gives 1, outside it.
                           const int type = (u[0] >> 1) & 0x3F;
                           return type >= 16 && type <= 21;
                       });
        break;
    case pbd::MediaCodecProperties::CODEC_ID_MPEG4:
        key = any_unit(bytes, found,
                       [](const std::uint8_t* u, std::size_t left)
                       { return u[0] == 0xB6 && left > 1 && (u[1] >> 6) == 0; });
        break;
    case pbd::MediaCodecProperties::CODEC_ID_MPEG2VIDEO:
        key = any_unit(bytes, found,
                       [](const std::uint8_t* u, std::size_t left)
                       { return u[0] == 0x00 && left > 2 && ((u[2] >> 3) & 0x7) == 1; });
        break;
    default:
        return true;
    }
    // Start codes without a matching unit mean a delta frame.
    return key || !found;
}

} // namespace keldo::ext::qt::media
