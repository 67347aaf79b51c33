// Rendering of the six sensor images on the CPU with OpenCV (the GPU calls
// run the same code) and saving rendered images.
#include "keldo/ext/pgr/sim/image_encoder.h"
#include "keldo/ext/pgr/sim/sim_state.h"
#include "keldo/log/logger.h"
#include "keldo/message_text.h"
#include "keldo/util/file_bytes.h"
#include "keldo/util/regular_file.h"

#include <opencv2/imgproc.hpp>

#include <cmath>
#include <cstdio>

namespace keldo::ext::pgr::sim
{

// Where each output pixel samples the textures: up to three sensors with
// their blending weights (summing to 1), or none (black).
struct Sample
{
    // Texture pixels, with whole numbers at pixel centres: 0 is the centre of the first column,
    // not its left edge.
    float x;
    float y;
    float weight;
    int32_t camera;
};

// The sampling table of one output image. It depends only on geometry, so render() keeps it from
// frame to frame and builds a new one when the output, a size or the blending width differs. The
// calibration is not among these fields; ladybugLoadConfig drops the table instead.
struct Render_cache
{
    uint32_t output = 0;
    uint32_t columns = 0;
    uint32_t rows = 0;
    uint32_t texture_columns = 0;
    uint32_t texture_rows = 0;
    double blending = 0;
    // Pixel p owns the samples from first[p] up to, not including, first[p + 1]; two equal offsets
    // mean a black pixel.
    std::vector<uint32_t> first; // rows*columns + 1 offsets into samples
    std::vector<Sample> samples;
};

namespace
{

// The ten output bits together, 0x40 up to 0x8000.
constexpr uint32_t all_outputs = 0xffc0;

bool valid_output(uint32_t output)
{
    // Clearing the lowest set bit must leave zero, so exactly one output passes: 0x80 & 0x7f is 0,
    // while 0xc0 & 0xbf is 0x80 and is refused.
    return output >= 0x40 && output <= 0x8000 && (output & (output - 1)) == 0;
}

// Turns an output bit into its position, for example 0x40 into 0 and 0x1000 into 6. The value must
// have passed valid_output, because the loop ends only on a match.
int output_index(uint32_t output)
{
    int i = 0;
    while ((0x40u << i) != output)
        ++i;
    return i;
}

// How a pixel format lies in memory. The flag rgb means that red comes first; it is false for the
// grey formats too.
struct Format
{
    int channels;
    int depth;
    bool rgb;
};

std::optional<Format> format_of(uint32_t pixel_format)
{
    switch (pixel_format)
    {
    case LADYBUG_MONO8:
        return Format{1, CV_8U, false};
    case LADYBUG_MONO16:
        return Format{1, CV_16U, false};
    case LADYBUG_BGR:
        return Format{3, CV_8U, false};
    case LADYBUG_BGRU:
        return Format{4, CV_8U, false};
    case LADYBUG_BGR16:
        return Format{3, CV_16U, false};
    case LADYBUG_BGRU16:
        return Format{4, CV_16U, false};
    case LADYBUG_BGR16F:
        return Format{3, CV_16F, false};
    case LADYBUG_BGR32F:
        return Format{3, CV_32F, false};
    case LADYBUG_RGB:
        return Format{3, CV_8U, true};
    case LADYBUG_RGBU:
        return Format{4, CV_8U, true};
    case LADYBUG_RGB16:
        return Format{3, CV_16U, true};
    case LADYBUG_RGBU16:
        return Format{4, CV_16U, true};
    case LADYBUG_RGB16F:
        return Format{3, CV_16F, true};
    case LADYBUG_RGB32F:
        return Format{3, CV_32F, true};
    // The raw formats end here as well, so callers report them as not supported.
    default:
        return std::nullopt;
    }
}

// The sample value that stands for full brightness; floating-point samples run to 1.0. The
// quotient of two such values converts between depths.
double depth_scale(int depth)
{
    return depth == CV_8U ? 255.0 : depth == CV_16U ? 65535.0 : 1.0;
}

// A BGR image (8 or 16 bit) into a buffer of the pixel format.
void write_pixels(const cv::Mat& bgr, const Format& format, unsigned char* destination)
{
    cv::Mat scaled;
    // From 16 to 8 bits the factor is 255 / 65535, so 65535 becomes 255; the other way it is 257.
    // Half floats stay 32-bit floats until the channels are arranged, since cvtColor does not take
    // half floats.
    bgr.convertTo(scaled, format.depth == CV_16F ? CV_32F : format.depth,
                  depth_scale(format.depth) / depth_scale(bgr.depth()));
    cv::Mat arranged;
    if (format.channels == 1)
        cv::cvtColor(scaled, arranged, cv::COLOR_BGR2GRAY);
    else if (format.channels == 4)
        cv::cvtColor(scaled, arranged, format.rgb ? cv::COLOR_BGR2RGBA : cv::COLOR_BGR2BGRA);
    else if (format.rgb)
        cv::cvtColor(scaled, arranged, cv::COLOR_BGR2RGB);
    else
        arranged = scaled;
    if (format.depth == CV_16F)
        arranged.convertTo(arranged, CV_16F);
    // A header over the caller's memory, without row padding. Its size and type equal those of the
    // source, so copyTo fills this memory instead of allocating its own; the destination must hold
    // rows * columns * channels samples.
    cv::Mat out(bgr.rows, bgr.cols, CV_MAKETYPE(format.depth, format.channels), destination);
    arranged.copyTo(out);
}

// A buffer of the pixel format as 8-bit BGR.
cv::Mat read_pixels(const unsigned char* source, int columns, int rows, const Format& format)
{
    // The header only reads the source; the cast is there because cv::Mat takes a non-const
    // pointer. Rows must follow each other without padding.
    cv::Mat in(rows, columns, CV_MAKETYPE(format.depth, format.channels), const_cast<unsigned char*>(source));
    cv::Mat wide;
    // Going through 32-bit floats lets one path serve every depth, half floats included.
    in.convertTo(wide, CV_32F);
    cv::Mat bgr;
    if (format.channels == 1)
        cv::cvtColor(wide, bgr, cv::COLOR_GRAY2BGR);
    else if (format.channels == 4)
        cv::cvtColor(wide, bgr, format.rgb ? cv::COLOR_RGBA2BGR : cv::COLOR_BGRA2BGR);
    else if (format.rgb)
        cv::cvtColor(wide, bgr, cv::COLOR_RGB2BGR);
    else
        bgr = wide;
    cv::Mat out;
    // Scales full brightness to 255 and saturates, so a float sample of 1.5 ends as 255 and not as
    // a wrapped value.
    bgr.convertTo(out, CV_8U, 255.0 / depth_scale(format.depth));
    return out;
}

int demosaic_code(int32_t stippled_format, int method)
{
    // OpenCV names a pattern by the second row's second and third sites.
    bool edge_aware = method >= 7;
    // In BGGR the second row reads G R G R, so its second and third sites are R and G, hence
    // BayerRG. The default stippled format and unknown values are taken as RGGB.
    switch (stippled_format)
    {
    case LADYBUG_BGGR:
        return edge_aware ? cv::COLOR_BayerRG2BGR_EA : cv::COLOR_BayerRG2BGR;
    case LADYBUG_GBRG:
        return edge_aware ? cv::COLOR_BayerGR2BGR_EA : cv::COLOR_BayerGR2BGR;
    case LADYBUG_GRBG:
        return edge_aware ? cv::COLOR_BayerGB2BGR_EA : cv::COLOR_BayerGB2BGR;
    default:
        return edge_aware ? cv::COLOR_BayerBG2BGR_EA : cv::COLOR_BayerBG2BGR;
    }
}

// Demosaics the six sensor images into render.converted, where update_textures picks them up, and
// also writes them to the destinations that are given. The caller holds the context's mutex. The
// pixel format must be a supported one even without destinations.
LadybugError convert(LadybugContextData& context, const LadybugImage* image, unsigned char** destinations,
                     uint32_t pixel_format)
{
    auto& render = context.render;
    auto format = format_of(pixel_format);
    if (!image || !image->pData)
        return LADYBUG_INVALID_ARGUMENT;
    if (!format)
        return LADYBUG_NOT_SUPPORTED;
    uint32_t columns = image->uiCols, rows = image->uiRows;
    size_t sample = wide_format(image->dataFormat) ? 2 : 1;
    // Computed in size_t so that large sizes do not wrap in 32 bits. An image of 1000 x 800 with
    // 8-bit samples takes 800000 bytes, so the frame must have at least 4800000.
    size_t per_camera = size_t(columns) * rows * sample;
    // A Bayer pattern needs two rows and two columns, and the size check keeps the last sensor's
    // image inside the frame buffer.
    if (columns < 2 || rows < 2 || image->uiDataSizeBytes < per_camera * LADYBUG_NUM_CAMERAS)
        return LADYBUG_INVALID_ARGUMENT;
    cv::Mat gain;
    if (render.falloff_correction)
    {
        // One gain table serves all six sensors, since they share the image size.
        gain.create(static_cast<int>(rows), static_cast<int>(columns), CV_32F);
        for (uint32_t y = 0; y < rows; ++y)
            for (uint32_t x = 0; x < columns; ++x)
            {
                // Taken at pixel centres. With a falloff of 0.5 the loss is 0.5: attenuation 1
                // gives a gain of 2, attenuation 0.5 gives 1 / 0.75 = 1.33, and attenuation 0
                // leaves the pixel as it is.
                double loss = 1.0 - sensor_falloff(x + 0.5, y + 0.5, columns, rows);
                gain.at<float>(static_cast<int>(y), static_cast<int>(x)) =
                    static_cast<float>(1.0 / (1.0 - render.attenuation * loss));
            }
    }
    for (int c = 0; c < LADYBUG_NUM_CAMERAS; ++c)
    {
        // Wraps the frame's memory without a copy; cvtColor then writes to a new image of the same
        // depth.
        cv::Mat raw(static_cast<int>(rows), static_cast<int>(columns), sample == 2 ? CV_16UC1 : CV_8UC1,
                    image->pData + per_camera * c);
        cv::Mat bgr;
        cv::cvtColor(raw, bgr, demosaic_code(image->stippledFormat, render.color_method));
        if (!gain.empty())
        {
            // The gain has one channel, so the colours are multiplied one at a time. Passing the
            // depth keeps 8- or 16-bit samples, and results beyond the range saturate.
            cv::Mat channels[3];
            cv::split(bgr, channels);
            for (auto& ch : channels)
                cv::multiply(ch, gain, ch, 1.0, ch.depth());
            cv::merge(channels, 3, bgr);
        }
        // Shares the pixels instead of copying them, which works because bgr is a new object for
        // each sensor.
        render.converted[c] = bgr;
        if (destinations && destinations[c])
            write_pixels(bgr, *format, destinations[c]);
    }
    // The textures still belong to the previous conversion, so rendering is refused until
    // update_textures has run.
    render.textures_ready = false;
    return LADYBUG_OK;
}

// Brings the six images to 8-bit BGR, the only layout that render_bgr reads. Each sensor takes its
// caller's buffer when there is one and its converted image otherwise.
LadybugError update_textures(LadybugContextData& context, uint32_t count, const unsigned char** buffers,
                             uint32_t pixel_format)
{
    auto& render = context.render;
    auto format = format_of(pixel_format);
    if (count != LADYBUG_NUM_CAMERAS)
        return LADYBUG_INVALID_ARGUMENT;
    if (!format)
        return LADYBUG_NOT_SUPPORTED;
    // The converted images also supply the size of the caller's buffers, which is not passed in,
    // so a conversion must come first even when all buffers are given.
    if (render.converted[0].empty())
        return LADYBUG_NOT_CONFIGURED;
    for (int c = 0; c < LADYBUG_NUM_CAMERAS; ++c)
    {
        const cv::Mat& converted = render.converted[c];
        if (buffers && buffers[c])
            render.textures[c] = read_pixels(buffers[c], converted.cols, converted.rows, *format);
        else
            converted.convertTo(render.textures[c], CV_8U, 255.0 / depth_scale(converted.depth()));
    }
    render.textures_ready = true;
    return LADYBUG_OK;
}

// Adds the sensors that see a direction, weighted by their distance from
// the image edge up to the blending width.
void add_direction(Render_cache& cache, const Calibration& calibration, const cv::Vec3d& direction)
{
    // Remembers where this direction's samples begin, so the scaling at the end leaves those of
    // earlier pixels alone.
    size_t start = cache.samples.size();
    double total = 0;
    for (int c = 0; c < LADYBUG_NUM_CAMERAS; ++c)
    {
        auto axes = axes_of(calibration[c]);
        double z = direction.dot(axes.forward);
        // A direction behind the sensor would be projected as a mirrored point, and one at right
        // angles to its axis would divide by zero.
        if (z <= 1e-6)
            continue;
        double f = focal_length(calibration[c], cache.texture_columns);
        // Pinhole projection: with 1000 columns, f = 500 and right / z = 0.5, x is 500 + 250 - 0.5
        // = 749.5. The last term puts whole numbers at pixel centres. The sign is turned for y
        // because rows count downwards.
        double x = cache.texture_columns / 2.0 + f * direction.dot(axes.right) / z - 0.5;
        double y = cache.texture_rows / 2.0 - f * direction.dot(axes.up) / z - 0.5;
        // Only points between the outermost pixel centres count, so interpolation stays inside the
        // texture.
        if (x < 0 || y < 0 || x > cache.texture_columns - 1.0 || y > cache.texture_rows - 1.0)
            continue;
        // Distance to the nearest image edge in texture pixels. It is at least 0.5 after the check
        // above, so a sensor that sees the direction is never at distance zero.
        double edge = std::min({x, y, cache.texture_columns - 1.0 - x, cache.texture_rows - 1.0 - y}) + 0.5;
        // With a blending width of 100, a point 25 pixels from the edge weighs 0.25 and one beyond
        // 100 pixels weighs 1. A width of 0 skips the division and counts all sensors equally.
        double weight = cache.blending > 0 ? std::min(1.0, edge / cache.blending) : 1.0;
        cache.samples.push_back(
            Sample{static_cast<float>(x), static_cast<float>(y), static_cast<float>(weight), c});
        total += weight;
    }
    // Makes the weights sum to 1: 1.0 and 0.25 become 0.8 and 0.2. When no sensor sees the
    // direction there is nothing to divide, and the pixel stays black.
    for (size_t i = start; i < cache.samples.size(); ++i)
        cache.samples[i].weight = static_cast<float>(cache.samples[i].weight / total);
}

// Unit vector from angles in radians: longitude 0 at latitude 0 is +x, longitude 90 degrees is +y,
// and latitude 90 degrees is +z.
cv::Vec3d direction_of(double lon, double lat)
{
    return cv::Vec3d(std::cos(lat) * std::cos(lon), std::cos(lat) * std::sin(lon), std::sin(lat));
}

// Fills the offsets and samples row by row from the sizes, output and blending width, which the
// caller must have set before.
void build_cache(Render_cache& cache, const Calibration& calibration)
{
    // The extra entry gives the last pixel an end offset too.
    cache.first.assign(size_t(cache.columns) * cache.rows + 1, 0);
    cache.samples.clear();
    int index = output_index(cache.output);
    double W = cache.columns, H = cache.rows;
    for (uint32_t v = 0; v < cache.rows; ++v)
        for (uint32_t u = 0; u < cache.columns; ++u)
        {
            // Stored before the pixel adds its samples, so a pixel that adds none gets the same
            // offset as the next one. At most 16384 x 16384 pixels with six samples each, about
            // 1.6 billion, still fit in 32 bits.
            cache.first[size_t(v) * cache.columns + u] = static_cast<uint32_t>(cache.samples.size());
            // Longitude falls from nearly +pi in the first column to nearly -pi in the last, so
            // longitude 0 lies in the middle of the image.
            double lon = M_PI - 2.0 * M_PI * (u + 0.5) / W;
            if (index < 6 || index == 9)
            {
                // Rectified images: the sensor's own view, scaled.
                int camera = index;
                double uu = u + 0.5, vv = v + 0.5, tw = W, th = H;
                if (index == 9)
                {
                    // The image is a grid of three tiles across and two down. At 2048 x 1024 a
                    // tile is 682.67 x 512, so pixel (1500, 600) falls in column 2, row 1, which
                    // is camera 5, at (135.17, 88.5) within the tile.
                    tw = W / 3.0;
                    th = H / 2.0;
                    // The limits keep a rounded quotient at the right or bottom border from naming
                    // a fourth column or third row.
                    int col = std::min(2, static_cast<int>(uu / tw)),
                        row = std::min(1, static_cast<int>(vv / th));
                    camera = row * 3 + col;
                    uu -= col * tw;
                    vv -= row * th;
                }
                // Maps pixel centre to pixel centre: with a texture twice as wide as the tile, the
                // first pixel lands at 0.5, midway between texture columns 0 and 1.
                float x = static_cast<float>(uu * cache.texture_columns / tw - 0.5);
                float y = static_cast<float>(vv * cache.texture_rows / th - 0.5);
                // When the image is enlarged, the outer pixels map beyond the outermost centres,
                // for example to -0.25; they take the border pixel instead.
                x = std::max(0.0f, std::min(x, cache.texture_columns - 1.0f));
                y = std::max(0.0f, std::min(y, cache.texture_rows - 1.0f));
                cache.samples.push_back(Sample{x, y, 1.0f, camera});
            }
            else if (index == 6)
            {
                // Cylinder of unit radius, the same angle per pixel across and up.
                double h = (0.5 - (v + 0.5) / H) * (2.0 * M_PI * H / W);
                add_direction(cache, calibration, direction_of(lon, std::atan(h)));
            }
            else if (index == 7)
            {
                // The circle fits the shorter side. Its centre is straight up and its rim the
                // horizon, with latitude falling evenly in between; longitude 0 points to the top
                // of the image and +90 degrees to the left.
                double radius = std::min(W, H) / 2.0;
                double dx = (u + 0.5 - W / 2.0) / radius, dy = (v + 0.5 - H / 2.0) / radius;
                double r = std::sqrt(dx * dx + dy * dy);
                // Pixels outside the circle get no samples and stay black.
                if (r <= 1.0)
                    add_direction(cache, calibration,
                                  direction_of(std::atan2(-dx, -dy), M_PI / 2.0 * (1.0 - r)));
            }
            else
                add_direction(cache, calibration, direction_of(lon, M_PI / 2.0 - M_PI * (v + 0.5) / H));
        }
    cache.first.back() = static_cast<uint32_t>(cache.samples.size());
}

// Blends the samples of each pixel into packed 8-bit BGR. The textures must have the size for
// which the table was built, and out must hold columns * rows * 3 bytes.
void render_bgr(const Render_cache& cache, const std::array<cv::Mat, LADYBUG_NUM_CAMERAS>& textures,
                unsigned char* out)
{
    size_t pixels = size_t(cache.columns) * cache.rows;
    for (size_t p = 0; p < pixels; ++p)
    {
        float b = 0, g = 0, r = 0;
        for (uint32_t s = cache.first[p]; s < cache.first[p + 1]; ++s)
        {
            const Sample& sample = cache.samples[s];
            const cv::Mat& t = textures[sample.camera];
            // Truncation equals rounding down here, because sample positions are never negative.
            int x0 = static_cast<int>(sample.x), y0 = static_cast<int>(sample.y);
            // On the last column or row the neighbour is the pixel itself; the fraction is 0
            // there, so the value does not change.
            int x1 = std::min(x0 + 1, t.cols - 1), y1 = std::min(y0 + 1, t.rows - 1);
            float fx = sample.x - x0, fy = sample.y - y0;
            const auto* r0 = t.ptr<cv::Vec3b>(y0);
            const auto* r1 = t.ptr<cv::Vec3b>(y1);
            for (int k = 0; k < 3; ++k)
            {
                // Interpolates along both rows, then between them: 100 and 200 at fx = 0.25 give
                // 125, and with 145 from the row below, fy = 0.5 gives 135 before weighting.
                float top = r0[x0][k] + fx * (r0[x1][k] - r0[x0][k]);
                float bottom = r1[x0][k] + fx * (r1[x1][k] - r1[x0][k]);
                float value = (top + fy * (bottom - top)) * sample.weight;
                (k == 0 ? b : k == 1 ? g : r) += value;
            }
        }
        // Rounds and limits to 0 to 255, which also absorbs small errors in the sum of the
        // weights.
        out[3 * p] = cv::saturate_cast<unsigned char>(b);
        out[3 * p + 1] = cv::saturate_cast<unsigned char>(g);
        out[3 * p + 2] = cv::saturate_cast<unsigned char>(r);
    }
}

// Draws one output from the current textures into memory of the context. The caller holds the
// context's mutex.
LadybugError render(LadybugContextData& context, uint32_t output, uint32_t pixel_format,
                    LadybugProcessedImage* image)
{
    auto& render = context.render;
    auto format = format_of(pixel_format);
    if (!image || !valid_output(output))
        return LADYBUG_INVALID_ARGUMENT;
    if (!format || format->depth != CV_8U || format->channels < 3)
        return LADYBUG_NOT_SUPPORTED;
    // Needs a loaded calibration, the output among the configured ones, and textures updated since
    // the last conversion.
    if (!render.calibration || !(render.outputs & output) || !render.textures_ready)
        return LADYBUG_NOT_CONFIGURED;
    auto size = render.sizes.count(output) ? render.sizes[output] : std::make_pair(2048u, 1024u);
    // The first texture stands for all six, as a conversion gives every sensor the same size.
    const cv::Mat& t0 = render.textures[0];
    auto& cache = render.cache;
    // Only one table is kept, so a caller that alternates between two outputs has it rebuilt at
    // every render.
    if (!cache || cache->output != output || cache->columns != size.first || cache->rows != size.second ||
        cache->texture_columns != static_cast<uint32_t>(t0.cols) ||
        cache->texture_rows != static_cast<uint32_t>(t0.rows) || cache->blending != render.max_blending_width)
    {
        // Built apart and put in place when complete, so an exception on the way leaves the old
        // table untouched.
        auto fresh = std::make_shared<Render_cache>();
        fresh->output = output;
        fresh->columns = size.first;
        fresh->rows = size.second;
        fresh->texture_columns = static_cast<uint32_t>(t0.cols);
        fresh->texture_rows = static_cast<uint32_t>(t0.rows);
        fresh->blending = render.max_blending_width;
        build_cache(*fresh, *render.calibration);
        cache = fresh;
    }
    std::vector<unsigned char> bgr(size_t(size.first) * size.second * 3);
    render_bgr(*cache, render.textures, bgr.data());
    // The blended pixels already have this layout, so the buffer is handed over without a copy.
    if (pixel_format == LADYBUG_BGR)
        render.rendered = std::move(bgr);
    else
    {
        render.rendered.assign(size_t(size.first) * size.second * format->channels, 0);
        cv::Mat in(static_cast<int>(size.second), static_cast<int>(size.first), CV_8UC3, bgr.data());
        write_pixels(in, *format, render.rendered.data());
    }
    // Only these four fields are set; the others keep what the caller had in them. The pixels
    // belong to the context and must not be freed by the caller.
    image->uiCols = size.first;
    image->uiRows = size.second;
    image->pixelFormat = pixel_format;
    image->pData = render.rendered.data();
    return LADYBUG_OK;
}

} // namespace
} // namespace keldo::ext::pgr::sim

