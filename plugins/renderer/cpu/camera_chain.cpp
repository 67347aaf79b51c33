/*
 * Pulls output pixels from a camera image and blends them over the picture already there. evaluate
 * maps one output pixel through the projection to a source byte offset and a weight; make_table
 * stores these results for a whole output and compose looks them up, while compose_per_pixel
 * computes them as it goes. The output is changed in place, so the order in which cameras are
 * drawn into it matters. Rows are shared out by cv::parallel_for_, and each row writes only its
 * own entries or pixels.
 */
#include "camera_chain.h"

#include <opencv2/core.hpp>

#include <algorithm>
#include <cmath>

namespace keldo::cmp::plg::renderer::cpu
{

Camera_chain::Camera_chain(const prj::model::View& view) : geometry_(view)
{
    // Without a camera, camera_ stays empty, but geometry_ has already been built from the view.
    if (!view.camera)
        return;
    Camera_stage stage;
    if (const auto& photometric = view.camera->photometric)
    {
        stage.mask = photometric->mask;
        stage.vignetting_correction = photometric->vignetting_correction;
    }
    if (view.camera->imagery)
        stage.source = view.camera->imagery->source;
    camera_ = std::move(stage);
}

Camera_chain make_camera_chain(const prj::model::View& view)
{
    return Camera_chain(view);
}

float blend_weight(float m)
{
    // Rises from 0 at the image centre: m = 0.5 gives 0.5 / 1.607 = 0.31, and m = 1 gives 1 /
    // 1.368 = 0.73. A camera thus covers the earlier picture at its centre and yields to it
    // towards its edges.
    return m / (std::exp(-m) + 1.0f);
}

Table_entry Camera_chain::evaluate(std::int32_t row, std::int32_t column, std::int32_t rows, std::int32_t columns,
                                   std::int32_t camera_width, std::int32_t camera_height) const
{
    // Columns run from x = -1 to the right, rows from y = 1 downwards. The pixel's upper left
    // corner is mapped, so x = 1 is not reached: column 3 of 4 gives 0.5.
    const prj::math::Point<double> out{static_cast<double>(column) / static_cast<double>(columns) * 2.0 - 1.0,
                                       (1.0 - static_cast<double>(row) / static_cast<double>(rows)) * 2.0 - 1.0,
                                       0.0};
    const auto p = geometry_.to_camera_image(out);
    Table_entry entry;
    // The entry keeps the offset none, which both passes skip without calling the log.
    if (prj::math::has_nan(p))
        return entry;
    const double bx = static_cast<double>(camera_width) * ((p.x + 1.0) * 0.5);
    // y points up while rows count down, hence the flip: p.y = 1 gives row 0.
    const double dy = (1.0 - (p.y + 1.0) * 0.5) * static_cast<double>(camera_height);
    // Truncation toward zero; compared before the conversion, so that no
    // value outside the image is ever converted.
    const double tb = std::trunc(bx);
    const double td = std::trunc(dy);
    // A bx of -0.4 truncates to -0.0 and still counts as column 0, while p.x = 1 gives
    // camera_width and is out of bounds.
    if (!(tb >= 0.0 && tb < static_cast<double>(camera_width) && td >= 0.0 &&
          td < static_cast<double>(camera_height)))
    {
        entry.offset = Table_entry::out_of_bounds;
        return entry;
    }
    const auto b = static_cast<std::int32_t>(tb);
    const auto d = static_cast<std::int32_t>(td);
    // In a 640 x 480 image, p = (0, 0) gives b = 320 and d = 240, so the offset is (240 * 640 +
    // 320) * 3 = 461760.
    entry.offset = (d * camera_width + b) * 3;
    const float m = std::max(std::abs(static_cast<float>(p.y)), std::abs(static_cast<float>(p.x)));
    entry.weight = blend_weight(m);
    return entry;
}

const std::vector<Table_entry>& Camera_chain::make_table(std::int32_t columns, std::int32_t rows,
                                                         std::int32_t camera_width, std::int32_t camera_height)
{
    table_.assign(static_cast<std::size_t>(columns) * static_cast<std::size_t>(rows), Table_entry{});
    cv::parallel_for_(cv::Range(0, rows), [&](const cv::Range& range) {
        for (std::int32_t r = range.start; r < range.end; ++r)
        {
            Table_entry* line = table_.data() + static_cast<std::size_t>(r) * static_cast<std::size_t>(columns);
            for (std::int32_t c = 0; c < columns; ++c)
                line[c] = evaluate(r, c, rows, columns, camera_width, camera_height);
        }
    });
    // compose compares these four sizes with its images to tell whether the table still fits. They
    // start at -1, so the first pass makes the table.
    table_columns_ = columns;
    table_rows_ = rows;
    table_camera_width_ = camera_width;
    table_camera_height_ = camera_height;
    return table_;
}

void Camera_chain::compose(const Image_view& camera, Output_image& output, const Out_of_bounds_log& log)
{
    if (table_columns_ != output.width || table_rows_ != output.height || table_camera_width_ != camera.width ||
        table_camera_height_ != camera.height)
        make_table(output.width, output.height, camera.width, camera.height);
    const std::int32_t columns = output.width;
    cv::parallel_for_(cv::Range(0, output.height), [&](const cv::Range& range) {
        for (std::int32_t r = range.start; r < range.end; ++r)
        {
            const std::size_t first = static_cast<std::size_t>(r) * static_cast<std::size_t>(columns);
            const Table_entry* line = table_.data() + first;
            std::uint8_t* out = output.bytes.data() + first * 3u;
            for (std::int32_t c = 0; c < columns; ++c)
            {
                // The log is called from inside the parallel loop, so it can run on several
                // threads at once.
                const Table_entry& e = line[c];
                if (e.offset >= 0)
                    blend_pixel(camera.data + e.offset, out + static_cast<std::size_t>(c) * 3u, e.weight);
                else if (e.offset == Table_entry::out_of_bounds && log)
                    log();
            }
        }
    });
}

// Neither reads nor changes the table, so it needs no earlier make_table and leaves a later
// compose unaffected.
void Camera_chain::compose_per_pixel(const Image_view& camera, Output_image& output,
                                     const Out_of_bounds_log& log) const
{
    const std::int32_t columns = output.width;
    cv::parallel_for_(cv::Range(0, output.height), [&](const cv::Range& range) {
        for (std::int32_t r = range.start; r < range.end; ++r)
        {
            std::uint8_t* out =
                output.bytes.data() + static_cast<std::size_t>(r) * static_cast<std::size_t>(columns) * 3u;
            for (std::int32_t c = 0; c < columns; ++c)
            {
                const Table_entry e = evaluate(r, c, output.height, columns, camera.width, camera.height);
                if (e.offset >= 0)
                    blend_pixel(camera.data + e.offset, out + static_cast<std::size_t>(c) * 3u, e.weight);
                else if (e.offset == Table_entry::out_of_bounds && log)
                    log();
            }
        }
    });
}

} // namespace keldo::cmp::plg::renderer::cpu
