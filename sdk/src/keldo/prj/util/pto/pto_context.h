// The parse record of a panorama-stitcher project script: the panorama's
// size and output projection, and one record per image line.
#pragma once

#include "keldo/prj/model/elements.h"

#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace keldo::prj::util::pto
{

// One image line. Links ("v=0") make records share one lens, pose or
// photometric object.
struct pto_camera
{
    std::string name;
    double width = 1.0;
    double height = 1.0;
    std::shared_ptr<model::Intrinsic> intrinsic = std::make_shared<model::Intrinsic>();
    std::shared_ptr<model::Extrinsic> extrinsic = std::make_shared<model::Extrinsic>();
    // The crop, in pixels.
    std::optional<model::Plane> selection;
    std::shared_ptr<model::Photometric> photometric = std::make_shared<model::Photometric>();
};

struct pto_context
{
    double width = 0.0;
    double height = 0.0;
    // The panorama's output projection.
    model::Intrinsic intrinsic;
    std::vector<pto_camera> cameras;
};

} // namespace keldo::prj::util::pto
