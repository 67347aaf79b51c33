// The Vimba grabber: one camera, opened by serial number at initialize, whose
// complete frames go out as video messages on "output" from the camera
// interface's delivery thread while it captures (between start and stop).
#pragma once

#include "vimba_context.h"

#include "keldo/cmp/builtin/frame_buffer_pool.h"
#include "keldo/cmp/component.h"
#include "keldo/cmp/msg/base_type_message.h"
#include "keldo/cmp/prop/property_definition_record.h"

#include <boost/signals2/connection.hpp>

#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace keldo::xtn::vimba
{

namespace api = ext::vimba::api;

// Tags of the grabber's own property groups.
struct Vimba_configuration_file
{
};
struct Vimba_frame_queue_size
{
};

const cmp::Component_info& vimba_grabber_info();
std::string vimba_grabber_icon();

// The PixelFormatType of a camera pixel format (GenICam code); -1 for a
// code without entry.
std::int32_t vimba_pixel_format(api::Pixel_format format);

// The frame as one message, its image in a buffer of the pool when one is
// given; null when an attribute cannot be read. A width or height of 2^31 or
// more throws keldo::Bad_cast_to.
std::shared_ptr<cmp::msg::Base_type_safe>
frame_to_base_type(const std::string& stream_index, const std::string& source_id, const api::Frame_ptr& frame,
                   cmp::builtin::Frame_buffer_pool* buffers = nullptr);

// An empty path is refused (-7) without asking the camera.
api::Error load_camera_settings(api::Camera& camera, const std::string& path);

class Vimba_grabber : public cmp::Component
{
  public:
    explicit Vimba_grabber(const cmp::Property_id_to_value_map* values);
    ~Vimba_grabber() override;

    const cmp::Component_info& get_component_info() const override { return vimba_grabber_info(); }

    // On the delivery thread: sends a complete frame and queues it again.
    void on_frame(const api::Frame_ptr& frame);
    // True for success; else logs the code's text and returns false.
    bool check_error(api::Error code) const;

    // The camera while one is held (for tests: frames of the test hook).
    api::Camera_ptr camera() const;

  protected:
    bool initialize(const cmp::Component_context& context) override;
    bool start() override;
    bool stop() override;

  private:
    cmp::prop::Unsigned_property_definition_record branch_;
    cmp::prop::Text_property_definition_record stream_index_;
    cmp::prop::Text_property_definition_record serial_number_;
    cmp::prop::Text_property_definition_record configuration_file_;
    cmp::prop::Unsigned_property_definition_record frame_queue_size_;
    std::string stream_index_text_;
    std::shared_ptr<ext::vimba::Vimba_context> context_;
    api::Camera_ptr camera_;
    std::vector<api::Frame_ptr> frames_;
    std::shared_ptr<ext::vimba::Vimba_frame_observer> observer_;
    boost::signals2::scoped_connection frame_connection_;
    // Held by a frame handler for its whole run and by stop while it ends
    // capturing, so that stop waits for a handler in progress and no handler
    // touches the camera once stop has begun.
    mutable std::mutex handler_mutex_;
    bool capturing_ = false;
    // The images go into buffers that earlier frames gave back.
    std::shared_ptr<cmp::builtin::Frame_buffer_pool> buffers_ = cmp::builtin::Frame_buffer_pool::make();
};

} // namespace keldo::xtn::vimba
