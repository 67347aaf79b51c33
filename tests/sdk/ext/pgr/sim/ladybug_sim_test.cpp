/*
 * Drives the simulated Ladybug library through its C interface. A bus file describes the cameras
 * and the calls that should fail; calibration and stream files are written by the simulator itself
 * and read back through the ordinary calls. Rendering runs from a stream frame and its calibration
 * through conversion and texture upload to an off-screen image, whose pixels are compared with the
 * colours that the scene function gives for the same direction. The last tests cover saving images
 * and refusing paths that are not regular files.
 */
#include "keldo/ext/pgr/sim/ladybug.h"
#include "keldo/ext/pgr/sim/scene.h"
#include "support/peers/ladybug_bus.h"
#include "support/read_inputs.h"

#include <gtest/gtest.h>
#include <opencv2/imgcodecs.hpp>

#include <chrono>
#include <cmath>
#include <cstddef>
#include <memory>

namespace
{

using keldo::test::Ladybug_bus;
using keldo::test::ladybug_calls;
using keldo::test::ladybug_calls_of;

// Code that reads these doubles by byte offset depends on this layout; a moved field stops the
// build instead of giving shifted numbers.
static_assert(offsetof(LadybugProcessedImage, dViewParameters) == 40, "the three doubles start at byte 40");

// Ties the SDK handle to a scope, so a test that leaves early through an ASSERT still destroys it.
// The constructor uses EXPECT because the fatal ASSERT macros return from the function and do not
// compile in a constructor.
struct Context
{
    Context() { EXPECT_EQ(ladybugCreateContext(&handle), LADYBUG_OK); }
    ~Context()
    {
        // A handle that is still null means nothing was created, so there is nothing to destroy.
        if (handle)
            ladybugDestroyContext(&handle);
    }
    LadybugContext handle = nullptr;
};

TEST(Ladybug_camera_bus, without_a_bus_file_there_is_no_camera)
{
    keldo::test::Environment_variable none("KELDO_LADYBUG_SIM_BUS", std::nullopt);
    Context context;
    LadybugCameraInfo cameras[10];
    // The count goes in as the capacity of the array and comes back as the number of cameras
    // found.
    uint32_t count = 10;
    ASSERT_EQ(ladybugBusEnumerateCameras(context.handle, cameras, &count), LADYBUG_OK);
    EXPECT_EQ(count, 0u);
    EXPECT_NE(ladybugInitializeFromIndex(context.handle, 0), LADYBUG_OK);
    // The status starts at the value the test does not expect, so a call that left it untouched
    // would fail the check. Zero means the feature is supported, which is why a bus without a
    // "gpu=1" line must give something else.
    int32_t status = 0;
    ASSERT_EQ(ladybugGetContextFeatureSupport(context.handle, LADYBUG_FEATURE_GPU_PROCESSING, &status),
              LADYBUG_OK);
    EXPECT_NE(status, 0);
}

TEST(Ladybug_camera_bus, enumerates_the_cameras_of_the_file_in_order_and_opens_them_by_serial)
{
    Ladybug_bus bus("camera serial=111 kind=3\ncamera serial=222 kind=6\ngpu=1\n");
    Context context;
    LadybugCameraInfo cameras[10];
    uint32_t count = 10;
    ASSERT_EQ(ladybugBusEnumerateCameras(context.handle, cameras, &count), LADYBUG_OK);
    ASSERT_EQ(count, 2u);
    EXPECT_EQ(cameras[0].serialHead, 111u);
    EXPECT_EQ(cameras[0].deviceType, 3);
    EXPECT_EQ(cameras[1].serialHead, 222u);
    EXPECT_EQ(cameras[1].deviceType, 6);
    // An unknown serial number leaves the context usable: the next call opens camera 222 with the
    // same handle.
    EXPECT_EQ(ladybugInitializeFromSerialNumber(context.handle, 333), LADYBUG_NO_CAMERA);
    EXPECT_EQ(ladybugInitializeFromSerialNumber(context.handle, 222), LADYBUG_OK);
    int32_t status = 1;
    ASSERT_EQ(ladybugGetContextFeatureSupport(context.handle, LADYBUG_FEATURE_GPU_PROCESSING, &status),
              LADYBUG_OK);
    EXPECT_EQ(status, 0);
}

TEST(Ladybug_camera_bus, injected_failures_hit_the_named_calls_and_the_log_keeps_the_order)
{
    // "after=1 times=1" lets one call through, fails the next and then stops, giving OK, failure,
    // OK below. The rule without counts fails both stream context calls.
    Ladybug_bus bus("camera serial=1 kind=0\nfail ladybugSetGrabTimeout times=1 after=1\nfail "
                    "ladybugCreateStreamContext\n");
    Context context;
    ASSERT_EQ(ladybugInitializeFromIndex(context.handle, 0), LADYBUG_OK);
    EXPECT_EQ(ladybugSetGrabTimeout(context.handle, 1100), LADYBUG_OK);
    EXPECT_EQ(ladybugSetGrabTimeout(context.handle, 1100), LADYBUG_INJECTED_FAILURE);
    EXPECT_EQ(ladybugSetGrabTimeout(context.handle, 1100), LADYBUG_OK);
    LadybugStreamContext stream = nullptr;
    EXPECT_NE(ladybugCreateStreamContext(&stream), LADYBUG_OK);
    EXPECT_NE(ladybugCreateStreamContext(&stream), LADYBUG_OK);
    // Refused calls are logged like successful ones, with their arguments, so the log shows what
    // was attempted and not only what worked.
    auto calls = ladybug_calls();
    std::vector<std::string> expected{"ladybugCreateContext",       "ladybugInitializeFromIndex 0",
                                      "ladybugSetGrabTimeout 1100", "ladybugSetGrabTimeout 1100",
                                      "ladybugSetGrabTimeout 1100", "ladybugCreateStreamContext",
                                      "ladybugCreateStreamContext"};
    EXPECT_EQ(calls, expected);
}

TEST(Ladybug_camera_grab, frames_carry_running_sequence_numbers_and_cycle_counters)
{
    Ladybug_bus bus("camera serial=77 kind=2 columns=32 rows=24 rate=50 format=6 resolution=9 stippled=0 "
                    "cycle_seconds=10 cycle_count=7900 cycle_offset=1536\n");
    Context context;
    ASSERT_EQ(ladybugInitializeFromSerialNumber(context.handle, 77), LADYBUG_OK);
    ASSERT_EQ(ladybugSetGrabTimeout(context.handle, 1100), LADYBUG_OK);
    LadybugImage image{};
    // Opening the camera is not enough to grab; ladybugStart has to come first.
    EXPECT_EQ(ladybugGrabImage(context.handle, &image), LADYBUG_NOT_STARTED);
    ASSERT_EQ(ladybugStart(context.handle, LADYBUG_DATAFORMAT_ANY), LADYBUG_OK);
    float rate = 0;
    ASSERT_EQ(ladybugGetAbsProperty(context.handle, LADYBUG_FRAME_RATE, &rate), LADYBUG_OK);
    EXPECT_FLOAT_EQ(rate, 50.0f);
    ASSERT_EQ(ladybugGrabImage(context.handle, &image), LADYBUG_OK);
    EXPECT_EQ(image.uiCols, 32u);
    EXPECT_EQ(image.uiRows, 24u);
    EXPECT_EQ(image.dataFormat, 6);
    EXPECT_EQ(image.resolution, 9);
    EXPECT_EQ(image.stippledFormat, 0);
    // Six sensor images of 32 * 24 one-byte samples: 4608 bytes.
    EXPECT_EQ(image.uiDataSizeBytes, 6u * 32 * 24);
    EXPECT_EQ(image.imageInfo.ulSerialNum, 77u);
    EXPECT_EQ(image.imageInfo.ulSequenceId, 0u);
    EXPECT_EQ(image.timeStamp.ulCycleSeconds, 10u);
    EXPECT_EQ(image.timeStamp.ulCycleCount, 7900u);
    EXPECT_EQ(image.timeStamp.ulCycleOffset, 1536u);
    // At 50 frames a second and 8000 cycles a second, a frame lasts 160 cycles. The second frame
    // is therefore due at cycle 7900 + 160 = 8060, which is cycle 60 of the next second.
    ASSERT_EQ(ladybugGrabImage(context.handle, &image), LADYBUG_OK);
    EXPECT_EQ(image.imageInfo.ulSequenceId, 1u);
    EXPECT_EQ(image.timeStamp.ulCycleSeconds, 11u); // 7900 + 160 wraps past 8000
    EXPECT_EQ(image.timeStamp.ulCycleCount, 60u);
}

TEST(Ladybug_camera_grab, a_triggered_camera_times_out_and_a_refused_rate_query_fails)
{
    Ladybug_bus bus("camera serial=5 kind=1 rate_query=0\n");
    Context context;
    ASSERT_EQ(ladybugInitializeFromIndex(context.handle, 0), LADYBUG_OK);
    ASSERT_EQ(ladybugSetGrabTimeout(context.handle, 100), LADYBUG_OK);
    LadybugTriggerMode mode{};
    // The mode is read before it is changed, so that only the on/off switch differs from what the
    // camera reported.
    ASSERT_EQ(ladybugGetTriggerMode(context.handle, &mode), LADYBUG_OK);
    mode.bOnOff = true;
    ASSERT_EQ(ladybugSetTriggerMode(context.handle, &mode, false), LADYBUG_OK);
    ASSERT_EQ(ladybugStart(context.handle, LADYBUG_DATAFORMAT_ANY), LADYBUG_OK);
    float rate = 0;
    EXPECT_NE(ladybugGetAbsProperty(context.handle, LADYBUG_FRAME_RATE, &rate), LADYBUG_OK);
    // Only a lower bound is checked: the grab must really wait out its 100 ms, while a busy
    // machine may take longer without failing the test.
    auto begin = std::chrono::steady_clock::now();
    LadybugImage image{};
    EXPECT_EQ(ladybugGrabImage(context.handle, &image), LADYBUG_TIMEOUT);
    EXPECT_GE(std::chrono::steady_clock::now() - begin, std::chrono::milliseconds(100));
}

// Gives each test its own bus object, whose folder also holds the files that the test writes.
class Ladybug_files : public ::testing::Test
{
  protected:
    std::string path(const std::string& name) const { return (bus_.folder() / name).string(); }

