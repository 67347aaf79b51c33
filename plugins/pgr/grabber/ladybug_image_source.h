// The camera behind the Ladybug Grabber: an abstract image source and its
// Ladybug form, which opens one camera through the SDK and grabs its frames.
#pragma once

#include "keldo/ext/pgr/image.h"
#include "keldo/ext/pgr/ladybug.h"

#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

namespace keldo::cmp::plg::pgr::grabber
{

struct Ladybug_grabber_properties
{
    bool triggered = false;
    bool auto_exposure_mode = true;
    bool one_shot_auto_white_balance = true;
    std::uint32_t frame_rate = 0;
    std::uint32_t configuration_channel = 0;
    std::uint32_t jpeg_compression_level = 80;
    std::uint32_t serial_number = 0;
    std::vector<std::uint32_t> serial_numbers;
};

// The serials of the cameras on the bus whose device kind is at most 4, in
// bus order, then 0. A kind above 5 throws std::out_of_range; a context that
// cannot be made is logged at Warning.
std::vector<std::uint32_t> detected_serial_numbers();

class Image_source
{
  public:
    virtual ~Image_source() = default;
    virtual bool start() = 0;
    virtual bool stop() = 0;
    virtual bool initialize() = 0;
    virtual void adjust() = 0;
    virtual std::optional<float> frame_rate() const = 0;
    // The next frame with its own copy of the data, or nothing.
    virtual std::unique_ptr<ext::pgr::Image> grab() = 0;
};

class Ladybug_image_source final : public Image_source
{
  public:
    // Throws keldo::ext::pgr::Cannot_create_context.
    explicit Ladybug_image_source(Ladybug_grabber_properties settings);

    bool start() override;
    bool stop() override;
    bool initialize() override;
    void adjust() override;
    std::optional<float> frame_rate() const override;
    std::unique_ptr<ext::pgr::Image> grab() override;

  private:
    // Serialises the SDK calls on the context; never held while adjust waits.
    mutable std::mutex sdk_mutex_;
    ext::pgr::Ladybug ladybug_;
    Ladybug_grabber_properties settings_;
    std::optional<float> frame_rate_;
};

} // namespace keldo::cmp::plg::pgr::grabber
