// The Ladybug library's image file encoder on OpenCV's image codecs.
#include "keldo/ext/pgr/sim/image_encoder.h"

#include <opencv2/imgcodecs.hpp>

extern "C" __attribute__((visibility("default"))) bool
keldo_ladybug_encode_image(const char* extension, const cv::Mat& image, std::vector<unsigned char>& bytes)
{
    return cv::imencode(extension, image, bytes);
}

// Checked where it is built: the exported function is of the loader's type.
static_assert(
    std::is_same_v<decltype(keldo_ladybug_encode_image), keldo::ext::pgr::sim::Image_encode_function>);