    Ladybug_bus bus_;
};

TEST_F(Ladybug_files, a_calibration_loads_and_missing_or_malformed_ones_fail)
{
    Context context;
    ASSERT_EQ(ladybugSimWriteCalibration(path("good.cal").c_str()), LADYBUG_OK);
    EXPECT_EQ(ladybugLoadConfig(context.handle, path("good.cal").c_str()), LADYBUG_OK);
    EXPECT_EQ(ladybugLoadConfig(context.handle, path("missing.cal").c_str()), LADYBUG_FILE_ERROR);
    std::string good = keldo::test::file_text(path("good.cal"));
    // Cuts the text at its last camera entry, which leaves cameras 0 to 4.
    std::string five_cameras = good.substr(0, good.rfind("camera 5"));
    // Six camera lines again, but camera 4 appears twice and camera 5 is absent, so counting lines
    // would not be enough to refuse it.
    std::string duplicate = five_cameras + "camera 4 yaw 0 pitch 90 roll 0 hfov 100\n";
    // In order: an empty file, another number in the header, one camera too few, a repeated
    // camera, a seventh camera, and text before the header.
    const std::vector<std::string> malformed{"",
                                             "ladybug-calibration 2\n",
                                             five_cameras,
                                             duplicate,
                                             good + "camera 6 yaw 0 pitch 0 roll 0 hfov 100\n",
                                             "garbage\n" + good};
    for (size_t i = 0; i < malformed.size(); ++i)
    {
        keldo::test::write_text(path("bad.cal"), malformed[i]);
        // These files can be read but their content is refused, which is a different result from
        // the file error of a missing file.
        EXPECT_EQ(ladybugLoadConfig(context.handle, path("bad.cal").c_str()), LADYBUG_INVALID_ARGUMENT) << i;
    }
}

TEST_F(Ladybug_files, a_stream_gives_its_frames_in_order_then_its_end_and_writes_its_calibration)
{
    LadybugSimStreamSettings settings{4, 16, 12, 7, 12, LADYBUG_GRBG, 99, nullptr};
    ASSERT_EQ(ladybugSimWriteStream(path("four.pgr").c_str(), &settings), LADYBUG_OK);
    LadybugStreamContext stream = nullptr;
    ASSERT_EQ(ladybugCreateStreamContext(&stream), LADYBUG_OK);
    // A failed open does not spoil the stream context; the next line opens the real file with it.
    EXPECT_NE(ladybugInitializeStreamForReading(stream, path("missing.pgr").c_str(), true), LADYBUG_OK);
    ASSERT_EQ(ladybugInitializeStreamForReading(stream, path("four.pgr").c_str(), true), LADYBUG_OK);
    // The stream carries its own calibration, which is written out as a file here and loaded into
    // a camera context at the end of the test.
    ASSERT_EQ(ladybugGetStreamConfigFile(stream, path("stream.cal").c_str()), LADYBUG_OK);
    uint32_t count = 0;
    ASSERT_EQ(ladybugGetStreamNumOfImages(stream, &count), LADYBUG_OK);
    EXPECT_EQ(count, 4u);
    for (uint32_t i = 0; i < 4; ++i)
    {
        LadybugImage image{};
        ASSERT_EQ(ladybugReadImageFromStream(stream, &image), LADYBUG_OK);
        EXPECT_EQ(image.imageInfo.ulSequenceId, i);
        EXPECT_EQ(image.dataFormat, 7);
        EXPECT_EQ(image.resolution, 12);
        EXPECT_EQ(image.uiDataSizeBytes, 6u * 16 * 12 * 2); // 16-bit samples
    }
    LadybugImage past{};
    // The fifth read of a four-frame stream reports the end with a code of its own, so a reader
    // can tell it from a failure.
    EXPECT_EQ(ladybugReadImageFromStream(stream, &past), LADYBUG_END_OF_STREAM);
    EXPECT_EQ(ladybugStopStream(stream), LADYBUG_OK);
    EXPECT_EQ(ladybugDestroyStreamContext(&stream), LADYBUG_OK);

    // The stream is already destroyed here, so the calibration file has to be complete by itself.
    Context context;
    EXPECT_EQ(ladybugLoadConfig(context.handle, path("stream.cal").c_str()), LADYBUG_OK);
}

// Renders the first frame of a fresh stream with the given settings.
struct Rendered
{
    // Starts as a failure, so the early return after a stream that could not be written is
    // reported as one.
    LadybugError result = LADYBUG_FAILED;
    cv::Mat bgr;
};

// Writes a stream and its calibration into the folder, overwriting those of an earlier call, then
// takes frame 0 through the whole rendering chain on the CPU or GPU calls. On failure the result
// holds the first error and an empty image.
Rendered render_first_frame(const std::string& folder, const LadybugSimStreamSettings& settings,
                            uint32_t output, uint32_t columns, uint32_t rows, bool gpu = false)
{
    std::string stream_path = folder + "/frames.pgr", calibration = folder + "/frames.cal";
    Rendered rendered;
    if (ladybugSimWriteStream(stream_path.c_str(), &settings) != LADYBUG_OK)
        return rendered;
    LadybugStreamContext stream = nullptr;
    ladybugCreateStreamContext(&stream);
    ladybugInitializeStreamForReading(stream, stream_path.c_str(), true);
    ladybugGetStreamConfigFile(stream, calibration.c_str());
    LadybugImage image{};
    ladybugReadImageFromStream(stream, &image);
    Context context;
    LadybugProcessedImage processed{};
    // The two paths use different four-channel orders, and the same value must go to both the
    // conversion and the texture update.
    uint32_t conversion = gpu ? LADYBUG_RGBU : LADYBUG_BGRU;
    // The braced list makes all eight calls, from left to right, before the loop body first runs;
    // the loop then only looks for the first error. The order of the entries is the order of the
    // work: the calibration has to be loaded before the outputs are configured, and the textures
    // updated before the render.
    for (LadybugError step : {ladybugSetFalloffCorrectionFlag(context.handle, true),
                              ladybugLoadConfig(context.handle, calibration.c_str()),
                              ladybugConfigureOutputImages(context.handle, output),
                              ladybugSetOffScreenImageSize(context.handle, output, columns, rows),
                              ladybugSetColorProcessingMethod(context.handle, 7),
                              gpu ? ladybugConvertImageGPU(context.handle, &image, nullptr, conversion)
                                  : ladybugConvertImage(context.handle, &image, nullptr, conversion),
                              gpu ? ladybugUpdateTexturesGPU(context.handle, 6, nullptr, conversion)
                                  : ladybugUpdateTextures(context.handle, 6, nullptr, conversion),
                              ladybugRenderOffScreenImage(context.handle, output, LADYBUG_BGR, &processed)})
    {
        if (step != LADYBUG_OK)
        {
            rendered.result = step;
            ladybugDestroyStreamContext(&stream);
            return rendered;
        }
    }
    rendered.result = LADYBUG_OK;
    // This Mat only wraps memory lent by the SDK. The clone gives the result its own pixels, since
    // the context is destroyed when the function returns.
    rendered.bgr = cv::Mat(static_cast<int>(processed.uiRows), static_cast<int>(processed.uiCols), CV_8UC3,
                           processed.pData)
                       .clone();
    ladybugDestroyStreamContext(&stream);
    return rendered;
}

// Returns the largest difference in a single channel. Scene colours run from 0 to 1, so an
// expected 0.5 becomes 127.5, and a pixel value of 120 is 7.5 away from it.
double colour_distance(const cv::Vec3b& pixel, const cv::Vec3d& expected)
{
    double d = 0;
    for (int k = 0; k < 3; ++k)
        d = std::max(d, std::abs(pixel[k] - expected[k] * 255.0));
    return d;
}

TEST_F(Ladybug_files, every_bayer_pattern_and_sample_width_demosaics_to_the_scene_colours)
{
    using keldo::ext::pgr::sim::scene_colour;
    // Four patterns times two data formats: 1 has 8-bit samples and 7 has 16-bit ones. A pattern
    // read with the wrong offset would swap colours and miss the tolerance below.
    for (int32_t stippled : {LADYBUG_BGGR, LADYBUG_GBRG, LADYBUG_GRBG, LADYBUG_RGGB})
        for (int32_t format : {1, 7})
        {
            LadybugSimStreamSettings settings{1, 96, 72, format, 8, stippled, 1, nullptr};
            auto rendered =
                render_first_frame(bus_.folder().string(), settings, LADYBUG_RECTIFIED_CAM0, 96, 72);
            ASSERT_EQ(rendered.result, LADYBUG_OK);
            // Camera 0 looks along the x axis; a point left of the centre,
            // off the moving marker and off the checker edges.
            cv::Vec3d direction =
                cv::normalize(cv::Vec3d(1.0, std::tan(10 * M_PI / 180), std::tan(10 * M_PI / 180) * 0.6));
            auto axes = keldo::ext::pgr::sim::axes_of(keldo::ext::pgr::sim::default_calibration()[0]);
            double f = keldo::ext::pgr::sim::focal_length(keldo::ext::pgr::sim::default_calibration()[0], 96);
            // Pinhole projection: the offset along an axis divided by the depth, times the focal
            // length in pixels, from the centre of the 96 by 72 image at (48, 36). The 0.5 is
            // taken off because pixel i has its centre at i + 0.5.
            double x = 48 + f * direction.dot(axes.right) / direction.dot(axes.forward) - 0.5;
            // The sign is turned round because rows count downwards while the up axis points
            // upwards.
            double y = 36 - f * direction.dot(axes.up) / direction.dot(axes.forward) - 0.5;
            // cv::Mat::at takes the row first, so y comes before x.
            auto pixel = rendered.bgr.at<cv::Vec3b>(static_cast<int>(std::lround(y)),
                                                    static_cast<int>(std::lround(x)));
            // Interpolated pixels do not match the scene exactly; up to 16 of 255 levels in the
            // worst channel are accepted.
            EXPECT_LT(colour_distance(pixel, scene_colour(direction, 0)), 16.0)
                << "stippled " << stippled << " format " << format << " pixel " << pixel;
        }
}

TEST_F(Ladybug_files, the_panorama_stitches_the_horizon_and_the_gpu_calls_render_alike)
{
    LadybugSimStreamSettings settings{1, 160, 120, 1, 8, LADYBUG_RGGB, 1, nullptr};
    auto cpu = render_first_frame(bus_.folder().string(), settings, LADYBUG_PANORAMIC, 360, 120);
    // This call reuses the same file names, which does not touch the first result because that one
    // owns its pixels.
    auto gpu = render_first_frame(bus_.folder().string(), settings, LADYBUG_PANORAMIC, 360, 120, true);
    // A failed render leaves an empty image, so both results are checked before any pixel is
    // compared.
    ASSERT_EQ(cpu.result, LADYBUG_OK);
    ASSERT_EQ(gpu.result, LADYBUG_OK);
    // A zero maximum norm means that the two images agree in every channel of every pixel, despite
    // the different channel orders on the way.
    EXPECT_EQ(cv::norm(cpu.bgr, gpu.bgr, cv::NORM_INF), 0.0);
    // Just above the horizon every longitude is seen, in the seams between
    // two sensors too (one degree per column; column u looks at 180 - u - 0.5).
    const int row = 50;
    // The panorama is a cylinder: 360 columns cover a circumference of 2 pi radii, so the 120 rows
    // cover 2 pi * 120 / 360 = 2.094 radii. Row 50 lies 0.5 - 50.5 / 120 = 0.0792 of that above
    // the middle, which is 0.166 radii or about 9.4 degrees.
    const double lat = std::atan((0.5 - (row + 0.5) / 120.0) * (2.0 * M_PI * 120.0 / 360.0));
    int wrong = 0;
    for (int u = 0; u < 360; ++u)
    {
        double lon = (180.0 - u - 0.5) * M_PI / 180.0;
        // The remainder is the signed distance to the nearest multiple of 20 degrees. Column 19
        // looks at 160.5, only 0.5 from an edge, and is skipped; column 30 looks at 149.5, 9.5
        // from 140, and is compared. Four columns drop out at each of the 18 edges, which leaves
        // 288.
        if (std::abs(std::remainder(lon * 180 / M_PI, 20.0)) < 2.0)
            continue; // a checker edge
        cv::Vec3d direction(std::cos(lat) * std::cos(lon), std::cos(lat) * std::sin(lon), std::sin(lat));
        if (colour_distance(cpu.bgr.at<cv::Vec3b>(row, u), keldo::ext::pgr::sim::scene_colour(direction, 0)) >
            24.0)
            ++wrong;
    }
    // A few columns may miss the tolerance, but at most 12 of the 288 compared. A sensor placed
    // wrongly would spoil a whole band of columns.
    EXPECT_LE(wrong, 12) << "columns off the scene";
}

TEST_F(Ladybug_files, rendering_needs_its_configuration_and_refuses_other_values)
{
    Context context;
    LadybugProcessedImage processed{};
    // Without a loaded calibration, both configuring and rendering are refused, and with a code
    // that differs from the one for a bad argument.
    EXPECT_EQ(ladybugConfigureOutputImages(context.handle, LADYBUG_PANORAMIC), LADYBUG_NOT_CONFIGURED);
    EXPECT_EQ(ladybugRenderOffScreenImage(context.handle, LADYBUG_PANORAMIC, LADYBUG_BGR, &processed),
              LADYBUG_NOT_CONFIGURED);
    EXPECT_EQ(ladybugSetColorProcessingMethod(context.handle, 11), LADYBUG_INVALID_ARGUMENT);
    // The context still has no calibration here, yet the answer is the invalid argument: a bad
    // output value is reported as such even when nothing is configured.
    EXPECT_EQ(ladybugSetOffScreenImageSize(context.handle, 0x30, 10, 10), LADYBUG_INVALID_ARGUMENT);
    LadybugSimStreamSettings settings{1, 32, 24, 1, 8, LADYBUG_RGGB, 1, nullptr};
    EXPECT_EQ(render_first_frame(bus_.folder().string(), settings, LADYBUG_DOME, 64, 64).result, LADYBUG_OK);
    auto spherical = render_first_frame(bus_.folder().string(), settings, LADYBUG_SPHERICAL, 64, 32);
    ASSERT_EQ(spherical.result, LADYBUG_OK);
    // Width and height differ, so swapped dimensions would be noticed.
    EXPECT_EQ(spherical.bgr.cols, 64);
    EXPECT_EQ(spherical.bgr.rows, 32);
}

TEST_F(Ladybug_files, the_eight_file_formats_are_written_for_their_readers)
{
    cv::Mat bgr(24, 40, CV_8UC3, cv::Scalar(30, 120, 220));
    LadybugProcessedImage image{};
    image.uiCols = 40;
    image.uiRows = 24;
    image.pixelFormat = LADYBUG_BGR;
    // The record only points into the Mat, which therefore has to outlive the saves below.
    image.pData = bgr.data;
    Context context;
    // The channel count is what the file should hold when read back: one for PGM, which stores
    // only grey, and three for the others.
    struct Case
    {
        int32_t format;
        const char* name;
        int channels;
    };
    const Case cases[] = {{LADYBUG_FILEFORMAT_PGM, "a.pgm", 1},   {LADYBUG_FILEFORMAT_PPM, "a.ppm", 3},
                          {LADYBUG_FILEFORMAT_BMP, "a.bmp", 3},   {LADYBUG_FILEFORMAT_JPG, "a.jpg", 3},
                          {LADYBUG_FILEFORMAT_PNG, "a.png", 3},   {LADYBUG_FILEFORMAT_TIFF, "a.tiff", 3},
                          {LADYBUG_FILEFORMAT_EXIF, "a.exif", 3}, {LADYBUG_FILEFORMAT_HDR, "a.hdr", 3}};
    for (const auto& c : cases)
    {
        ASSERT_EQ(ladybugSaveImage(context.handle, &image, path(c.name).c_str(), c.format, true), LADYBUG_OK)
            << c.name;
        // IMREAD_UNCHANGED keeps the channels as stored; the default mode would turn the grey PGM
        // into three channels and hide the difference.
        cv::Mat back = cv::imread(path(c.name), cv::IMREAD_UNCHANGED);
        ASSERT_FALSE(back.empty()) << c.name;
        EXPECT_EQ(back.cols, 40) << c.name;
        EXPECT_EQ(back.rows, 24) << c.name;
        EXPECT_EQ(back.channels(), c.channels) << c.name;
    }
    std::string exif = keldo::test::file_text(path("a.exif"));
    // The EXIF variant is a JPEG file under another name, so it opens with the same two bytes.
    EXPECT_EQ(exif.substr(0, 2), "\xff\xd8");
    // A missing folder is not created on the way; the save fails.
    EXPECT_NE(
        ladybugSaveImage(context.handle, &image, path("missing/a.jpg").c_str(), LADYBUG_FILEFORMAT_JPG, true),
        LADYBUG_OK);
    EXPECT_EQ(ladybugSaveImage(context.handle, &image, path("a.gif").c_str(), 8, true),
              LADYBUG_INVALID_ARGUMENT);
}

// The bus file, a calibration and a stream file are read only as regular
// files (the bus file and the calibration within their bound): a FIFO
// (also through a link), a folder, a socket or a device gives no camera and
// a file error, at once.
TEST(Ladybug_files_named_by_callers, what_is_no_regular_file_is_refused_without_waiting)
{
    namespace fs = std::filesystem;
    using Kind = keldo::util::File_read_failure::Kind;
    // One way of handing a path to the library. The bounded flag says whether that reader limits
    // the file size, which decides if oversized inputs apply to it.
    struct Reader
    {
        const char* name;
        bool bounded;
        // True when it read the file.
        std::function<bool(const fs::path&)> read;
    };
    const std::vector<Reader> readers{
        {"bus file", true,
         [](const fs::path& p)
         {
             // The variable has to be set before the context is created and stay set while the
             // cameras are enumerated, so both live in this scope.
             keldo::test::Environment_variable bus("KELDO_LADYBUG_SIM_BUS", p.string());
             Context context;
             LadybugCameraInfo cameras[10];
             uint32_t count = 10;
             // A refused bus file is not an error for the caller: enumeration succeeds with no
             // cameras, and only the count tells the cases apart.
             EXPECT_EQ(ladybugBusEnumerateCameras(context.handle, cameras, &count), LADYBUG_OK);
             return count > 0;
         }},
        {"calibration", true,
         [](const fs::path& p)
         {
             Context context;
             // Only the file error counts as refused. A file that was read but has bad content
             // gives another code and would be reported here as read.
             return ladybugLoadConfig(context.handle, p.c_str()) != LADYBUG_FILE_ERROR;
         }},
        {"stream file", false,
         [](const fs::path& p)
         {
             LadybugStreamContext stream = nullptr;
             EXPECT_EQ(ladybugCreateStreamContext(&stream), LADYBUG_OK);
             const bool read =
                 ladybugInitializeStreamForReading(stream, p.c_str(), true) != LADYBUG_FILE_ERROR;
             ladybugDestroyStreamContext(&stream);
             return read;
         }},
    };
    for (const auto& reader : readers)
        for (const auto& input : keldo::test::read_inputs())
        {
            // Inputs that a reader should accept are skipped, and so are oversized ones for the
            // stream reader, which has no bound. The first test also guards the dereference in the
            // second.
            if (!input.refused || (*input.refused == Kind::Too_large && !reader.bounded))
                continue;
            SCOPED_TRACE(std::string(reader.name) + " of " + input.name);
            keldo::test::Temporary_folder folder;
            const fs::path path = folder.path() / "input";
            // Declared after the folder, so whatever it holds is let go before the folder is
            // removed.
            keldo::test::Held_inputs held;
            // An input that could not be made is passed over instead of counted as a failure.
            if (!keldo::test::make_read_input(input, path, held))
                continue;
            // There is no time limit here: a reader that waited, for instance for a writer on the
            // FIFO, would hang the test at this line.
            EXPECT_FALSE(reader.read(path));
        }
}

} // namespace
