/*
 * Takes one FlyCapture camera from lookup by serial number through configuration and capture to
 * disconnection. initialize has to connect the camera first, since start refuses an unconnected
 * one. start begins capture, then writes the camera properties and stores the resulting frame
 * rate; meanwhile the capture thread enters through image_event, which hands the image and that
 * rate to image_handler. end_capture and stop share ended_capture_ under capture_mutex_, so that a
 * stop after end_capture reports the earlier result instead of stopping the camera twice.
 */
#include "flycapture_image_source.h"

#include "keldo/log/logger.h"
#include "keldo/message_text.h"

#include <cstring>
#include <stdexcept>

namespace keldo::cmp::plg::flir::flycapture
{

namespace
{

bool ok(api::Error error)
{
    return error == api::Error::ok;
}

// Written by initialize in trigger mode when no user configuration set is chosen, with one value
// for a rolling shutter and another without.
constexpr std::uint32_t shutter_register = 0x5520;

} // namespace

// The static pointer is weak, so the bus object dies with its last user and a later call makes a
// new one. The mutex covers both check and creation, so two simultaneous first callers get the
// same object.
std::shared_ptr<Flycapture_shared> Flycapture_shared::instance()
{
    static std::mutex mutex;
    static std::weak_ptr<Flycapture_shared> current;
    const std::lock_guard<std::mutex> lock(mutex);
    if (auto shared = current.lock())
        return shared;
    auto shared = std::make_shared<Flycapture_shared>();
    current = shared;
    return shared;
}

std::optional<api::Camera_id> Flycapture_shared::find_camera(std::uint32_t serial_number) const
{
    const std::shared_lock<std::shared_mutex> lock(mutex_);
    api::Camera_id id;
    if (!ok(bus_.get_camera_from_serial_number(serial_number, id)))
        return std::nullopt;
    return id;
}

// An empty list also stands for a failed count. A camera whose serial number cannot be read is
// left out, so the list can be shorter than the count.
std::vector<std::uint32_t> Flycapture_shared::camera_serial_numbers() const
{
    const std::shared_lock<std::shared_mutex> lock(mutex_);
    std::vector<std::uint32_t> serials;
    unsigned int count = 0;
    if (!ok(bus_.get_num_of_cameras(count)))
        return serials;
    for (unsigned int index = 0; index < count; ++index)
    {
        std::uint32_t serial = 0;
        if (ok(bus_.get_camera_serial_number_from_index(index, serial)))
            serials.push_back(serial);
    }
    return serials;
}

// The keys must cover each name in camera_property_group_names, plus "whitebalance", which start
// passes itself. A group name without an entry here makes set_camera_property throw.
Flycapture_image_source::Flycapture_image_source(Flycapture_grabber_settings settings)
    : settings_(std::move(settings)),
      property_types_{{"brightness", api::brightness}, {"hue", api::hue},
                      {"framerate", api::frame_rate},  {"exposure", api::auto_exposure},
                      {"saturation", api::saturation}, {"sharpness", api::sharpness},
                      {"shutter", api::shutter},       {"gamma", api::gamma},
                      {"gain", api::gain},             {"whitebalance", api::white_balance}}
{
}

Flycapture_image_source::~Flycapture_image_source()
{
    if (camera_.is_connected())
        camera_.disconnect();
}

// Fails when the serial number is not on the bus or the connection is refused. The configuration
// steps after that do not change the result: they log a warning at most.
bool Flycapture_image_source::initialize()
{
    const auto shared = Flycapture_shared::instance();
    const auto id = shared->find_camera(settings_.specific.serial_number);
    if (!id || !ok(camera_.connect(*id)))
        return false;

    const auto user_set = settings_.specific.user_configuration_set();
    if (user_set && camera_.is_connected() && *user_set >= 1)
    {
        unsigned int channels = 0;
        // A camera that reports no memory channels keeps its present settings.
        if (ok(camera_.get_memory_channel_info(channels)) && channels > 0)
            camera_.restore_from_memory_channel(static_cast<unsigned int>(*user_set));
    }

    // The present flags are read first so that the write back changes the timestamp alone. That
    // timestamp is what flycapture_embedded_time_us takes from the first four image bytes.
    api::Embedded_image_info embedded{};
    camera_.get_embedded_image_info(embedded);
    if (embedded.timestamp.available)
        embedded.timestamp.on_off = true;
    camera_.set_embedded_image_info(embedded);

    // With a user configuration set chosen, trigger and exposure mode are left to the camera. The
    // property groups and white balance are still written later by start.
    if (!user_set)
    {
        if (camera_.is_connected())
        {
            // All fields start at zero, so without use_trigger_mode the call below switches
            // triggering off, whatever state the camera was left in.
            api::Trigger_mode trigger{};
            if (settings_.specific.use_trigger_mode)
            {
                trigger.on_off = true;
                trigger.polarity = 0;
                trigger.source = 0;
                trigger.mode = 0;
                trigger.parameter = 1;
            }
            if (!ok(camera_.set_trigger_mode(trigger)))
                KELDO_LOG(Warning, "Could not set Flycapture property trigger mode");
        }
        if (settings_.specific.use_trigger_mode)
            camera_.write_register(shutter_register,
                                   settings_.specific.use_rolling_shutter ? 0xB0000001 : 0xB0000002);
        set_auto_mode("AUTO_EXPOSURE", settings_.specific.use_auto_exposure_mode);
    }
    return true;
}

bool Flycapture_image_source::start()
{
    if (!camera_.is_connected())
        return false;
    {
        const std::lock_guard<std::mutex> lock(capture_mutex_);
        // Forgets the result of an earlier run, which stop would otherwise return for this one.
        ended_capture_.reset();
    }
    // Images that arrive before the rate is read back below carry no frame rate instead of the one
    // from the last run.
    frame_rate_.store(0);
    camera_.start_capture(&Flycapture_image_source::image_event, this);
    apply_camera_property_groups(settings_.groups);
    set_camera_property("whitebalance", settings_.specific.use_white_balance_correction,
                        settings_.specific.use_auto_white_balance, settings_.specific.white_balance_red_level,
                        settings_.specific.white_balance_blue_level);
    // Read after the groups are applied, because "framerate" is one of them. The float's bits go
    // into the low half and bit 32 marks them present: 30.0 has the bits 0x41F00000, so the stored
    // word is 0x141F00000. A rate of 0 thus still differs from no rate.
    api::Property rate{};
    rate.type = api::frame_rate;
    if (ok(camera_.get_property(rate)))
    {
        std::uint32_t bits = 0;
        std::memcpy(&bits, &rate.abs_value, sizeof bits);
        frame_rate_.store(std::uint64_t{1} << 32 | bits);
    }
    return true;
}

void Flycapture_image_source::end_capture()
{
    const std::lock_guard<std::mutex> lock(capture_mutex_);
    if (ended_capture_ || !camera_.is_connected())
        return;
    ended_capture_ = ok(camera_.stop_capture());
}

bool Flycapture_image_source::stop()
{
    if (!camera_.is_connected())
        return true;
    const std::lock_guard<std::mutex> lock(capture_mutex_);
    // Capture normally ended already, before the owner's locks were taken.
    if (ended_capture_)
        return *std::exchange(ended_capture_, std::nullopt);
    return ok(camera_.stop_capture());
}

std::optional<float> Flycapture_image_source::frame_rate() const
{
    const auto word = frame_rate_.load();
    if (!(word >> 32))
        return std::nullopt;
    const auto bits = static_cast<std::uint32_t>(word);
    float rate = 0;
    std::memcpy(&rate, &bits, sizeof rate);
    return rate;
}

// Runs on the capture thread. data is the this pointer given to start_capture, so the source must
// stay alive and image_handler unchanged while capture runs.
void Flycapture_image_source::image_event(api::Image* image, const void* data)
{
    const auto* source = static_cast<const Flycapture_image_source*>(data);
    source->image_handler(image, source->frame_rate());
}

void Flycapture_image_source::set_camera_property(const std::string& name, bool set, bool automatic,
                                                  double value, std::optional<double> second_value)
{
    const auto type = property_types_.find(name);
    if (type == property_types_.end())
        throw std::out_of_range("invalid map<K, T> key");
    api::Property property{};
    property.type = type->second;
    // Starts from the camera's own values, so a value rejected by the range checks below leaves
    // the present one in place.
    camera_.get_property(property);
    if (!property.present)
    {
        if (set)
            KELDO_LOG(Warning,
                      format("Could not set requested Flycapture camera property %s. Property not present "
                             "for this camera.",
                             name)
                          .str());
        return;
    }
    property.on_off = set;
    property.auto_manual_mode = automatic;
    property.abs_control = true;
    property.one_push = false;

    api::Property_info info{};
    info.type = type->second;
    camera_.get_property_info(info);
    if (info.abs_val_supported)
    {
        const auto absolute = static_cast<float>(value);
        if (info.abs_min <= absolute && absolute <= info.abs_max)
            property.abs_value = absolute;
    }
    else
    {
        property.abs_control = false;
        // The fraction is cut off before the range check, so 12.9 becomes 12. A negative value
        // wraps around: -1 becomes 4294967295 and is refused by any smaller maximum. The second
        // value is compared before it is cut.
        const auto n = static_cast<std::uint32_t>(static_cast<std::uint64_t>(static_cast<std::int64_t>(value)));
        if (info.min <= n && n <= info.max)
            property.value_a = n;
        if (second_value && info.min <= *second_value && *second_value <= info.max)
            property.value_b = static_cast<std::uint32_t>(static_cast<std::int64_t>(*second_value));
    }
    if (!ok(camera_.set_property(property)))
        KELDO_LOG(Warning, format("Could not set Flycapture camera property %s", name).str());
}

// Builds the property from zeros instead of reading it from the camera first. "AUTO_EXPOSURE" is
// the one name with a type of its own; others are sent as the unspecified type.
void Flycapture_image_source::set_auto_mode(const std::string& name, bool flag)
{
    if (!camera_.is_connected())
        return;
    api::Property property{};
    property.type = name == "AUTO_EXPOSURE" ? api::auto_exposure : api::unspecified_property_type;
    property.present = false;
    property.abs_control = true;
    property.one_push = false;
    property.on_off = true;
    property.auto_manual_mode = flag;
    if (!ok(camera_.set_property(property)))
        KELDO_LOG(Warning, format("Could not set Flycapture property %s", name).str());
}

void Flycapture_image_source::apply_camera_property_groups(const std::vector<prop::Camera_property_group>& groups)
{
    for (const auto& group : groups)
        set_camera_property(group.name, group.use_flag, group.auto_flag, group.level);
}

} // namespace keldo::cmp::plg::flir::flycapture
