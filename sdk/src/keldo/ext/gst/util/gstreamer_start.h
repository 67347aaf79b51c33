// GStreamer's start as the programs make it: the library initialised with
// the program's arguments and the private plugin folder beside the program
// scanned into the default registry.
#pragma once

#include <filesystem>

namespace keldo::app
{

// The folder "gst_plugins" beside the program: argv[0] made absolute against
// the working directory, its parent, then "gst_plugins".
std::filesystem::path gstreamer_plugin_folder(const std::filesystem::path& program);

// Initialises GStreamer, which takes its own options out of the arguments,
// and scans the plugin folder beside the program into the default registry.
// A missing folder changes nothing.
void initialise_gstreamer(int& argc, char**& argv);

} // namespace keldo::app
