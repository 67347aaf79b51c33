// Test cameras: capture devices that exist only while the environment
// variable KELDO_WMF_TEST_CAMERAS describes them, so that a service started
// without it lists only real devices. The description is a list of cameras
// separated by ";", each of fields separated by "|":
//
//   <friendly name>|<symbolic link>|<mode>,<mode>,...[|<switch>,<switch>,...]
//
// where a mode reads "<subtype> <width>x<height> <numerator>/<denominator>"
// (MJPG or an uncompressed subtype such as YUY2 or NV12), and the switches
// are "stall" (no frame ever comes), "frames=<n>" (the stream ends after n
// frames) and "change=<n>" (after n frames the camera moves to its next mode
// and reports the change of media type). The cameras draw a moving pattern
// at the mode's rate; MJPG frames are JPEG pictures made by libjpeg-turbo.
#pragma once

#include "keldo/ext/wmf/media_type_names.h"

#include <cstdint>
#include <string>
#include <vector>

namespace keldo::ext::wmf::pimpl
{

struct Test_camera_mode
{
    video_type subtype = video_type::MJPG;
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    std::uint32_t numerator = 30;
    std::uint32_t denominator = 1;
};

struct Test_camera_description
{
    std::string friendly_name;
    std::string symbolic_link;
    std::vector<Test_camera_mode> modes;
    bool stall = false;
    std::uint64_t frames = 0; // 0: no end
    std::uint64_t change_after = 0;
};

// The variable's name.
const char* test_camera_variable();
// The cameras of a description; a malformed one throws std::invalid_argument.
std::vector<Test_camera_description> parse_test_cameras(const std::string& description);

} // namespace keldo::ext::wmf::pimpl
