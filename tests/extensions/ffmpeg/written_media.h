// What ffprobe reads in a written media file: its streams with their frame
// counts, and per stream the first packet's time stamps and the key frames.
#pragma once

#include "support/data/ffmpeg_media.h"

#include <cctype>
#include <filesystem>
#include <map>
#include <sstream>
#include <string>

namespace keldo::test::ffmpeg
{

inline std::string probe(const std::filesystem::path& path, const std::string& arguments)
{
    return command_bytes("ffprobe -v error " + arguments + " '" + path.string() + "'");
}

// "codec_type,nb_read_frames" of every stream, one a line.
inline std::string stream_summary(const std::filesystem::path& path)
{
    return probe(path, "-count_frames -show_entries stream=codec_type,nb_read_frames -of csv=p=0");
}

// Per stream: the first packet's pts and dts, and the number of key frames and packets.
struct Packets_of_stream
{
    std::string first_pts, first_dts;
    int keys = 0;
    int packets = 0;
};

inline std::map<int, Packets_of_stream> packet_summary(const std::filesystem::path& path)
{
    std::map<int, Packets_of_stream> streams;
    std::istringstream lines(probe(path, "-show_entries packet=stream_index,pts,dts,flags -of csv=p=0"));
    for (std::string line; std::getline(lines, line);)
    {
        std::istringstream fields(line);
        std::string index, pts, dts, flags;
        std::getline(fields, index, ',');
        std::getline(fields, pts, ',');
        std::getline(fields, dts, ',');
        std::getline(fields, flags, ',');
        if (index.empty() || !std::isdigit(static_cast<unsigned char>(index[0])))
            continue;
        auto& stream = streams[std::stoi(index)];
        if (stream.packets++ == 0)
        {
            stream.first_pts = pts;
            stream.first_dts = dts;
        }
        if (flags.find('K') != std::string::npos)
            ++stream.keys;
    }
    return streams;
}

} // namespace keldo::test::ffmpeg
