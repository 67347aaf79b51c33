// Any session description a camera answers a DESCRIBE with, read as the RTSP
// source reads it (GStreamer's SDP parser, each medium's caps with the
// medium's and the session's attributes) and then by the readers of its
// frame rate: a rate is a positive, finite number below G_MAXINT that the
// check of a frame rate lets through, or none, whatever the "a=framerate"
// and "a=videoinfo" texts say. The text alone is read as each attribute as
// well, so that mutations reach the readers without a valid description
// around them. GStreamer is not instrumented; the readers are.
#include "keldo/ext/gst/pb/metadata_conversion.h"
#include "keldo/ext/gst/rtsp/client/sdp_frame_rate.h"

#include <gst/gst.h>
#include <gst/sdp/gstsdpmessage.h>

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <optional>
#include <string>

namespace
{

using keldo::ext::gst::rtsp::client::framerate_frame_rate;
using keldo::ext::gst::rtsp::client::videoinfo_frame_rate;

// A rate is a finite, positive number below the largest numerator of a caps
// fraction (G_MAXINT), and what the one check of a frame rate lets through.
void check_rate(const std::optional<double>& rate)
{
    if (rate && !(std::isfinite(*rate) && *rate > 0 && *rate < static_cast<double>(G_MAXINT) &&
                  keldo::ext::gst::pb::checked_frame_rate(*rate) == rate))
        std::abort();
}

void read_attributes(const GstStructure* structure)
{
    if (const gchar* text = gst_structure_get_string(structure, "a-framerate"))
        check_rate(framerate_frame_rate(text));
    // The videoinfo reader gives the number it finds; the client takes only a
    // positive one. What it gives must at least be finite.
    if (const gchar* text = gst_structure_get_string(structure, "a-videoinfo"))
        if (const auto rate = videoinfo_frame_rate(text); rate && !std::isfinite(*rate))
            std::abort();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    static const bool initialized = []
    {
        gst_init(nullptr, nullptr);
        return true;
    }();
    (void)initialized;

    const std::string text(reinterpret_cast<const char*>(data), size);
    check_rate(framerate_frame_rate(text));
    if (const auto rate = videoinfo_frame_rate(text); rate && !std::isfinite(*rate))
        std::abort();

    GstSDPMessage* message = nullptr;
    if (gst_sdp_message_new(&message) != GST_SDP_OK)
        return 0;
    if (gst_sdp_message_parse_buffer(data, static_cast<guint>(size), message) == GST_SDP_OK)
        for (guint i = 0; i < gst_sdp_message_medias_len(message); ++i)
        {
            const GstSDPMedia* media = gst_sdp_message_get_media(message, i);
            for (guint f = 0; f < gst_sdp_media_formats_len(media); ++f)
            {
                const int pt = std::atoi(gst_sdp_media_get_format(media, f));
                GstCaps* caps = gst_sdp_media_get_caps_from_media(media, pt);
                if (!caps)
                    continue;
                gst_sdp_message_attributes_to_caps(message, caps);
                gst_sdp_media_attributes_to_caps(media, caps);
                for (guint s = 0; s < gst_caps_get_size(caps); ++s)
                    read_attributes(gst_caps_get_structure(caps, s));
                gst_caps_unref(caps);
            }
        }
    gst_sdp_message_free(message);
    return 0;
}
