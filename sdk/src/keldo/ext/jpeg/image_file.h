// JPEG files read and written whole.
#pragma once

#include "keldo/ext/jpeg/image.h"
#include "keldo/ext/jpeg/jpeg_error.h"

#include <filesystem>

#pragma GCC visibility push(default)

namespace keldo::ext::jpeg
{

// The whole file as an image without header. Jpeg_file_error "Unable to
// open file: <path>" or "Unable to close file: <path>"; a file of 2^32 bytes
// or more throws keldo::Bad_cast_to. A read that ends early keeps what it read.
Image read_image_file(const std::filesystem::path& path);

// The image's bytes as the whole file, replacing an existing one so that a
// failed write leaves it as it was: a replaced file keeps its mode, a new one
// gets 0666 less the umask. Jpeg_file_error "Unable to open file: <path>",
// "Unable to write file: <path>" or "Unable to close file: <path>".
void write_image_file(const Image& image, const std::filesystem::path& path);

} // namespace keldo::ext::jpeg

#pragma GCC visibility pop
