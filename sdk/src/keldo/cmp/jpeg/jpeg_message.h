// The messages that carry JPEG data between the JPEG components outside a
// container: an encoded image ("jpeg") and a decoded one ("decoded_jpeg"),
// each with the path of the file it belongs to. Made once, then only read;
// the image is shared by every holder.
#pragma once

#include "keldo/cmp/message.h"
#include "keldo/ext/jpeg/image.h"

#include <filesystem>
#include <memory>
#include <string>

#pragma GCC visibility push(default)

namespace keldo::cmp::jpeg
{

class Jpeg_message : public Message
{
  public:
    // Path, scale and region are copied; null: absent.
    Jpeg_message(std::shared_ptr<const ext::jpeg::Image> image, const std::filesystem::path* path,
                 const ext::jpeg::Scale* scale, const ext::jpeg::Image_region* region);
    ~Jpeg_message() override;

    static const std::string& type_name();
    const std::string& get_type() const override { return type_name(); }

    const std::shared_ptr<const ext::jpeg::Image>& image() const { return image_; }
    // Null when absent.
    const std::filesystem::path* path() const { return path_.get(); }
    const ext::jpeg::Scale* scale() const { return scale_.get(); }
    const ext::jpeg::Image_region* region() const { return region_.get(); }

  private:
    std::shared_ptr<const ext::jpeg::Image> image_;
    std::unique_ptr<const std::filesystem::path> path_;
    std::unique_ptr<const ext::jpeg::Scale> scale_;
    std::unique_ptr<const ext::jpeg::Image_region> region_;
};

class Decoded_jpeg_message : public Message
{
  public:
    Decoded_jpeg_message(std::shared_ptr<const ext::jpeg::Raw_image> image,
                         const std::filesystem::path* path);
    ~Decoded_jpeg_message() override;

    static const std::string& type_name();
    const std::string& get_type() const override { return type_name(); }

    const std::shared_ptr<const ext::jpeg::Raw_image>& image() const { return image_; }
    const std::filesystem::path* path() const { return path_.get(); }

  private:
    std::shared_ptr<const ext::jpeg::Raw_image> image_;
    std::unique_ptr<const std::filesystem::path> path_;
};

} // namespace keldo::cmp::jpeg

#pragma GCC visibility pop
