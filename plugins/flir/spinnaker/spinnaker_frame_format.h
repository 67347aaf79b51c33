// What every message of one Spinnaker grabber carries besides the image, and
// the message of one image.
#pragma once

#include "keldo/ext/flir/spinnaker/api/spinnaker_api.h"
#include "keldo/pb/container/v1/BaseType.pb.h"

#include <cstdint>
#include <memory>
#include <string>

namespace keldo::cmp::plg::flir::spinnaker
{

namespace api = ext::flir::spinnaker::api;

// PixelFormatType of an SDK pixel format value; -1 for a value without entry.
std::int32_t spinnaker_pixel_format(api::Pixel_format format);

struct Spinnaker_frame_format
{
    std::string source_id;
    std::string stream_index;

    // The image as one video message; null when the image is not valid. A
    // width or height outside the signed 32-bit range (a negative one among
    // them) throws keldo::Bad_cast_to.
    std::shared_ptr<keldo::pb::container::v1::BaseType> make_frame_message(const api::Image& image) const;
};

} // namespace keldo::cmp::plg::flir::spinnaker
