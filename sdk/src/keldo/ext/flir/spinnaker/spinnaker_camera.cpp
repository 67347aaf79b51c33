/*
 * Runs the setup steps of one camera and collects SDK errors instead of throwing them.
 * Construction initialises it and loads user set 0, later calls write trigger and chunk nodes, and
 * destruction de-initialises it. The error list only grows, so one failed step keeps has_errors
 * true from then on.
 */
#include "keldo/ext/flir/spinnaker/spinnaker_camera.h"

namespace keldo::ext::flir::spinnaker
{

namespace
{

constexpr unsigned trigger_on = 1;
constexpr unsigned source_of_user_set = 16;
constexpr std::int64_t frame_id_chunk = 2;
constexpr std::int64_t timestamp_chunk = 11;

} // namespace

Spinnaker_camera::Spinnaker_camera(api::Camera_ptr camera) : camera_(std::move(camera))
{
    // Throwing here means the destructor, which dereferences camera_, never runs for a null
    // pointer.
    if (!camera_)
        throw Invalid_pointer();
    try
    {
        camera_->init();
    }
    catch (const api::Exception& e)
    {
        errors_.emplace_back(e.what());
        return;
    }
    load_user_set(0);
}

Spinnaker_camera::~Spinnaker_camera()
{
    try
    {
        camera_->deinit();
    }
    catch (const std::exception&)
    {
    }
}

bool Spinnaker_camera::load_user_set(unsigned value)
{
    try
    {
        camera_->node("UserSetSelector").set_enumeration_value(value, true);
        camera_->node("UserSetLoad").execute(true);
    }
    catch (const std::exception& e)
    {
        errors_.emplace_back(e.what());
    }
    // True means failure, possibly of an earlier step even though this load succeeded.
    return has_errors();
}

bool Spinnaker_camera::configure_trigger(unsigned mode, unsigned source)
{
    try
    {
        // Mode 1 with source 16 writes Off, then On, and leaves TriggerSource untouched; mode 0
        // with source 3 writes Off, then source 3.
        camera_->node("TriggerMode").set_enumeration_value(0, true);
        if (mode == trigger_on)
            camera_->node("TriggerMode").set_enumeration_value(1, true);
        if (source != source_of_user_set)
            camera_->node("TriggerSource").set_enumeration_value(source, true);
    }
    catch (const std::exception& e)
    {
        errors_.emplace_back(e.what());
    }
    return has_errors();
}

bool Spinnaker_camera::enable_chunk_data()
{
    try
    {
        camera_->node("ChunkModeActive").set_boolean_value(true, true);
        // ChunkEnable applies to the selected chunk, so each selector write must precede its
        // enable.
        camera_->node("ChunkSelector").set_enumeration_value(frame_id_chunk, true);
        camera_->node("ChunkEnable").set_boolean_value(true, true);
        camera_->node("ChunkSelector").set_enumeration_value(timestamp_chunk, true);
        camera_->node("ChunkEnable").set_boolean_value(true, true);
    }
    catch (const api::Exception& e)
    {
        errors_.emplace_back(e.what());
        return false;
    }
    return true;
}

std::shared_ptr<Spinnaker_camera_safe> make_spinnaker_camera(api::Camera_ptr camera)
{
    return std::make_shared<Spinnaker_camera_safe>(std::make_shared<Spinnaker_camera>(std::move(camera)));
}

} // namespace keldo::ext::flir::spinnaker
