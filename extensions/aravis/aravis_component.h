// The GenICam camera component: one camera, opened by its Aravis device id,
// either capturing (its frames go out unchanged on "output" while a blocking
// runnable streams) or only controlled. Stored values named after GenICam
// features are written to the camera at every initialize, and RPC calls list
// and change the features of the open camera.
#pragma once

#include "aravis_options.h"
#include "camera_calls.h"

#include "keldo/cmp/component.h"
#include "keldo/cmp/msg/rpc_manager.h"
#include "keldo/cmp/prop/property_definition_record.h"
#include "keldo/ext/aravis/aravis_camera.h"
#include "keldo/ext/aravis/aravis_device.h"
#include "keldo/log/counting_throttle.h"
#include "keldo/xtn/cap/cmp/extension_with_component_factory.h"

#include <boost/signals2/connection.hpp>

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

namespace keldo::xtn::aravis
{

const cmp::Component_info& aravis_component_info();

class Aravis_component : public cmp::Component
{
  public:
    Aravis_component(const cmp::Property_id_to_value_map* values, std::shared_ptr<Aravis_options> options);
    ~Aravis_component() override;

    const cmp::Component_info& get_component_info() const override { return aravis_component_info(); }

    void process_control_message(keldo::pb::controlmessages::v1::MessageBase& message) override;
    void rpc_get_capabilities(const cmp::msg::Rpc_request& request, cmp::msg::Rpc_response& response);
    void rpc_set(const cmp::msg::Rpc_request& request, cmp::msg::Rpc_response& response);

    // The device of the open camera; null before the camera has reported
    // Camera_created and once its run is being stopped or has ended.
    std::shared_ptr<ext::aravis::Aravis_device> device() const;

  protected:
    bool initialize(const cmp::Component_context& context) override;
    Blocking_runnables create_blocking_runnables(const cmp::Component_context& context) override;
    bool start() override { return true; }
    bool stop() override { return true; }
    bool process_message_exclusive(const std::string& input_pipe_id, const Input_message& message,
                                   const cmp::Delivery_record& record) override;

  private:
    class Camera_runner;

    // The device of the open camera with its camera's id, shared with the
    // blocking runnable, which lets it go when the camera's run is stopped
    // or has ended. Set on the run thread, read on control threads.
    class Device_slot
    {
      public:
        void set(std::shared_ptr<ext::aravis::Aravis_device> device, std::string device_id);
        void drop();
        std::pair<std::shared_ptr<ext::aravis::Aravis_device>, std::string> get() const;

      private:
        mutable std::mutex mutex_;
        std::shared_ptr<ext::aravis::Aravis_device> device_;
        std::string device_id_;
    };

    void on_frame(std::shared_ptr<cmp::msg::Base_type_safe> frame);
    void on_camera_event(ext::aravis::Aravis_camera& camera, ext::aravis::Aravis_camera::Event_type event);
    void on_stream_refused(const std::string& camera_id, const std::string& reason, bool in_use);
    // Writes the stored feature values, each refusal an Error line; false
    // when the camera's features could not be read (no value reached it).
    bool write_stored_values(const std::string& hardware_id);
    bool apply_stored_values(ext::aravis::Aravis_device& device);
    // Makes the call to the open camera on the camera calls' thread; an
    // exception tells the RPC client of a call that is still under way or
    // that did not end within the wait (it goes on).
    void call_camera(const std::string& what, Camera_calls::Call call);

    cmp::prop::Text_property_definition_record hardware_id_;
    cmp::prop::Text_property_definition_record camera_mode_;
    cmp::prop::Text_property_definition_record stream_index_;
    cmp::prop::Unsigned_property_definition_record branch_;
    cmp::prop::Int_property_definition_record pixel_format_;
    cmp::prop::Int_property_definition_record media_codec_;
    cmp::Property_id_to_value_map stored_values_;
    std::shared_ptr<ext::aravis::Aravis_camera> camera_;
    std::shared_ptr<Device_slot> device_ = std::make_shared<Device_slot>();
    boost::signals2::scoped_connection frame_connection_;
    boost::signals2::scoped_connection event_connection_;
    boost::signals2::scoped_connection refusal_connection_;
    // Refused streams, told at once and then once a minute with their count:
    // a lost camera that another controller took is refused at every reopen.
    std::mutex refusal_mutex_;
    std::string refusal_text_;
    log::Counting_throttle refusals_;
    // Set when the camera was lost, until it streams again.
    std::atomic<bool> camera_lost_{false};
    // Initialize wrote the stored values to the camera, which the next
    // opening finds as they are; every other opening writes them again.
    std::atomic<bool> values_on_camera_{false};
    // The last opening could not write them.
    std::atomic<bool> settings_missing_{false};
    Camera_calls camera_calls_;
    cmp::msg::Rpc_manager rpc_manager_;
    std::shared_ptr<Aravis_options> options_;
    std::atomic<std::int32_t> camera_mode_value_{
        static_cast<std::int32_t>(Aravis_component_mode_policy::capture)};
};

class Aravis_component_factory : public cap::cmp::Extension_component_factory
{
  public:
    explicit Aravis_component_factory(std::shared_ptr<Aravis_options> options) : options_(std::move(options))
    {
    }

    std::vector<cmp::Component_info> component_infos() override { return {aravis_component_info()}; }
    std::shared_ptr<cmp::Component> create_component(const std::string& type_id,
                                                     const cmp::Property_id_to_value_map* values) override;

  private:
    std::shared_ptr<Aravis_options> options_;
};

} // namespace keldo::xtn::aravis
