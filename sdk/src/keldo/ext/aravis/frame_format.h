// What the messages of one camera declare (source, stream index, pixel
// format and codec, with the owner's overrides) and how a buffer of Aravis
// becomes one.
#pragma once

#include "keldo/cmp/builtin/frame_buffer_pool.h"
#include "keldo/cmp/msg/base_type_message.h"

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>

typedef struct _ArvCamera ArvCamera;
typedef struct _ArvBuffer ArvBuffer;

namespace keldo::ext::aravis
{

// GenICam pixel format name -> PixelFormatType value of VideoCodecProperties.
const std::map<std::string, std::int32_t>& genicam_pixel_format_table();

class Frame_format
{
  public:
    // Filled by the camera's owner before a run.
    std::string source_id;
    std::string stream_index;
    // -1 counts as absent.
    std::optional<std::int32_t> pixel_format_override;
    // 0 counts as absent.
    std::optional<std::int32_t> codec_override;

    // Makes the next frame look the camera's format up again.
    void reset() { initialised_ = false; }
    bool lookup_pixel_format(ArvCamera* camera);
    std::shared_ptr<cmp::msg::Base_type_safe> make_frame_message(ArvCamera* camera, ArvBuffer* buffer);
    // The frames' buffers of a run that has ended are not kept.
    void end_run() { buffers_->end_run(); }

    bool initialised() const { return initialised_; }
    std::uint32_t width() const { return width_; }
    std::uint32_t height() const { return height_; }
    std::int32_t pixel_format() const { return pixel_format_; }
    std::int32_t codec_id() const { return codec_id_; }

  private:
    bool initialised_ = false;
    std::uint32_t width_ = 0;
    std::uint32_t height_ = 0;
    std::int32_t pixel_format_ = -1;
    std::int32_t codec_id_ = 14;
    // Frames of megabytes are filled into buffers that earlier frames gave back.
    std::shared_ptr<cmp::builtin::Frame_buffer_pool> buffers_ = cmp::builtin::Frame_buffer_pool::make();
};

} // namespace keldo::ext::aravis
