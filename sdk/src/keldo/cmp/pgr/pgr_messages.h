// The messages of the Ladybug chain: a raw frame as read from a stream file,
// and one rendered image.
#pragma once

#include "keldo/cmp/message.h"
#include "keldo/ext/pgr/image.h"
#include "keldo/ext/pgr/processed_image.h"

#include <memory>
#include <string>

namespace keldo::cmp::message_type
{
const std::string& raw_pgr();
const std::string& processed_pgr();
} // namespace keldo::cmp::message_type

namespace keldo::cmp::pgr
{

// One raw frame, shared read-only by every holder of the message.
class Raw_pgr_message : public Message
{
  public:
    // A null image gives a message without image.
    explicit Raw_pgr_message(std::unique_ptr<ext::pgr::Image> image) : image_(std::move(image)) {}

    const std::string& get_type() const override { return message_type::raw_pgr(); }
    const std::shared_ptr<const ext::pgr::Image>& image() const { return image_; }

  private:
    std::shared_ptr<const ext::pgr::Image> image_;
};

// One rendered image, owned by the message.
class Processed_pgr_message : public Message
{
  public:
    explicit Processed_pgr_message(std::unique_ptr<ext::pgr::Processed_image> image)
        : image_(std::move(image))
    {
    }

    const std::string& get_type() const override { return message_type::processed_pgr(); }
    // Null when the message was made without one.
    const ext::pgr::Processed_image* image() const { return image_.get(); }

  private:
    std::unique_ptr<ext::pgr::Processed_image> image_;
};

} // namespace keldo::cmp::pgr
