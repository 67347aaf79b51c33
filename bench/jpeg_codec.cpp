// The JPEG layer's Memory_encoder::encode and Memory_decoder::decode in
// MPixel/s beside libjpeg-turbo's own TurboJPEG calls (tjCompress2 and
// tjDecompress2, accurate DCT) on the same image with the same quality and
// subsampling, at 640x480, 1920x1080 and 3840x2160, quality 75 and 90,
// colour (4:2:0) and grey; and beside them the JPEG Encoder and JPEG Decoder
// components, as the service loads them, on containers holding the same
// image, under the clone and replace policies. All sides of a case run in
// turn over several rounds; each ratio is of the medians, wall and process
// CPU time each, against the same TurboJPEG reference.
//     keldo_bench_jpeg_codec [rounds]
#include "keldo/cmp/msg/base_type_message.h"
#include "keldo/ext/jpeg/jpeg_decoder.h"
#include "keldo/ext/jpeg/jpeg_encoder.h"
#include "keldo/pb/container/v1/BaseType.pb.h"

#include "plugins/jpeg/jpeg_plugin.h"
#include "support/data/raw_video.h"

#include <turbojpeg.h>

#include <time.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

namespace
{

using namespace keldo::ext::jpeg;
namespace pbc = keldo::pb::container::v1;
namespace pbd = pbc::data;
using keldo::test::Jpeg_plugin;

// Both figures are speeds, so a ratio to the reference above 1 means that the Keldo side is
// faster.
struct Rate
{
    double wall; // MPixel per wall second
    double cpu;  // MPixel per process CPU second
};

// Serves both clocks used by measure. The process CPU clock adds up the time of the threads in the
// process, so a component that worked on a thread of its own would still be charged for it.
double seconds(clockid_t clock)
{
    timespec t = {};
    clock_gettime(clock, &t);
    return double(t.tv_sec) + double(t.tv_nsec) * 1e-9;
}

// Runs the work until at least 0.3 s of wall time have passed in it; what
// prepares each run (a fresh input, dropping the last output) is not timed.
Rate measure(double mpixels, const std::function<void()>& work, const std::function<void()>& prepare = {})
{
    // These sums grow only by the time spent inside work, so the loop's end does not depend on how
    // long the preparation takes.
    double wall = 0, cpu = 0;
    int runs = 0;
    do
    {
        // An empty std::function tests false; calling it would throw std::bad_function_call. The
        // codec sides and the reference pass none.
        if (prepare)
            prepare();
        const double wall0 = seconds(CLOCK_MONOTONIC), cpu0 = seconds(CLOCK_PROCESS_CPUTIME_ID);
        work();
        wall += seconds(CLOCK_MONOTONIC) - wall0;
        cpu += seconds(CLOCK_PROCESS_CPUTIME_ID) - cpu0;
        ++runs;
    } while (wall < 0.3);
    // For a 1920x1080 image of 2.0736 MPixel, 30 runs in 0.31 s give about 200.7 MPixel/s. The
    // loop body runs at least once and ends only with wall at 0.3 or more, so that divisor is
    // never zero.
    return {mpixels * runs / wall, mpixels * runs / cpu};
}

// Sorts its own copy. For an even count it takes the upper of the two middle values, so four
// rounds yield the third smallest; no values yield 0.
double median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    return values.empty() ? 0 : values[values.size() / 2];
}

// One competitor against the reference. The name is a bare pointer that is not copied, so it must
// outlive the Side; the names used here are string literals. A call of run gives the figure for
// one round.
struct Side
{
    const char* name;
    std::function<Rate()> run;
};

