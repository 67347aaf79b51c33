// Receiving the transcoding pipeline's RTP-over-SRT streams: gst-launch-1.0
// srtsrc writes the depayloaded stream to a file for the time, ffprobe reads
// it back.
#pragma once

#include "support/command_output.h"
#include "support/temporary_folder.h"

#include <filesystem>
#include <string>

namespace keldo::test
{

// Whether srt://127.0.0.1:port, through the elements (if any), wrote bytes
// into the file in the seconds.
inline bool received_srt_into(const std::filesystem::path& file, int port, const std::string& elements,
                              int seconds)
{
    namespace fs = std::filesystem;
    fs::remove(file);
    command_output_lines("timeout -s INT " + std::to_string(seconds) +
                         " gst-launch-1.0 -q -e srtsrc uri=srt://127.0.0.1:" + std::to_string(port) + " ! " +
                         elements + (elements.empty() ? "" : " ! ") + "filesink location=" + file.string() +
                         " 2>&1");
    return fs::exists(file) && fs::file_size(file) > 0;
}

// "codec|width|height" as ffprobe reads what srt://127.0.0.1:port gave in
// the seconds ("h264" or "h265" RTP); "" for nothing.
inline std::string received_rtp_over_srt(const Temporary_folder& folder, int port, const std::string& codec,
                                         int seconds = 6)
{
    const auto file = folder.path() / ("received_" + std::to_string(port) + "." + codec);
    const std::string encoding = codec == "h264" ? "H264" : "H265";
    if (!received_srt_into(file, port,
                           "'application/x-rtp,media=video,clock-rate=90000,encoding-name=" + encoding +
                               "' ! rtp" + codec + "depay ! " + codec + "parse ! 'video/x-" + codec +
                               ",stream-format=byte-stream'",
                           seconds))
        return "";
    const auto lines = command_output_lines("timeout 30 ffprobe -v error -show_entries "
                                            "stream=codec_name,width,height -of compact=p=0:nk=1 " +
                                            file.string() + " 2>/dev/null");
    return lines.empty() ? "(unreadable)" : lines.front();
}

// The same, tried up to the number of times while nothing arrives: a busy
// machine may take a while to start the stream.
inline std::string received_rtp_over_srt_within(const Temporary_folder& folder, int port,
                                                const std::string& codec, int attempts = 3, int seconds = 6)
{
    std::string found;
    for (int i = 0; i < attempts && found.empty(); ++i)
        found = received_rtp_over_srt(folder, port, codec, seconds);
    return found;
}

// Whether srt://127.0.0.1:port gives any bytes in the seconds, tried up to
// the number of times. For a stream that was switched back on: what comes
// then continues the stream where it is, and a picture can be read only from
// the next key frame, which on a loaded machine may be half a minute away.
inline bool srt_flows_within(const Temporary_folder& folder, int port, int attempts = 3, int seconds = 6)
{
    const auto file = folder.path() / ("flow_" + std::to_string(port));
    for (int i = 0; i < attempts; ++i)
        if (received_srt_into(file, port, "", seconds))
            return true;
    return false;
}

} // namespace keldo::test
