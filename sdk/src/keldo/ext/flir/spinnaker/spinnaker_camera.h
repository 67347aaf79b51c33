// One opened camera: initialised while the object lives, configured by the
// grabber's steps (user set, trigger, chunk data), each SDK error collected
// as a text instead of thrown. Shared behind a Reader_writer_safe whose
// exclusive lock callers hold for every use after construction.
#pragma once

#include "keldo/ext/flir/spinnaker/api/spinnaker_api.h"
#include "keldo/reader_writer_safe.h"

#include <memory>
#include <string>
#include <vector>

namespace keldo::ext::flir::spinnaker
{

class Spinnaker_camera
{
  public:
    // Initialises the camera and loads its "Default" user set; an init that
    // fails is collected and no user set is loaded.
    explicit Spinnaker_camera(api::Camera_ptr camera);
    // De-initialises the camera.
    ~Spinnaker_camera();
    Spinnaker_camera(const Spinnaker_camera&) = delete;
    Spinnaker_camera& operator=(const Spinnaker_camera&) = delete;

    // UserSetSelector (0 Default, 1 UserSet0, 2 UserSet1), then UserSetLoad;
    // returns has_errors.
    bool load_user_set(unsigned value);
    // TriggerMode Off; On for mode 1; TriggerSource for a source other than
    // 16; returns has_errors.
    bool configure_trigger(unsigned mode, unsigned source);
    // The frame-ID and timestamp chunks; true on success.
    bool enable_chunk_data();

    const std::vector<std::string>& errors() const { return errors_; }
    bool has_errors() const { return !errors_.empty(); }
    const api::Camera_ptr& camera() const { return camera_; }

  private:
    api::Camera_ptr camera_;
    std::vector<std::string> errors_;
};

using Spinnaker_camera_safe = Reader_writer_safe<Spinnaker_camera>;

std::shared_ptr<Spinnaker_camera_safe> make_spinnaker_camera(api::Camera_ptr camera);

} // namespace keldo::ext::flir::spinnaker