// The reference and every Keldo side in turn, the first changing from round
// to round; a line for each Keldo side with its ratio to the reference.
void compare(const std::string& what, int rounds, const std::function<Rate()>& bare,
             const std::vector<Side>& keldo)
{
    // Index 0 is the reference and index k + 1 is keldo[k], in the result vectors as well as in
    // the turn order.
    const std::size_t sides = keldo.size() + 1;
    std::vector<std::vector<double>> wall(sides), cpu(sides);
    for (int round = 0; round < rounds; ++round)
        for (std::size_t turn = 0; turn < sides; ++turn)
        {
            // Rotates the starting side so that none always profits from, or suffers for, its
            // place in the round. With four sides, round 0 runs 0, 1, 2, 3 and round 1 runs 1, 2,
            // 3, 0.
            const std::size_t side = (turn + std::size_t(round)) % sides;
            const Rate rate = side == 0 ? bare() : keldo[side - 1].run();
            wall[side].push_back(rate.wall);
            cpu[side].push_back(rate.cpu);
        }
    // Starts at 1 because the reference has no line of its own; its medians are repeated beside
    // each Keldo side.
    for (std::size_t side = 1; side < sides; ++side)
        std::printf("%-26s %-17s %7.1f MPixel/s wall %7.1f cpu | TurboJPEG %7.1f wall %7.1f cpu | ratio wall "
                    "%.2f cpu %.2f\n",
                    what.c_str(), keldo[side - 1].name, median(wall[side]), median(cpu[side]),
                    median(wall[0]), median(cpu[0]), median(wall[side]) / median(wall[0]),
                    median(cpu[side]) / median(cpu[0]));
}

// A container of one video item, as a camera sends it.
std::shared_ptr<const keldo::cmp::Message> container_of(pbd::MediaCodecProperties::MediaCodecId codec,
                                                        pbd::VideoCodecProperties::PixelFormatType format,
                                                        std::uint32_t width, std::uint32_t height,
                                                        const unsigned char* bytes, std::size_t size)
{
    auto message = std::make_shared<pbc::BaseType>();
    message->set_sourceid("camera");
    auto* item = message->add_data();
    keldo::test::set_video(*item, codec, format, width, height);
    // Copies the bytes into the message. A container therefore stays valid without the image it
    // came from, but building one costs a full copy, which is why the component sides build theirs
    // outside the timed part.
    item->set_buffer(bytes, size);
    return keldo::test::base_type_message(std::move(message));
}

// Refuses to go on unless the component sent one container whose item
// carries the codec it should have produced (a pass-through is no figure).
void check_output(const Jpeg_plugin& component, std::int32_t codec)
{
    const auto sent = component.outputs->all();
    // The outputs are cleared before a run, so anything but one message means that the component
    // dropped the container or split it.
    if (sent.size() != 1)
        throw std::runtime_error("component sent " + std::to_string(sent.size()) + " messages");
    // The cast is unchecked: it relies on the component sending the same message type that it was
    // given.
    const auto container =
        std::static_pointer_cast<const keldo::cmp::msg::Base_type_safe_message>(sent[0].message)
            ->get_base_type_safe()
            ->read();
    // The item count is tested first, so data(0) is read only when there is exactly one item. A
    // codec id that was not set reads as its default value and is compared like any other.
    if (container->data_size() != 1 || container->data(0)
                                               .metadata()
                                               .codec()
                                               .properties()
                                               .GetExtension(pbd::MediaCodecProperties::MediaProperties)
                                               .codecid() != codec)
        throw std::runtime_error("component did not convert the item");
}

