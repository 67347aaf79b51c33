// The icon that every component of the FFmpeg extension shows.
#pragma once

#include <string>

namespace keldo::xtn::ffmpeg
{

// A new copy of the SVG text (800 by 800).
std::string ffmpeg_component_icon();

} // namespace keldo::xtn::ffmpeg
