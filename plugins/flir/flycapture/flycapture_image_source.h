// The image source of the FlyCapture Grabber: finds the configured camera on
// the process-wide bus, connects and configures it, starts and stops capture,
// applies the camera property groups and hands every image of the capture
// thread to its handler.
#pragma once

#include "flycapture_settings.h"

#include "keldo/ext/flir/flycapture/api/flycapture_api.h"

#include <atomic>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <shared_mutex>
#include <string>
#include <vector>

namespace keldo::cmp::plg::flir::flycapture
{

namespace api = ext::flir::flycapture::api;

class Image_source
{
  public:
    using Image_handler = std::function<void(api::Image*, std::optional<float>)>;

    virtual ~Image_source() = default;
    virtual bool start() = 0;
    virtual bool stop() = 0;
    virtual bool initialize() = 0;
    // Ends capture before the owner's stop, from a thread that holds none of
    // the owner's locks; the image handler is not running when it returns.
    virtual void end_capture() = 0;

    // Set by the owner before initialize.
    Image_handler image_handler;
};

// The bus, shared by every grabber of the process while one lives.
class Flycapture_shared
{
  public:
    static std::shared_ptr<Flycapture_shared> instance();

    std::optional<api::Camera_id> find_camera(std::uint32_t serial_number) const;
    std::vector<std::uint32_t> camera_serial_numbers() const;

  private:
    mutable std::shared_mutex mutex_;
    api::Bus_manager bus_;
};

class Flycapture_image_source final : public Image_source
{
  public:
    explicit Flycapture_image_source(Flycapture_grabber_settings settings);
    ~Flycapture_image_source() override;

    bool start() override;
    bool stop() override;
    bool initialize() override;
    void end_capture() override;

    void set_camera_property(const std::string& name, bool set, bool automatic, double value,
                             std::optional<double> second_value = std::nullopt);
    void set_auto_mode(const std::string& name, bool flag);
    void apply_camera_property_groups(const std::vector<prop::Camera_property_group>& groups);

    // The frame rate stored by start, as the capture thread reads it.
    std::optional<float> frame_rate() const;

  private:
    static void image_event(api::Image* image, const void* data);

    api::Camera camera_;
    Flycapture_grabber_settings settings_;
    std::map<std::string, std::uint32_t> property_types_;
    // The frame rate in its low 32 bits, present when bit 32 is set: one
    // atomic word, so that the capture thread reads flag and value together.
    std::atomic<std::uint64_t> frame_rate_{0};
    std::mutex capture_mutex_;
    std::optional<bool> ended_capture_;
};

} // namespace keldo::cmp::plg::flir::flycapture