// The component under clone and under replace: a clone leaves its input
// as it was, so one input serves every run; a replace rewrites it, so each
// run gets a fresh one. The last run's output is checked and dropped
// before the next run.
std::vector<Side>
component_sides(const std::string& plugin, const char* input_pipe,
                const std::vector<std::pair<std::string, keldo::cmp::Property_value>>& values,
                std::int32_t produced, double mpixels,
                const std::function<keldo::cmp::Component::Input_message()>& input,
                std::vector<std::unique_ptr<Jpeg_plugin>>& components)
{
    // The sides refer to the components, while the caller's vector owns them. That vector must
    // therefore live at least as long as the returned sides.
    std::vector<Side> sides;
    for (const char* policy : {"clone", "replace"})
    {
        // Works on a copy, so the policy added for clone is not still in the list when replace is
        // configured.
        auto properties = values;
        properties.emplace_back("data_processing_policy", std::string(policy));
        components.push_back(std::make_unique<Jpeg_plugin>(plugin, properties));
        // The plugin sits on the heap behind a unique_ptr, so this reference, which the lambda
        // below captures, stays valid when the vector grows.
        Jpeg_plugin& component = *components.back();
        if (!component.started)
            throw std::runtime_error(plugin + " did not start");
        const bool fresh = std::string(policy) == "replace";
        // Held by a shared_ptr so that the lambda, whose captures are const, can still replace the
        // message it points to, and so that copies of the std::function work on the same input.
        auto message = std::make_shared<keldo::cmp::Component::Input_message>(input());
        // Captures by value what would end with this loop pass or this call. The input function
        // itself refers to the caller's image and size, so the sides must be run while those still
        // exist.
        sides.push_back({fresh ? "replace component" : "clone component",
                         [&component, input_pipe, produced, mpixels, fresh, message, input]
                         {
                             return measure(
                                 mpixels,
                                 [&]
                                 {
                                     // Only this call is timed. A refused container throws, since
                                     // a refusal would return quickly and look like a high speed.
                                     if (!component.receive(*message, input_pipe))
                                         throw std::runtime_error("component refused the container");
                                 },
                                 [&]
                                 {
                                     // Before a component's very first run there is no output to
                                     // check. Later calls find the output of the run before,
                                     // including the last one of the previous round.
                                     if (component.outputs->count() > 0)
                                         check_output(component, produced);
                                     // Cleared here, outside the timing, so that freeing the old
                                     // output is not charged to the component and the next check
                                     // sees one run only.
                                     component.outputs->clear();
                                     // After a replace run the message holds the converted item,
                                     // which would no longer be valid input for the same
                                     // conversion.
                                     if (fresh)
                                         *message = input();
                                 });
                         }});
    }
    return sides;
}

// Builds a smooth gradient with a little noise on it, so the image is neither trivially flat nor
// pure noise to compress.
Raw_image picture(std::uint32_t width, std::uint32_t height, Color_space space)
{
    Raw_image image(Image_format{width, height, space});
    const std::size_t components = image.format().components();
    // A fixed seed makes the picture the same for the same size and colour space, so results from
    // separate runs of the program refer to equal input.
    unsigned seed = 12345;
    for (std::uint32_t y = 0; y < height; ++y)
        for (std::uint32_t x = 0; x < width; ++x)
            for (std::size_t c = 0; c < components; ++c)
            {
                // Unsigned arithmetic wraps around by definition, which the generator depends on.
                // Bits 16 to 19 are used because the lowest bits of such a generator repeat after
                // a short cycle.
                seed = seed * 1103515245u + 12345u;
                // At x = 100, y = 50, c = 1 the gradient is (200 + 100) / 4 = 75, and the noise
                // adds 0 to 15. Sums above 255 wrap in the cast, which makes the gradient start
                // again from dark.
                image.row(y)[x * components + c] =
                    static_cast<unsigned char>((x * (c + 1) + y * 2) / 4 + ((seed >> 16) & 15));
            }
    return image;
}

} // namespace

