// Image files are encoded by a library of their own beside this one:
// OpenCV's image codecs map GDAL, OpenEXR, Poppler and many more into every
// process that loads them, and a process that only plays or renders Ladybug
// streams never needs them. The library is opened for the first image saved
// and stays loaded.
#pragma once

#include <opencv2/core.hpp>

#include <string>
#include <vector>

namespace keldo::ext::pgr::sim
{

// Encodes as cv::imencode does (the format from the extension, ".jpg" and so
// on); false or a cv::Exception when it cannot.
using Image_encode_function = bool(const char* extension, const cv::Mat& image,
                                   std::vector<unsigned char>& bytes);

// The name under which the encoder library exports it.
constexpr const char* image_encode_function_name = "keldo_ladybug_encode_image";
// The encoder library's file, in the folder of this library.
constexpr const char* image_encoder_library_name = "libkeldo_ladybug_image_files.so";

// The encoder, opened on the first call; null with the reason in `error`
// when the library cannot be opened or lacks the function.
Image_encode_function* image_encoder(std::string& error);

} // namespace keldo::ext::pgr::sim
