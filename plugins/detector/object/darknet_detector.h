// The detector of the Object detector over Debian's Darknet library, which
// offers only its C interface: a network from a configuration and a weights
// file, its input size, one detection on a prepared planar float input
// (boxes above the threshold after non-maximum suppression) and the
// assignment of track ids across frames. Darknet's own names stay inside
// this adapter's one source file.
#pragma once

#include <cstdint>
#include <deque>
#include <string>
#include <vector>

namespace keldo::cmp::plg::detector::object
{

struct Bounding_box
{
    // Network-input pixels (rounded), top-left corner.
    std::uint32_t x = 0, y = 0, w = 0, h = 0;
    // 0 to 1.
    float prob = 0;
    std::uint32_t obj_id = 0;
    std::uint32_t track_id = 0;
};

struct Image_descriptor
{
    int h = 0;
    int w = 0;
    int c = 0;
    // Planar R, G, B floats in 0..1, w x h each; device memory of the GPU
    // layer (host memory on its host back end).
    float* data = nullptr;
};

class Detector
{
  public:
    // Darknet ends the process on a file it cannot read or a malformed
    // configuration: callers check the model first (see the probe).
    Detector(const std::string& cfg_path, const std::string& weights_path, int gpu_id = 0);
    ~Detector();
    Detector(const Detector&) = delete;
    Detector& operator=(const Detector&) = delete;

    // The overlap threshold of the non-maximum suppression inside detect.
    float nms = 0.4f;

    int get_net_width() const;
    int get_net_height() const;
    int get_classes() const;
    // The parameters that the network reads from its weights file, in
    // values of 4 bytes (Darknet reads what the file holds and leaves the
    // rest at 0, without a word).
    std::uint64_t weight_values() const;

    // The boxes whose best class's certainty exceeds the threshold.
    std::vector<Bounding_box> detect(const Image_descriptor& image, float threshold, bool use_mean = false);
    // A box takes the track id of the nearest box centre of its class within
    // max_dist pixels among the last frames_story frames, else a new id; with
    // change_history the boxes become the newest frame of that history.
    std::vector<Bounding_box> tracking_id(std::vector<Bounding_box> boxes, bool change_history = true,
                                          int frames_story = 5, int max_dist = 40);

  private:
    void* network_ = nullptr;
    std::vector<float> host_input_;
    std::deque<std::vector<Bounding_box>> history_;
    std::uint32_t last_track_id_ = 0;
};

} // namespace keldo::cmp::plg::detector::object
