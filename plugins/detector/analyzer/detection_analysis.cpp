/*
 * Measures detections in a message and can draw the results into its picture. configure reads an
 * optional set-up file and derives from it a projection and a measurement size, which
 * apply_projection passes to the tracks. process then feeds each message's detections to those
 * tracks, appends a length sensor when something was measured and, if asked, draws into the frame
 * buffer in place. The tracks carry state from message to message, so the order of the process
 * calls matters.
 */
#include "detection_analysis.h"

#include "keldo/cmp/detection/detection.h"
#include "keldo/cmp/detection/drawing/detection_drawing.h"
#include "keldo/pb/container/v1/BaseType.pb.h"
#include "keldo/pb/container/v1/data/MediaCodecProperties.pb.h"
#include "keldo/pb/container/v1/data/VideoCodecProperties.pb.h"
#include "keldo/prj/setup_reader.h"

#include <opencv2/core.hpp>

#include <boost/filesystem/path.hpp>

#include <cmath>
#include <filesystem>
#include <limits>
#include <system_error>

namespace keldo::cmp::plg::detector::analyzer
{
namespace
{

namespace pbc = keldo::pb::container::v1;
namespace pbd = pbc::data;
namespace det = keldo::cmp::detection;

// Protobuf returns default instances for submessages and extensions that are not set, so this
// works on an item without codec data. The reference points into the item and is good only while
// that item is unchanged.
const pbd::MediaCodecProperties& media_of(const pbd::Data& item)
{
    return item.metadata().codec().properties().GetExtension(pbd::MediaCodecProperties::MediaProperties);
}

const pbd::VideoCodecProperties& video_of(const pbd::Data& item)
{
    return media_of(item).GetExtension(pbd::VideoCodecProperties::VideoProperties);
}

// The reader hands out a default set-up for a path it cannot open or an
// extension it does not know; such a file is refused here instead, so that a
// mistyped path does not measure through a default projection.
bool readable_setup_file(const std::string& file)
{
    // With an error code, a missing or inaccessible path yields false instead of an exception.
    std::error_code error;
    const std::filesystem::path path(file);
    if (!std::filesystem::is_regular_file(path, error))
        return false;
    // The comparison is case-sensitive: "a.json" passes, "a.JSON" does not.
    const auto extension = path.extension().string();
    return extension == ".json" || extension == ".kbs";
}

// A scene size as an unsigned pixel count: truncated, and held inside the
// 32-bit range so that the conversion stays defined (not a number: 0).
std::uint32_t scene_pixels(double value)
{
    // Written as a negation so that not-a-number, which fails every comparison, ends here together
    // with zero and negative values. Past both tests 1919.9 gives 1919, while 5e9 is held at
    // 4294967295.
    if (!(value > 0.0))
        return 0;
    if (value >= static_cast<double>(std::numeric_limits<std::uint32_t>::max()))
        return std::numeric_limits<std::uint32_t>::max();
    return static_cast<std::uint32_t>(value);
}

} // namespace

// Looks at the first item only, the same one process draws into.
bool is_raw_rgb_frame(const pbc::BaseType& message)
{
    if (message.data_size() == 0)
        return false;
    const auto& item = message.data(0);
    const auto& codec = item.metadata().codec();
    if (codec.mediacodec() != pbd::Codec::VIDEO || !codec.has_properties())
        return false;
    const auto& media = media_of(item);
    if (media.codecid() != pbd::MediaCodecProperties::CODEC_ID_RAWVIDEO)
        return false;
    const auto format = video_of(item).pixelformat();
    return format == pbd::VideoCodecProperties::PIX_FMT_RGB24 ||
           format == pbd::VideoCodecProperties::PIX_FMT_BGR24;
}

Detection_analysis::Detection_analysis()
{
    // Gives the tracks the default 3000 x 3000 size, so process can be called before any
    // configure.
    apply_projection();
}

Setup_outcome Detection_analysis::configure(const Analyzer_settings& settings)
{
    // Read into a local first: the reader may throw, and up to that point no member has been
    // touched.
    std::unique_ptr<prj::model::Setup> setup;
    const bool readable = settings.file.empty() || readable_setup_file(settings.file);
    if (!settings.file.empty() && readable)
        setup = prj::Setup_reader::read(boost::filesystem::path(settings.file));

    settings_ = settings;
    tracks_.set_settings(settings.measurement);
    setup_ = std::move(setup);
    // Reset before the loop so that nothing of an earlier set-up survives when the new one has no
    // size or no view.
    measurement_width_ = measurement_height_ = 3000;
    projection_ = prj::math::View_projection<double>();
    if (setup_)
        for (const auto& scene : setup_->scenes)
        {
            // Later scenes overwrite earlier ones, size and view independently: if the first scene
            // has both and the second only a view, the first one's size is used with the second
            // one's projection.
            if (scene.size)
            {
                measurement_width_ = scene_pixels(scene.size->width);
                measurement_height_ = scene_pixels(scene.size->height);
            }
            for (const auto& view : scene.views)
                if (view)
                    projection_ = prj::math::View_projection<double>(*view);
        }
    apply_projection();
    return readable ? Setup_outcome::loaded : Setup_outcome::cannot_load;
}

// Has to run again after each change of the file setting or the measurement size, because the
// tracks receive the size by value. Without a file they get an empty function and so no
// projection.
void Detection_analysis::apply_projection()
{
    if (settings_.file.empty())
    {
        tracks_.set_projection({}, measurement_width_, measurement_height_);
        return;
    }
    tracks_.set_projection(
        [this](const std::array<double, 3>& p)
        {
            const auto mapped = projection_.map({p[0], p[1], p[2]});
            return std::array<double, 3>{mapped.x, mapped.y, mapped.z};
        },
        measurement_width_, measurement_height_);
}

Processing_outcome Detection_analysis::process(pbc::BaseType& message)
{
    // Cleared before the early return, so last_measurements does not report an older message's
    // results.
    measurements_.clear();
    if (message.data_size() == 0)
        return Processing_outcome::forward;
    const auto& video = video_of(message.data(0));
    // Copied out now, since the message is changed further down. A first item without video
    // properties yields the protobuf defaults.
    const std::uint32_t width = video.width();
    const std::uint32_t height = video.height();

    measurements_ = tracks_.update(det::detections_from_message(message), width, height);
    if (measurements_.empty())
        return Processing_outcome::forward;
    // Comes before the drawing checks, so a message that ends as not_rgb or short_frame still
    // carries its sensor.
    det::add_length_sensor(message, measurements_);
    if (!settings_.draw_detections)
        return Processing_outcome::forward;
    if (!is_raw_rgb_frame(message))
        return Processing_outcome::not_rgb;

    // The drawing writes into the message's own bytes: they must hold the
    // whole picture, whose rows and columns OpenCV counts in int.
    constexpr auto int_max = static_cast<std::uint32_t>(std::numeric_limits<int>::max());
    std::string& frame = *message.mutable_data(0)->mutable_buffer();
    // Widened to 64 bits before multiplying; 1920 x 1080 needs 6220800 bytes. Sides above the int
    // range could wrap even this product, but the tests on them come first in the condition below.
    const auto needed = std::uint64_t(width) * height * 3;
    if (width > int_max || height > int_max || frame.size() < needed)
        return Processing_outcome::short_frame;
    if (width == 0 || height == 0)
        return Processing_outcome::forward;
    // Wraps the buffer without copying, with rows packed at width x 3 bytes, so the drawing lands
    // directly in the message. The string must not be resized while the image is in use.
    cv::Mat image(int(height), int(width), CV_8UC3, frame.data());
    det::drawing::draw_measurements(image, measurements_, det::drawing::line_thickness(width));
    return Processing_outcome::forward;
}

} // namespace keldo::cmp::plg::detector::analyzer
