/*
 * Drives one Ladybug camera through the SDK and finds the serials to choose from. The calls build
 * on each other: initialize() opens and configures the camera, start() begins the capture and
 * settles frame rate and JPEG quality, and grab() and adjust() then work on the running camera,
 * possibly from different threads. They share one SDK context and the remembered frame rate, both
 * guarded by sdk_mutex_.
 */
#include "ladybug_image_source.h"

#include "keldo/exception.h"
#include "keldo/log/logger.h"

#include <array>
#include <chrono>
#include <stdexcept>
#include <string>
#include <thread>

namespace keldo::cmp::plg::pgr::grabber
{

namespace
{

// The shutter and the gain.
constexpr std::int32_t exposure_properties[] = {LADYBUG_SHUTTER, LADYBUG_GAIN};
// The next two constants have the same number but go to different SDK parameters: this one to the
// data format of ladybugStart, the other to the property argument of the AbsProperty calls.
constexpr std::int32_t data_format_any = 14;
constexpr std::int32_t frame_rate_property = 14;

// One camera property as the SDK reports it. adjust() writes both words back as read and changes
// only the automatic flag.
struct Property_words
{
    std::uint32_t a = 0;
    std::uint32_t b = 0;
    bool automatic = false;
};

} // namespace

std::vector<std::uint32_t> detected_serial_numbers()
{
    std::vector<std::uint32_t> serials;
    try
    {
        ext::pgr::Ladybug ladybug;
        std::array<LadybugCameraInfo, 10> cameras{};
        // Passes the capacity of 10 in and receives the number of cameras; the loop checks both
        // limits, so it stays inside the array whatever number comes back.
        std::uint32_t count = cameras.size();
        if (ladybugBusEnumerateCameras(ladybug.context(), cameras.data(), &count) == LADYBUG_OK)
        {
            for (std::uint32_t i = 0; i < count && i < cameras.size(); ++i)
            {
                // Kind 4 is listed, kind 5 is skipped and kind 6 throws. The handler below takes
                // only keldo::Exception, so this std::out_of_range reaches the caller.
                if (cameras[i].deviceType < 0 || cameras[i].deviceType > 5)
                    throw std::out_of_range("invalid unordered_map<K, T> key");
                if (cameras[i].deviceType <= 4)
                    serials.push_back(cameras[i].serialHead);
            }
        }
    }
    catch (const keldo::Exception& e)
    {
        KELDO_LOG(Warning, e.message().str());
    }
    serials.push_back(0);
    return serials;
}

Ladybug_image_source::Ladybug_image_source(Ladybug_grabber_properties settings)
    : settings_(std::move(settings))
{
}

bool Ladybug_image_source::initialize()
{
    const std::lock_guard<std::mutex> lock(sdk_mutex_);
    const auto context = ladybug_.context();
    LadybugError result;
    if (settings_.serial_number != 0)
    {
        KELDO_LOG(Debug, "Initializing Ladybug camera with serial number " +
                             std::to_string(settings_.serial_number) + ".");
        result = ladybugInitializeFromSerialNumber(context, settings_.serial_number);
    }
    else
    {
        KELDO_LOG(Debug, "Initializing Ladybug camera with index 0.");
        result = ladybugInitializeFromIndex(context, 0);
    }
    if (result != LADYBUG_OK)
    {
        KELDO_LOG(Debug, "Ladybug_image_source::Initializing Ladybug camera failed.");
        return false;
    }
    // Limits how long ladybugGrabImage can block. grab() holds sdk_mutex_ during that call, so
    // without a limit a triggered camera that gets no signal would also block stop() and adjust().
    if (ladybugSetGrabTimeout(context, 1100) != LADYBUG_OK)
    {
        KELDO_LOG(Debug, "Ladybug_image_source::Could not set grab timeout.");
        return false;
    }
    if (ladybugRestoreFromMemoryChannel(context, settings_.configuration_channel) != LADYBUG_OK)
    {
        KELDO_LOG(Debug, "Ladybug_image_source::Could not restore settings from memory channel.");
        return false;
    }
    // Read after the memory channel is restored, so that the restored settings cannot replace the
    // trigger choice. Only bOnOff is changed; the other fields go back as the camera reported
    // them.
    LadybugTriggerMode mode{};
    if (ladybugGetTriggerMode(context, &mode) != LADYBUG_OK)
        return false;
    mode.bOnOff = settings_.triggered;
    if (ladybugSetTriggerMode(context, &mode, false) != LADYBUG_OK)
    {
        KELDO_LOG(Debug, "Ladybug_image_source::Could not set trigger mode.");
        return false;
    }
    return true;
}

bool Ladybug_image_source::start()
{
    const std::lock_guard<std::mutex> lock(sdk_mutex_);
    const auto context = ladybug_.context();
    if (ladybugStart(context, data_format_any) != LADYBUG_OK)
        return false;
    if (settings_.frame_rate != 0)
    {
        frame_rate_ = static_cast<float>(settings_.frame_rate);
        if (ladybugSetAbsProperty(context, frame_rate_property, *frame_rate_) != LADYBUG_OK)
            return false;
    }
    else
    {
        // With no rate requested, the camera's own is remembered, for example 15 if it runs at 15.
        // If it cannot be read the value is cleared, so a rate from an earlier start is not
        // reported.
        float rate = 0;
        if (ladybugGetAbsProperty(context, frame_rate_property, &rate) == LADYBUG_OK)
            frame_rate_ = rate;
        else
            frame_rate_.reset();
    }
    if (settings_.jpeg_compression_level == 0)
        return ladybugSetAutoJPEGQualityControlFlag(context, true) == LADYBUG_OK;
    // Automatic control is switched off before the fixed quality is set; if that fails, the
    // quality call is not made.
    return ladybugSetAutoJPEGQualityControlFlag(context, false) == LADYBUG_OK &&
           ladybugSetJPEGQuality(context, settings_.jpeg_compression_level) == LADYBUG_OK;
}

bool Ladybug_image_source::stop()
{
    const std::lock_guard<std::mutex> lock(sdk_mutex_);
    return ladybugStop(ladybug_.context()) == LADYBUG_OK;
}

// Lets the camera find shutter and gain by itself for 5 seconds, then fixes what it found. If a
// shutter word reads 100 before and 140 after the wait, 140 is written back with the automatic
// flag off. The mutex is taken anew for each step and is free during the sleep, so frames can be
// grabbed meanwhile.
void Ladybug_image_source::adjust()
{
    const auto context = ladybug_.context();
    const auto read_both = [&](std::array<Property_words, 2>& words)
    {
        const std::lock_guard<std::mutex> lock(sdk_mutex_);
        bool ok = true;
        // The SDK call stands left of &&, so the gain is read even if the shutter failed.
        for (std::size_t i = 0; i < 2; ++i)
            ok = ladybugGetProperty(context, exposure_properties[i], &words[i].a, &words[i].b,
                                    &words[i].automatic) == LADYBUG_OK &&
                 ok;
        return ok;
    };
    const auto write_both = [&](const std::array<Property_words, 2>& words, bool automatic)
    {
        const std::lock_guard<std::mutex> lock(sdk_mutex_);
        for (std::size_t i = 0; i < 2; ++i)
            ladybugSetProperty(context, exposure_properties[i], words[i].a, words[i].b, automatic);
    };

    if (settings_.one_shot_auto_white_balance)
    {
        const std::lock_guard<std::mutex> lock(sdk_mutex_);
        ladybugDoOneShotAutoWhiteBalance(context);
    }
    if (!settings_.auto_exposure_mode)
        return;
    std::array<Property_words, 2> words;
    if (!read_both(words))
        return;
    write_both(words, true);
    std::this_thread::sleep_for(std::chrono::milliseconds(5000));
    if (read_both(words))
        write_both(words, false);
}

std::optional<float> Ladybug_image_source::frame_rate() const
{
    const std::lock_guard<std::mutex> lock(sdk_mutex_);
    return frame_rate_;
}

std::unique_ptr<ext::pgr::Image> Ladybug_image_source::grab()
{
    const std::lock_guard<std::mutex> lock(sdk_mutex_);
    LadybugImage record{};
    if (ladybugGrabImage(ladybug_.context(), &record) != LADYBUG_OK)
        return nullptr;
    // The copy is made before the mutex is released, so no later SDK call of this object can
    // change the buffer while it is read.
    return ext::pgr::Image::copy_of(record);
}

} // namespace keldo::cmp::plg::pgr::grabber
