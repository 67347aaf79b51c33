// The pieces of the service's start-up that have a result of their own: the
// banner, the system identifier and GStreamer with the service's plugin folder.
#pragma once

#include "keldo/build_info.h"
#include "keldo/message_text.h"

#include <filesystem>
#include <string>

namespace keldo::app
{

// The organisation that the help output names; also the per-user folder's name.
Message_text organisation();

// "Keldo System V2 (Dusty Delta 22.2.11)" for version 22.2.11.
std::string make_banner(const Sdk_version& version);

// A random version-4 UUID in lower-case canonical text, new on every call.
std::string make_system_identifier();

// The folder "gst_plugins" beside the program: argv[0] made absolute against
// the working directory, its parent, then "gst_plugins".
std::filesystem::path gstreamer_plugin_folder(const std::filesystem::path& program);

// Initialises GStreamer, which takes its own options out of the arguments,
// and scans the plugin folder beside the program into the default registry.
// A missing folder changes nothing.
void initialise_gstreamer(int& argc, char**& argv);

} // namespace keldo::app
