// The media factories of the RTSP servers. No media is made while fewer than
// the descriptor reserve are free: a media needs descriptors of its own (its
// bus, its threads' contexts, their wake-up pipes), and a SETUP without a
// DESCRIBE makes one before the door's gate of requests sees it. Such a
// refusal is told in one throttled Warning; the client gets the library's
// answer for a media that could not be made.
#pragma once

typedef struct _GstRTSPMediaFactory GstRTSPMediaFactory;

namespace keldo::ext::gst::rtsp::server
{

// The launch line parsed as the library parses it.
GstRTSPMediaFactory* new_media_factory();

// The launch line parsed as the library parses it, but a parse error is
// logged (GStreamer's debug log alone would keep it from the operator, who
// only learns that a client got no stream) and refuses the media.
GstRTSPMediaFactory* new_logging_media_factory();

} // namespace keldo::ext::gst::rtsp::server
