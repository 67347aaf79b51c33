// The pieces of the service's start-up that have a result of their own: the
// banner and the system identifier; GStreamer's start is shared with the GUI.
#pragma once

#include "keldo/build_info.h"
#include "keldo/ext/gst/util/gstreamer_start.h"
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

} // namespace keldo::app
