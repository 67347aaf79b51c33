// Length measurement of tracked detections: one first-in-first-out queue of
// detections per tracking id, the direction in which a track moves, the
// measuring segment along the bottom edge of a box with directional
// compensation, its optional mapping into the image of a projection view, and
// the "Detection Length" sensor that carries the results.
#pragma once

#include "keldo/cmp/detection/detection.h"

#include <array>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <string>
#include <vector>

namespace keldo::pb::container::v1
{
class BaseType;
}

namespace keldo::cmp::detection
{

// The sensor's Name.
extern const char* const detection_length_name;

struct Length_measurement
{
    std::string tracking_id;
    // The length in millimetres with two decimals; empty when nothing was
    // measured.
    std::string length_text;
    double length_mm = 0.0;
    // The measuring segment's end points in frame pixels.
    std::int32_t x1 = 0;
    std::int32_t y1 = 0;
    std::int32_t x2 = 0;
    std::int32_t y2 = 0;
};

struct Measurement_settings
{
    double pixel_size = 1.0;
    std::uint32_t queue_size = 6;
    bool compensation = true;
    // Degrees; compensation applies to angles strictly below it.
    std::uint32_t max_angle = 78;
};

// Maps a point (x, y, z) in normalised frame coordinates (x and y in -1 to 1,
// y upwards) into the normalised coordinates of a view's image; a coordinate
// that is not a number means the point has no image in the view.
using Point_mapper = std::function<std::array<double, 3>(const std::array<double, 3>&)>;

class Detection_tracks
{
  public:
    explicit Detection_tracks(const Measurement_settings& settings = {});

    const Measurement_settings& settings() const { return settings_; }
    void set_settings(const Measurement_settings& settings) { settings_ = settings; }

    // Projection mode: the segment is mapped through `mapper` and measured in
    // pixels of an image of width x height. An empty mapper measures in frame
    // pixels again.
    void set_projection(Point_mapper mapper, std::uint32_t width, std::uint32_t height);
    bool projection_mode() const { return static_cast<bool>(mapper_); }

    // Radians, strictly between -pi/2 and pi/2: the direction from the oldest
    // to the newest box centre of the detection's track, positive for motion
    // to the lower right or upper left; 0 when the track does not exist or
    // either offset is zero.
    double direction_angle(const Detection& detection) const;

    // The measurement of one detection of a frame of width x height pixels.
    Length_measurement measure(const Detection& detection, std::uint32_t width, std::uint32_t height) const;

    // One message's detections: each joins its track's queue and is measured
    // once the queue holds queue_size detections (then the oldest leaves);
    // tracks whose id is not among the detections are removed. Returns the
    // measurements that have a length, in detection order.
    std::vector<Length_measurement> update(const std::vector<Detection>& detections, std::uint32_t width,
                                           std::uint32_t height);

    const std::map<std::string, std::deque<Detection>>& tracks() const { return tracks_; }
    void clear() { tracks_.clear(); }

  private:
    Measurement_settings settings_;
    Point_mapper mapper_;
    std::uint32_t image_width_ = 3000;
    std::uint32_t image_height_ = 3000;
    std::map<std::string, std::deque<Detection>> tracks_;
};

// Appends the "Detection Length" sensor (VECTOR of DOUBLE in mm, one value and
// one "tracking_id=<id>" text per measurement); nothing for an empty list. A
// count above the largest 32-bit signed integer throws keldo::Bad_cast_to.
void add_length_sensor(keldo::pb::container::v1::BaseType& message,
                       const std::vector<Length_measurement>& measurements);

} // namespace keldo::cmp::detection