int main(int argc, char** argv)
{
    // Text that is not a number reads as 0 and is raised to 1, so each median has at least one
    // value.
    const int rounds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 5;
    struct Size
    {
        std::uint32_t width, height;
    };
    const Size sizes[] = {{640, 480}, {1920, 1080}, {3840, 2160}};
    // Created once and reused for the sizes and qualities below, so setting up the library is
    // never part of a measurement.
    tjhandle compressor = tjInitCompress();
    tjhandle decompressor = tjInitDecompress();
    if (!compressor || !decompressor)
        throw std::runtime_error("TurboJPEG did not start");
    std::printf("target: ratio >= 0.9 for encoding and decoding at 1920x1080\n");
    for (const Size& size : sizes)
        for (const std::uint32_t quality : {75u, 90u})
            for (const Color_space space : {Color_space::Rgb, Color_space::Grayscale})
            {
                const Raw_image image = picture(size.width, size.height, space);
                const bool grey = space == Color_space::Grayscale;
                // 1920x1080 gives 2.0736. The product is formed in double, and the same value goes
                // to the reference and to the Keldo sides.
                const double mpixels = double(size.width) * size.height / 1e6;
                const std::string name = std::to_string(size.width) + "x" + std::to_string(size.height) +
                                         " q" + std::to_string(quality) + (grey ? " grey" : " 4:2:0");
                Memory_encoder encoder;
                const int pixel_format = grey ? TJPF_GRAY : TJPF_RGB;
                const int subsampling = grey ? TJSAMP_GRAY : TJSAMP_420;
                const auto raw_format = grey ? pbd::VideoCodecProperties::PIX_FMT_GRAY8
                                             : pbd::VideoCodecProperties::PIX_FMT_RGB24;
                // Declared before the lists of sides, so it is destroyed after them. The encoder
                // and decoder components both stay here until the end of the case.
                std::vector<std::unique_ptr<Jpeg_plugin>> components;
                // The encoded result is dropped inside the timed call, so its release counts, as
                // the tjFree does on the reference side.
                std::vector<Side> encoders = {
                    {"codec", [&] { return measure(mpixels, [&] { encoder.encode(image, &quality); }); }}};
                for (auto& side : component_sides(
                         "jpeg_encoder", "Safe input", {{"quality", std::int32_t(quality)}},
                         pbd::MediaCodecProperties::CODEC_ID_MJPEG, mpixels,
                         [&]
                         {
                             return container_of(pbd::MediaCodecProperties::CODEC_ID_RAWVIDEO, raw_format,
                                                 size.width, size.height, image.data(), image.byte_size());
                         },
                         components))
                    encoders.push_back(std::move(side));
                compare(
                    "encode " + name, rounds,
                    [&]
                    {
                        return measure(mpixels,
                                       [&]
                                       {
                                           // A null pointer with size 0 makes TurboJPEG allocate
                                           // the output itself, so the reference pays for its
                                           // buffer on every run.
                                           unsigned char* out = nullptr;
                                           unsigned long out_size = 0;
                                           // The 0 after the width is the row pitch and means
                                           // tightly packed rows, so the image data must have no
                                           // padding between rows.
                                           if (tjCompress2(compressor, image.data(), int(size.width), 0,
                                                           int(size.height), pixel_format, &out, &out_size,
                                                           subsampling, int(quality),
                                                           TJFLAG_ACCURATEDCT) != 0)
                                               throw std::runtime_error(tjGetErrorStr2(compressor));
                                           // The buffer came from TurboJPEG's allocator and has to
                                           // go back through tjFree. Doing it inside the timed
                                           // work also keeps memory from piling up over the runs.
                                           tjFree(out);
                                       });
                    },
                    encoders);
                // One JPEG, made by the Keldo encoder, is the input of all decoding sides, so they
                // differ only in the decoder.
                const Image encoded = encoder.encode(image, &quality);
                Memory_decoder decoder;
                // The decoded image has the same size and pixel format as the original, so its
                // byte count fits exactly. The reference reuses this buffer and does not allocate
                // it during the timed runs.
                std::vector<unsigned char> pixels(image.byte_size());
                std::vector<Side> decoders = {
                    {"codec", [&]
                     { return measure(mpixels, [&] { decoder.decode(encoded.data(), encoded.size()); }); }}};
                for (auto& side : component_sides(
                         "jpeg_decoder", "input", {{"color_space", std::string(grey ? "grayscale" : "rgb")}},
                         pbd::MediaCodecProperties::CODEC_ID_RAWVIDEO, mpixels,
                         [&]
                         {
                             // The metadata must describe the JPEG as it is stored, so colour is
                             // declared as YUV 4:2:0 here, although the component is asked to
                             // deliver RGB.
                             return container_of(pbd::MediaCodecProperties::CODEC_ID_MJPEG,
                                                 grey ? pbd::VideoCodecProperties::PIX_FMT_GRAY8
                                                      : pbd::VideoCodecProperties::PIX_FMT_YUVJ420P,
                                                 size.width, size.height, encoded.data(), encoded.size());
                         },
                         components))
                    decoders.push_back(std::move(side));
                compare(
                    "decode " + name, rounds,
                    [&]
                    {
                        return measure(mpixels,
                                       [&]
                                       {
                                           // The pitch of 0 again means packed rows, matching the
                                           // size of the pixels buffer.
                                           if (tjDecompress2(decompressor, encoded.data(), encoded.size(),
                                                             pixels.data(), int(size.width), 0,
                                                             int(size.height), pixel_format,
                                                             TJFLAG_ACCURATEDCT) != 0)
                                               throw std::runtime_error(tjGetErrorStr2(decompressor));
                                       });
                    },
                    decoders);
            }
    // Released only after the last case, because the reference lambdas use both handles by
    // reference.
    tjDestroy(compressor);
    tjDestroy(decompressor);
    return 0;
}
