// The frame size and restart interval of a JPEG stream as a small reader of
// its markers (Debian's python3) finds them.
#pragma once

#include "support/command_output.h"
#include "support/data/recording_files.h"
#include "support/temporary_folder.h"

#include <sstream>
#include <stdexcept>
#include <string>

namespace keldo::test
{

struct Jpeg_markers
{
    unsigned width = 0;
    unsigned height = 0;
    unsigned components = 0;
    // 0 without a DRI marker.
    unsigned restart_interval = 0;
};

// The JPEG with its baseline (or, failing one, progressive) frame header
// saying width x height (the picture itself unchanged): a header that
// declares another picture.
inline std::string with_declared_size(std::string jpeg, unsigned width, unsigned height)
{
    auto frame = jpeg.find("\xff\xc0");
    if (frame == std::string::npos)
        frame = jpeg.find("\xff\xc2");
    if (frame == std::string::npos || frame + 9 > jpeg.size())
        throw std::runtime_error("no baseline frame header");
    jpeg[frame + 5] = static_cast<char>(height >> 8);
    jpeg[frame + 6] = static_cast<char>(height & 0xff);
    jpeg[frame + 7] = static_cast<char>(width >> 8);
    jpeg[frame + 8] = static_cast<char>(width & 0xff);
    return jpeg;
}

inline Jpeg_markers read_jpeg_markers(const std::string& jpeg)
{
    Temporary_folder folder;
    const auto file = folder.path() / "picture.jpg";
    write_file(file, jpeg);
    const auto lines = command_output_lines(
        "/usr/bin/python3 -c \"import sys\n"
        "d=open(sys.argv[1],'rb').read()\n"
        "assert d[:2]==b'\\xff\\xd8'\n"
        "i=2;w=h=c=r=0\n"
        "while i+4<=len(d):\n"
        "  assert d[i]==0xff\n"
        "  m=d[i+1];n=(d[i+2]<<8)|d[i+3]\n"
        "  if m in (0xc0,0xc1,0xc2): h=(d[i+5]<<8)|d[i+6];w=(d[i+7]<<8)|d[i+8];c=d[i+9]\n"
        "  if m==0xdd: r=(d[i+4]<<8)|d[i+5]\n"
        "  if m==0xda: break\n"
        "  i+=2+n\n"
        "print(w,h,c,r)\" '" +
        file.string() + "'");
    if (lines.empty())
        throw std::runtime_error("no JPEG markers read");
    Jpeg_markers markers;
    std::istringstream(lines.front()) >> markers.width >> markers.height >> markers.components >>
        markers.restart_interval;
    return markers;
}

} // namespace keldo::test
