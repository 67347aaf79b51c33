// The geometry of the CPU renderer: one camera chain per stream key, built
// from a view of the projection set-up, and the composition pass that pulls
// every output pixel from the camera image (nearest pixel) and blends it over
// what earlier cameras left there.
//
// A chain changes only when the renderer is initialised, so its result for
// every output pixel (the source pixel's byte offset or none, and its blend
// weight) is kept in a table, made on the camera's first frame and made anew
// when a frame of another size arrives. A pass then looks up and blends; the
// pictures are byte for byte those of evaluating the chain for every pixel.
#pragma once

#include "keldo/prj/math/projection_chain.h"
#include "keldo/prj/model/elements.h"

#include <cstdint>
#include <functional>
#include <optional>
#include <vector>

namespace keldo::cmp::plg::renderer::cpu
{

// A camera image or the output image: rows top to bottom, three bytes a
// pixel, rows width * 3 bytes apart.
struct Image_view
{
    const std::uint8_t* data = nullptr;
    std::int32_t width = 0;
    std::int32_t height = 0;
};

struct Output_image
{
    std::vector<std::uint8_t> bytes;
    std::int32_t width = 0;
    std::int32_t height = 0;

    Output_image(std::int32_t w, std::int32_t h)
        : bytes(static_cast<std::size_t>(w) * static_cast<std::size_t>(h) * 3u, 0), width(w), height(h)
    {
    }
};

// The camera's photometric and imagery source: carried, they move no pixel.
struct Camera_stage
{
    std::optional<prj::model::Mask> mask;
    std::optional<prj::model::Vignetting_correction> vignetting_correction;
    std::optional<prj::model::Imagery_source> source;
};

// The source pixel of one output pixel.
struct Table_entry
{
    static constexpr std::int32_t none = -1;
    static constexpr std::int32_t out_of_bounds = -2;
    std::int32_t offset = none; // byte offset in the camera image
    float weight = 0.0f;
};

// Called once per output pixel whose source lies outside the camera image.
using Out_of_bounds_log = std::function<void()>;

class Camera_chain
{
public:
    Camera_chain() = default;
    // Needs a view whose camera has an intrinsic and an extrinsic for a
    // camera part; without one, the chain maps to the world direction.
    explicit Camera_chain(const prj::model::View& view);

    const prj::math::Projection_chain<double>& geometry() const { return geometry_; }
    const std::optional<Camera_stage>& camera() const { return camera_; }

    // One output pixel through the chain (no table).
    Table_entry evaluate(std::int32_t row, std::int32_t column, std::int32_t rows, std::int32_t columns,
                         std::int32_t camera_width, std::int32_t camera_height) const;

    // The pass by the table, made or made anew for these sizes first.
    void compose(const Image_view& camera, Output_image& output, const Out_of_bounds_log& log);
    // The same pass evaluating the chain for every pixel.
    void compose_per_pixel(const Image_view& camera, Output_image& output, const Out_of_bounds_log& log) const;

    // Makes the table for these sizes now; returns its entries (for timing).
    const std::vector<Table_entry>& make_table(std::int32_t columns, std::int32_t rows, std::int32_t camera_width,
                                               std::int32_t camera_height);

private:
    prj::math::Projection_chain<double> geometry_;
    std::optional<Camera_stage> camera_;
    std::vector<Table_entry> table_;
    std::int32_t table_columns_ = -1;
    std::int32_t table_rows_ = -1;
    std::int32_t table_camera_width_ = -1;
    std::int32_t table_camera_height_ = -1;
};

Camera_chain make_camera_chain(const prj::model::View& view);

// The weight of the earlier picture at a source point of largest coordinate m.
float blend_weight(float m);
// x rounded to the nearest integer, ties to even, for 0 <= x < 2^22: adding
// and taking away 2^23 leaves the float's integer part, rounded by the
// default rounding mode (no fast-math here, so the compiler keeps both steps).
inline float round_half_even(float x)
{
    constexpr float shift = 8388608.0f;
    return (x + shift) - shift;
}

// Writes or blends one source pixel into one output pixel: a black output
// pixel takes the source; otherwise each byte becomes
// round(source * (1 - w)) + round(output * w), at most 255.
inline void blend_pixel(const std::uint8_t* source, std::uint8_t* output, float weight)
{
    if ((output[0] | output[1] | output[2]) == 0)
    {
        output[0] = source[0];
        output[1] = source[1];
        output[2] = source[2];
        return;
    }
    const float keep = 1.0f - weight;
    for (int i = 0; i < 3; ++i)
    {
        const float sum = round_half_even(static_cast<float>(source[i]) * keep) +
                          round_half_even(static_cast<float>(output[i]) * weight);
        output[i] = static_cast<std::uint8_t>(sum > 255.0f ? 255.0f : (sum < 0.0f ? 0.0f : sum));
    }
}

} // namespace keldo::cmp::plg::renderer::cpu
