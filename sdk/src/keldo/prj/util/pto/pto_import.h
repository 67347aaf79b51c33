// Turns a panorama-stitcher project script into a projection set-up of one
// scene: each image becomes a camera (its lens, pose, photometric and
// image), seen through one view that projects it into the panorama's output
// projection. A script that does not parse is reported through the message
// sink as one text, and no set-up is returned.
#pragma once

#include "keldo/prj/model/setup.h"

#include <boost/filesystem/path.hpp>

#include <functional>
#include <memory>
#include <optional>
#include <string>

namespace keldo::prj::util::pto
{

using message_sink = std::function<void(const std::string&)>;

// With the script file's path, the images are read from the folder that
// holds it and embedded; without one they are named by the script's names.
std::unique_ptr<model::Setup>
import_pto(const std::string& script, const message_sink& sink,
           const std::optional<boost::filesystem::path>& script_path = std::nullopt);

// import_pto with a sink that writes the report to standard output.
std::unique_ptr<model::Setup>
read_pto_setup(const std::string& script,
               const std::optional<boost::filesystem::path>& script_path = std::nullopt);

// The per-camera adjustment to the image size (pixels) and the optional crop
// (a square in pixels): the lens's ratio, offset, shear and, with a crop,
// field of view; the camera's image plane; the photometric's mask and its
// vignetting centre; the lens's and pose's names and dynamic flags. Acts on
// the camera's own lens, pose and photometric objects.
void finish_camera(model::Camera& camera, const model::Size& image,
                   const std::optional<model::Plane>& selection);

} // namespace keldo::prj::util::pto