using namespace keldo::ext::pgr::sim;

// Refuses a null context, then locks its mutex until the calling function returns and names its
// render state. It declares variables and can return, so it must stand as a statement of its own
// in a function's outer block.
#define KELDO_LADYBUG_LOCK(context)                                                                          \
    if (!(context))                                                                                          \
        return LADYBUG_INVALID_CONTEXT;                                                                      \
    std::lock_guard<std::mutex> lock_((context)->mutex);                                                     \
    auto& render = (context)->render

extern "C"
{

    LadybugError ladybugSetFalloffCorrectionAttenuation(LadybugContext context, float attenuation)
    {
        KELDO_LADYBUG_ENTER("ladybugSetFalloffCorrectionAttenuation", std::to_string(attenuation));
        KELDO_LADYBUG_LOCK(context);
        // Written as a negation so that NaN, for which every comparison is false, is refused too.
        if (!(attenuation >= 0.0f && attenuation <= 1.0f))
            return LADYBUG_INVALID_ARGUMENT;
        // Used by the next conversion; images already converted keep their brightness.
        render.attenuation = attenuation;
        return LADYBUG_OK;
    }

    LadybugError ladybugSetFalloffCorrectionFlag(LadybugContext context, bool on)
    {
        KELDO_LADYBUG_ENTER("ladybugSetFalloffCorrectionFlag", on ? "1" : "0");
        KELDO_LADYBUG_LOCK(context);
        render.falloff_correction = on;
        return LADYBUG_OK;
    }

    LadybugError ladybugLoadConfig(LadybugContext context, const char* path)
    {
        KELDO_LADYBUG_ENTER("ladybugLoadConfig", path ? path : "null");
        KELDO_LADYBUG_LOCK(context);
        if (!path)
            return LADYBUG_INVALID_ARGUMENT;
        // File and contents are checked before anything is stored, so a failed load keeps the
        // previous calibration in use.
        const auto file = keldo::util::read_file(path);
        if (file.failure)
            return LADYBUG_FILE_ERROR;
        auto calibration = parse_calibration(file.bytes);
        if (!calibration)
            return LADYBUG_INVALID_ARGUMENT;
        render.calibration = calibration;
        // The table was computed from the old calibration and render() compares only sizes, output
        // and blending width, so it must be dropped here.
        render.cache.reset();
        return LADYBUG_OK;
    }

    LadybugError ladybugConfigureOutputImages(LadybugContext context, uint32_t outputs)
    {
        KELDO_LADYBUG_ENTER("ladybugConfigureOutputImages", hex(outputs));
        KELDO_LADYBUG_LOCK(context);
        // Refuses an empty set and any bit that is not an output, for example 0x20.
        if (outputs == 0 || (outputs & ~all_outputs))
            return LADYBUG_INVALID_ARGUMENT;
        if (!render.calibration)
            return LADYBUG_NOT_CONFIGURED;
        // Replaces the earlier selection rather than adding to it.
        render.outputs = outputs;
        return LADYBUG_OK;
    }

    LadybugError ladybugSetOffScreenImageSize(LadybugContext context, uint32_t output, uint32_t columns,
                                              uint32_t rows)
    {
        KELDO_LADYBUG_ENTER("ladybugSetOffScreenImageSize",
                            hex(output) + " " + std::to_string(columns) + " " + std::to_string(rows));
        KELDO_LADYBUG_LOCK(context);
        // The upper limit also keeps the sample offsets of the table within 32 bits.
        if (!valid_output(output) || columns == 0 || rows == 0 || columns > 16384 || rows > 16384)
            return LADYBUG_INVALID_ARGUMENT;
        // The output need not be configured yet. The next render sees the changed size and
        // rebuilds its table.
        render.sizes[output] = {columns, rows};
        return LADYBUG_OK;
    }

    LadybugError ladybugSetBlendingParams(LadybugContext context, double max_blending_width)
    {
        KELDO_LADYBUG_ENTER("ladybugSetBlendingParams", std::to_string(max_blending_width));
        KELDO_LADYBUG_LOCK(context);
        // The negated test refuses NaN as well as negative widths.
        if (!(max_blending_width >= 0.0))
            return LADYBUG_INVALID_ARGUMENT;
        render.max_blending_width = max_blending_width;
        return LADYBUG_OK;
    }

    LadybugError ladybugGetContextFeatureSupport(LadybugContext context, int32_t feature, int32_t* status)
    {
        KELDO_LADYBUG_ENTER("ladybugGetContextFeatureSupport", std::to_string(feature));
        // Nothing in the context is read, so a null check is enough and the mutex is not taken.
        if (!context)
            return LADYBUG_INVALID_CONTEXT;
        if (!status)
            return LADYBUG_INVALID_ARGUMENT;
        if (feature != LADYBUG_FEATURE_GPU_PROCESSING)
            return LADYBUG_NOT_SUPPORTED;
        *status = current_bus().gpu ? 0 : 1;
        return LADYBUG_OK;
    }

    LadybugError ladybugSetColorProcessingMethod(LadybugContext context, int32_t method)
    {
        KELDO_LADYBUG_ENTER("ladybugSetColorProcessingMethod", std::to_string(method));
        KELDO_LADYBUG_LOCK(context);
        if (method < 0 || method >= LADYBUG_NUM_COLOR_METHODS)
            return LADYBUG_INVALID_ARGUMENT;
        render.color_method = method;
        return LADYBUG_OK;
    }

    LadybugError ladybugConvertImage(LadybugContext context, const LadybugImage* image,
                                     unsigned char** destinations, uint32_t pixel_format)
    {
        KELDO_LADYBUG_ENTER("ladybugConvertImage",
                            std::string(destinations ? "buffers " : "none ") + hex(pixel_format));
        KELDO_LADYBUG_LOCK(context);
        (void)render;
        return convert(*context, image, destinations, pixel_format);
    }

    LadybugError ladybugConvertImageGPU(LadybugContext context, const LadybugImage* image,
                                        void** device_destinations, uint32_t pixel_format)
    {
        KELDO_LADYBUG_ENTER("ladybugConvertImageGPU",
                            std::string(device_destinations ? "buffers " : "none ") + hex(pixel_format));
        KELDO_LADYBUG_LOCK(context);
        (void)render;
        // Device memory cannot be written here: the converted images stay inside.
        return convert(*context, image, nullptr, pixel_format);
    }

    LadybugError ladybugUpdateTextures(LadybugContext context, uint32_t count, const unsigned char** buffers,
                                       uint32_t pixel_format)
    {
        KELDO_LADYBUG_ENTER("ladybugUpdateTextures",
                            std::to_string(count) + (buffers ? " buffers " : " none ") + hex(pixel_format));
        KELDO_LADYBUG_LOCK(context);
        (void)render;
        return update_textures(*context, count, buffers, pixel_format);
    }

    LadybugError ladybugUpdateTexturesGPU(LadybugContext context, uint32_t count, void** device_buffers,
                                          uint32_t pixel_format)
    {
        KELDO_LADYBUG_ENTER("ladybugUpdateTexturesGPU", std::to_string(count) +
                                                            (device_buffers ? " buffers " : " none ") +
                                                            hex(pixel_format));
        KELDO_LADYBUG_LOCK(context);
        (void)render;
        // The device buffers are not read. Null makes every texture come from the last conversion,
        // which ladybugConvertImageGPU has kept inside.
        return update_textures(*context, count, nullptr, pixel_format);
    }

    LadybugError ladybugRenderOffScreenImage(LadybugContext context, uint32_t output, uint32_t pixel_format,
                                             LadybugProcessedImage* image)
    {
        KELDO_LADYBUG_ENTER("ladybugRenderOffScreenImage", hex(output) + " " + hex(pixel_format));
        KELDO_LADYBUG_LOCK(context);
        (void)render;
        // The full name is needed because the macro's local variable render hides the function.
        return keldo::ext::pgr::sim::render(*context, output, pixel_format, image);
    }

    LadybugError ladybugSaveImage(LadybugContext context, const LadybugProcessedImage* image,
                                  const char* path, int32_t format, bool asynchronous)
    {
        KELDO_LADYBUG_ENTER("ladybugSaveImage", std::string(path ? path : "null") + " " +
                                                    std::to_string(format) + " " +
                                                    (asynchronous ? "1" : "0"));
        // Works only on the arguments, without the context's mutex. Pixels from
        // ladybugRenderOffScreenImage must therefore not be replaced by another render until this
        // call returns. The asynchronous flag is only logged; the file is written before the
        // return.
        if (!context)
            return LADYBUG_INVALID_CONTEXT;
        if (!image || !image->pData || !path || image->uiCols == 0 || image->uiRows == 0)
            return LADYBUG_INVALID_ARGUMENT;
        auto pixels = format_of(image->pixelFormat);
        if (!pixels || pixels->depth != CV_8U || pixels->channels < 3)
            return LADYBUG_NOT_SUPPORTED;
        // Indexed by the file format number, so the order must follow the enumeration; EXIF files
        // get the JPEG extension.
        static const char* const extensions[] = {".pgm", ".ppm",  ".bmp", ".jpg",
                                                 ".png", ".tiff", ".jpg", ".hdr"};
        if (format < 0 || format > 7)
            return LADYBUG_INVALID_ARGUMENT;
        cv::Mat bgr = read_pixels(image->pData, static_cast<int>(image->uiCols),
                                  static_cast<int>(image->uiRows), *pixels);
        // Shares the pixels of bgr at first. PGM needs a single grey channel and HDR floats from 0
        // to 1, and both conversions allocate a new image because the type changes.
        cv::Mat encoded_from = bgr;
        if (format == LADYBUG_FILEFORMAT_PGM)
            cv::cvtColor(bgr, encoded_from, cv::COLOR_BGR2GRAY);
        else if (format == LADYBUG_FILEFORMAT_HDR)
            bgr.convertTo(encoded_from, CV_32F, 1.0 / 255.0);
        std::string encoder_error;
        auto* encode = keldo::ext::pgr::sim::image_encoder(encoder_error);
        if (!encode)
        {
            KELDO_LOG(Warning, keldo::format("Ladybug: cannot save images: %s", encoder_error));
            return LADYBUG_FAILED;
        }
        std::vector<unsigned char> bytes;
        // An exception of the encoder becomes a failure code here, so it does not leave through
        // the C interface.
        try
        {
            if (!encode(extensions[format], encoded_from, bytes))
                return LADYBUG_FAILED;
        }
        catch (const cv::Exception&)
        {
            return LADYBUG_FAILED;
        }
        // Opened, and thereby emptied, only after encoding has succeeded; an image that cannot be
        // encoded leaves an existing file as it was.
        keldo::util::Regular_file_stream out(path, std::ios::out | std::ios::binary | std::ios::trunc);
        if (!out)
            return LADYBUG_FILE_ERROR;
        out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
        // Closed before the state is tested, so that a failure while flushing the last bytes is
        // reported too.
        out.close();
        return out ? LADYBUG_OK : LADYBUG_FILE_ERROR;
    }

} // extern "C"
