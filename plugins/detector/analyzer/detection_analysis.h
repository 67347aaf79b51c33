// The Detection analyzer's work on one container: its settings, its
// projection set-up (the last view of the last scene of a set-up file), the
// tracks it keeps between messages, the "Detection Length" sensor it appends
// and the measurements it draws into raw RGB24 / BGR24 frames.
#pragma once

#include "keldo/cmp/detection/length_measurement.h"
#include "keldo/prj/math/view_projection.h"
#include "keldo/prj/model/setup.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace keldo::pb::container::v1
{
class BaseType;
}

namespace keldo::cmp::plg::detector::analyzer
{

struct Analyzer_settings
{
    // The set-up file; empty: measurement in frame pixels.
    std::string file;
    bool draw_detections = false;
    detection::Measurement_settings measurement;
};

enum class Setup_outcome
{
    loaded,
    // Not an existing regular ".json" or ".kbs" file.
    cannot_load,
};

enum class Processing_outcome
{
    // The message goes on (with the sensor when something was measured).
    forward,
    // Drawing on a frame that is not raw RGB24 or BGR24.
    not_rgb,
    // Drawing on a raw frame whose buffer does not hold Width x Height x 3 bytes.
    short_frame,
};

class Detection_analysis
{
  public:
    Detection_analysis();

    // Takes the settings and reads the set-up file: an empty file is no
    // set-up (measurement in frame pixels); otherwise the file must exist,
    // be a regular file and end in ".json" or ".kbs". A malformed file
    // throws the reader's std::exception; the held set-up and projection
    // then stay as they were before.
    Setup_outcome configure(const Analyzer_settings& settings);

    // One message, under its caller's write lock: tracks, measurements, the
    // length sensor and the drawing. A message without Data items is left
    // as it is, and so are the tracks.
    Processing_outcome process(keldo::pb::container::v1::BaseType& message);

    const Analyzer_settings& settings() const { return settings_; }
    const detection::Detection_tracks& tracks() const { return tracks_; }
    const prj::model::Setup* setup() const { return setup_.get(); }
    std::uint32_t measurement_width() const { return measurement_width_; }
    std::uint32_t measurement_height() const { return measurement_height_; }
    // The measurements of the last processed message.
    const std::vector<detection::Length_measurement>& last_measurements() const { return measurements_; }

  private:
    void apply_projection();

    Analyzer_settings settings_;
    std::unique_ptr<prj::model::Setup> setup_;
    prj::math::View_projection<double> projection_;
    std::uint32_t measurement_width_ = 3000;
    std::uint32_t measurement_height_ = 3000;
    detection::Detection_tracks tracks_;
    std::vector<detection::Length_measurement> measurements_;
};

// Whether the first item is raw RGB24 or BGR24 video, as drawing requires.
bool is_raw_rgb_frame(const keldo::pb::container::v1::BaseType& message);

} // namespace keldo::cmp::plg::detector::analyzer
