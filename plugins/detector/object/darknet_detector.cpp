/*
 * Runs a Darknet network on images already scaled to its input size, turns the raw detections into
 * pixel boxes and links boxes of successive frames by track ids. The constructor loads the network
 * and keeps it as an untyped handle, which net_of casts back wherever Darknet is called. Boxes
 * from detect can be passed on to tracking_id, which compares them with the frames kept in
 * history_. The network, host_input_, history_ and last_track_id_ are changed without a lock, so
 * calls on one Detector must not overlap.
 */
#include "darknet_detector.h"

#include "keldo/ext/cuda/gpu/device_memory.h"

// Darknet's header declares its types (image, box, network, list ...) in the
// global namespace; it is included here only.
#include <darknet.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <set>
#include <stdexcept>

namespace keldo::cmp::plg::detector::object
{

namespace gpu = keldo::ext::cuda::gpu;

namespace
{

network* net_of(void* handle)
{
    return static_cast<network*>(handle);
}

// Darknet's float arithmetic leaves 15.999999 for 16: rounded, not cut.
std::uint32_t to_pixels(double value)
{
    // Values at or below zero become 0. Without this, a box starting left of the image at -3 would
    // wrap to 4294967293 in the unsigned type.
    return value <= 0 ? 0u : static_cast<std::uint32_t>(std::lround(value));
}

// The values that Darknet's loaders read for one layer, in their order of
// types (load_weights_upto).
std::uint64_t convolutional_values(const layer& l)
{
    // A non-zero numload means that fewer filters than n are read from the weights. With batch
    // normalisation each filter has three more values: scale, mean and variance. For 16 filters of
    // size 3 on 3 channels that makes 16 + 48 + 3 * 16 * 9 = 496 values.
    const std::uint64_t n = std::uint64_t(l.numload ? l.numload : l.n);
    // At least 1, since the channel count is divided by it below.
    const std::uint64_t groups = std::uint64_t(std::max(l.groups, 1));
    const std::uint64_t scales = l.batch_normalize && !l.dontloadscales ? 3 * n : 0;
    return n + scales + std::uint64_t(l.c) / groups * n * std::uint64_t(l.size) * std::uint64_t(l.size);
}

std::uint64_t connected_values(const layer& l)
{
    // For 100 inputs and 10 outputs: 10 biases and 1000 weights, 1010 in all, or 1040 with batch
    // normalisation.
    const std::uint64_t outputs = std::uint64_t(l.outputs);
    const std::uint64_t scales = l.batch_normalize && !l.dontloadscales ? 3 * outputs : 0;
    return outputs + outputs * std::uint64_t(l.inputs) + scales;
}

std::uint64_t layer_values(const layer& l)
{
    switch (l.type)
    {
    case CONVOLUTIONAL:
    case DECONVOLUTIONAL:
        return convolutional_values(l);
    case CONNECTED:
        return connected_values(l);
    case BATCHNORM:
        return 3 * std::uint64_t(l.c);
    case CRNN:
        // Recurrent layers are made of inner layers that hold the values, so their counts are
        // added up. The same goes for the RNN, LSTM and GRU cases.
        return convolutional_values(*l.input_layer) + convolutional_values(*l.self_layer) +
               convolutional_values(*l.output_layer);
    case RNN:
        return connected_values(*l.input_layer) + connected_values(*l.self_layer) +
               connected_values(*l.output_layer);
    case LSTM:
        return connected_values(*l.wi) + connected_values(*l.wf) + connected_values(*l.wo) +
               connected_values(*l.wg) + connected_values(*l.ui) + connected_values(*l.uf) +
               connected_values(*l.uo) + connected_values(*l.ug);
    case GRU:
        return connected_values(*l.wz) + connected_values(*l.wr) + connected_values(*l.wh) +
               connected_values(*l.uz) + connected_values(*l.ur) + connected_values(*l.uh);
    // A local layer shares no weights between positions, so the filter values are multiplied by
    // the output's width and height.
    case LOCAL:
        return std::uint64_t(l.outputs) + std::uint64_t(l.out_w) * std::uint64_t(l.out_h) *
                                              std::uint64_t(l.size) * std::uint64_t(l.size) *
                                              std::uint64_t(l.c) * std::uint64_t(l.n);
    // Counts as no values. A layer type that does load weights needs its own case, or the total
    // comes out too small.
    default:
        return 0;
    }
}

} // namespace

// Adds up what the layers read from a weights file, leaving out those marked dontload. The sum is
// in values, not bytes.
std::uint64_t Detector::weight_values() const
{
    const network* net = net_of(network_);
    std::uint64_t values = 0;
    for (int i = 0; i < net->n; ++i)
        if (!net->layers[i].dontload)
            values += layer_values(net->layers[i]);
    return values;
}

Detector::Detector(const std::string& cfg_path, const std::string& weights_path, int)
{
    // Darknet's CPU build runs on the host whatever GPU is asked for.
    std::string cfg = cfg_path, weights = weights_path;
    // load_network takes non-const char pointers, hence the local copies of the paths.
    network* net = load_network(cfg.data(), weights.data(), 0);
    if (!net)
        throw std::runtime_error("Darknet could not load the network of '" + cfg_path + "'.");
    // The configuration may set a larger batch, but detect passes the data of a single image.
    set_batch_network(net, 1);
    network_ = net;
}

Detector::~Detector()
{
    if (network_)
        free_network(net_of(network_));
}

int Detector::get_net_width() const
{
    return network_width(net_of(network_));
}

int Detector::get_net_height() const
{
    return network_height(net_of(network_));
}

int Detector::get_classes() const
{
    const network* net = net_of(network_);
    return net->n > 0 ? net->layers[net->n - 1].classes : 0;
}

std::vector<Bounding_box> Detector::detect(const Image_descriptor& image, float threshold, bool)
{
    network* net = net_of(network_);
    const int w = get_net_width(), h = get_net_height();
    // network_predict gets a bare pointer without a size, so a mismatch has to be caught here.
    // Nothing in this method rescales the image.
    if (image.w != w || image.h != h || image.c != net->c || !image.data)
        throw std::invalid_argument("The network input must be " + std::to_string(w) + " x " +
                                    std::to_string(h) + " x " + std::to_string(net->c) + ".");
    const std::size_t count = std::size_t(w) * std::size_t(h) * std::size_t(image.c);
    float* input = image.data;
    // With the host back end the caller's memory is used directly; otherwise the data goes through
    // host_input_, a member whose storage is reused by later calls.
    if (!gpu::host_back_end())
    {
        // A real device: Darknet's CPU build reads host memory.
        host_input_.resize(count);
        const auto error = gpu::device_copy(host_input_.data(), image.data, count * sizeof(float),
                                            gpu::Copy_kind::device_to_host);
        if (error != gpu::gpu_success)
            throw std::runtime_error("Could not download the network input: " + gpu::gpu_error_text(error));
        input = host_input_.data();
    }
    network_predict(net, input);
    int found = 0;
    // Boxes in network pixels (the image is the network input), centres.
    detection* detections = get_network_boxes(net, w, h, threshold, 0.5f, nullptr, 0, &found);
    const int classes = get_classes();
    // do_nms_sort does not remove overlapping detections; it sets their probability for the class
    // to 0. The threshold test in the loop below then drops them.
    if (nms > 0 && classes > 0)
        do_nms_sort(detections, found, classes, nms);
    std::vector<Bounding_box> boxes;
    for (int i = 0; i < found; ++i)
    {
        const detection& d = detections[i];
        if (d.classes <= 0)
            continue;
        const int best = static_cast<int>(std::max_element(d.prob, d.prob + d.classes) - d.prob);
        const float prob = d.prob[best];
        // Written as a negation so that a NaN probability is dropped too.
        if (!(prob > threshold))
            continue;
        Bounding_box box;
        // Darknet gives the centre, Bounding_box holds the top left corner: a centre of 100 with a
        // width of 41 gives 79.5, rounded to 80.
        box.x = to_pixels(double(d.bbox.x) - double(d.bbox.w) / 2);
        box.y = to_pixels(double(d.bbox.y) - double(d.bbox.h) / 2);
        box.w = to_pixels(d.bbox.w);
        box.h = to_pixels(d.bbox.h);
        box.prob = prob;
        box.obj_id = static_cast<std::uint32_t>(best);
        boxes.push_back(box);
    }
    free_detections(detections, found);
    return boxes;
}

// Gives each box the id of the nearest kept box of the same class, or a new id. Boxes choose in
// their given order, so an earlier box can take an id that a later one lies closer to.
std::vector<Bounding_box> Detector::tracking_id(std::vector<Bounding_box> boxes, bool change_history,
                                                int frames_story, int max_dist)
{
    const auto centre = [](const Bounding_box& b)
    { return std::pair<double, double>(b.x + b.w / 2.0, b.y + b.h / 2.0); };
    // An id goes to one box of a frame only.
    std::set<std::uint32_t> taken;
    for (auto& box : boxes)
    {
        const auto [cx, cy] = centre(box);
        double nearest = std::numeric_limits<double>::max();
        std::uint32_t id = 0;
        // Goes from the newest frame to the oldest. As only a strictly smaller distance wins, the
        // newer frame keeps the match on a tie.
        for (auto frame = history_.rbegin(); frame != history_.rend(); ++frame)
            for (const auto& old : *frame)
            {
                if (old.obj_id != box.obj_id || taken.count(old.track_id))
                    continue;
                const auto [ox, oy] = centre(old);
                const double distance = std::hypot(cx - ox, cy - oy);
                if (distance < max_dist && distance < nearest)
                {
                    nearest = distance;
                    id = old.track_id;
                }
            }
        // 0 stands for no match, so it must never be given out as a track id. New ids are used up
        // even when change_history is false.
        box.track_id = id != 0 ? id : ++last_track_id_;
        taken.insert(box.track_id);
    }
    if (change_history)
    {
        history_.push_back(boxes);
        // Keeps at least one frame. Taking the maximum before the cast matters: a negative
        // frames_story would otherwise become a huge unsigned limit and the history would keep
        // growing.
        while (history_.size() > static_cast<std::size_t>(std::max(frames_story, 1)))
            history_.pop_front();
    }
    return boxes;
}

} // namespace keldo::cmp::plg::detector::object
