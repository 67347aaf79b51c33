#include "keldo/cmp/jpeg/jpeg_message.h"

namespace keldo::cmp::jpeg
{
namespace
{

template <typename T> std::unique_ptr<const T> copy_of(const T* value)
{
    return value ? std::make_unique<const T>(*value) : nullptr;
}

} // namespace

Jpeg_message::Jpeg_message(std::shared_ptr<const ext::jpeg::Image> image, const std::filesystem::path* path,
                           const ext::jpeg::Scale* scale, const ext::jpeg::Image_region* region)
    : image_(std::move(image)), path_(copy_of(path)), scale_(copy_of(scale)), region_(copy_of(region))
{
}

Jpeg_message::~Jpeg_message() = default;

const std::string& Jpeg_message::type_name()
{
    static const std::string name = "jpeg";
    return name;
}

Decoded_jpeg_message::Decoded_jpeg_message(std::shared_ptr<const ext::jpeg::Raw_image> image,
                                           const std::filesystem::path* path)
    : image_(std::move(image)), path_(copy_of(path))
{
}

Decoded_jpeg_message::~Decoded_jpeg_message() = default;

const std::string& Decoded_jpeg_message::type_name()
{
    static const std::string name = "decoded_jpeg";
    return name;
}

} // namespace keldo::cmp::jpeg
