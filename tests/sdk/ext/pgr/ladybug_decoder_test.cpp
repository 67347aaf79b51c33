/*
 * Runs Ladybug_decoder against a simulated Ladybug SDK and checks its results, its setup state and
 * the SDK calls it makes. Text lines written to the bus choose the behaviour of the simulation,
 * such as a call that fails a given number of times, and ladybug_calls_of returns the logged calls
 * by name. The base fixture prepares a calibration file, settings and frames. The parameterized
 * fixture adds the CUDA environment, which has to be in place before a decoder is initialized.
 */
#include "keldo/ext/pgr/decoder/ladybug_decoder.h"
#include "support/captured_log.h"
#include "support/environment_variable.h"
#include "support/peers/ladybug_bus.h"

#include <gtest/gtest.h>

#include <chrono>
#include <optional>

namespace
{

using keldo::ext::pgr::Image;
using keldo::ext::pgr::decoder::Ladybug_decoder;
using keldo::ext::pgr::decoder::Ladybug_decoder_settings;
using keldo::test::Ladybug_bus;
using keldo::test::ladybug_calls_of;

class Ladybug_decoder_test : public ::testing::Test
{
  protected:
    void SetUp() override
    {
        // bus_lines is virtual and called from SetUp, not from a constructor, so a derived
        // fixture's version is used.
        bus_.write(bus_lines());
        calibration_ = (bus_.folder() / "pgr_configuration.cal").string();
        ASSERT_EQ(ladybugSimWriteCalibration(calibration_.c_str()), LADYBUG_OK);
        settings_.configuration_path = calibration_;
        // Index 6 selects the output image 0x40 << 6 = 0x1000, the value expected in the logged
        // calls.
        settings_.output_image = 6;
        settings_.width = 128;
        settings_.height = 64;
    }
    virtual std::string bus_lines() const { return {}; }

    // One frame of six sensors of 32 by 24 in the data format.
    std::shared_ptr<const Image> frame(int32_t data_format = 1) const
    {
        // The frame takes the way of a real recording: it is written to a stream file and read
        // back through the SDK. The file name is fixed, so each call replaces the file of the
        // last.
        std::string path = (bus_.folder() / "frame.pgr").string();
        LadybugSimStreamSettings stream{1, 32, 24, data_format, 8, LADYBUG_RGGB, 1, nullptr};
        EXPECT_EQ(ladybugSimWriteStream(path.c_str(), &stream), LADYBUG_OK);
        LadybugStreamContext context = nullptr;
        ladybugCreateStreamContext(&context);
        ladybugInitializeStreamForReading(context, path.c_str(), true);
        LadybugImage record{};
        EXPECT_EQ(ladybugReadImageFromStream(context, &record), LADYBUG_OK);
        // The image is made while the stream context that filled the record still exists; the
        // context is destroyed only afterwards.
        std::shared_ptr<const Image> image = Image::copy_of(record);
        ladybugDestroyStreamContext(&context);
        return image;
    }

    Ladybug_bus bus_;
    std::string calibration_;
    Ladybug_decoder_settings settings_;
};

TEST_F(Ladybug_decoder_test, renders_a_panorama_on_the_cpu_in_the_order_of_its_calls)
{
    Ladybug_decoder decoder;
    ASSERT_TRUE(decoder.initialize(settings_));
    EXPECT_EQ(decoder.setup_state(), Ladybug_decoder::configured);
    auto image = decoder.decode(frame());
    ASSERT_TRUE(image);
    EXPECT_EQ(image->columns(), 128u);
    EXPECT_EQ(image->rows(), 64u);
    EXPECT_EQ(image->pixel_format(), 4u);
    // Three bytes per pixel without row padding: 128 * 64 * 3 = 24576.
    EXPECT_EQ(image->data_size(), 128u * 64 * 3);
    EXPECT_EQ(ladybug_calls_of("ladybugLoadConfig"),
              std::vector<std::string>{"ladybugLoadConfig " + calibration_});
    EXPECT_EQ(ladybug_calls_of("ladybugSetOffScreenImageSize"),
              std::vector<std::string>{"ladybugSetOffScreenImageSize 0x1000 128 64"});
    EXPECT_EQ(ladybug_calls_of("ladybugSetColorProcessingMethod"),
              std::vector<std::string>{"ladybugSetColorProcessingMethod 7"});
    EXPECT_EQ(ladybug_calls_of("ladybugRenderOffScreenImage"),
              std::vector<std::string>{"ladybugRenderOffScreenImage 0x1000 0x10000001"});
    // The settings of the fixture ask for neither correction, so the decoder must leave these SDK
    // functions uncalled.
    EXPECT_TRUE(ladybug_calls_of("ladybugSetFalloffCorrectionFlag").empty());
    EXPECT_TRUE(ladybug_calls_of("ladybugSetBlendingParams").empty());
}

TEST_F(Ladybug_decoder_test, configures_the_output_image_of_each_index)
{
    for (int32_t i = 0; i < 10; ++i)
    {
        // Each pass uses a bus of its own and expects exactly one configuration call. The
        // calibration file stays in the folder of bus_, which lives on.
        keldo::test::Ladybug_bus bus;
        Ladybug_decoder decoder;
        settings_.output_image = i;
        ASSERT_TRUE(decoder.initialize(settings_)) << i;
        // Each index stands for one bit, from 0x40 for 0 up to 0x8000 for 9.
        EXPECT_EQ(ladybug_calls_of("ladybugConfigureOutputImages"),
                  std::vector<std::string>{"ladybugConfigureOutputImages " + keldo::test::hex_of(0x40u << i)})
            << i;
    }
}

TEST_F(Ladybug_decoder_test, repeats_a_refused_output_configuration_once)
{
    struct Case
    {
        const char* fail;
        bool initialized;
    };
    // With times=1 the first call is refused and the repeat succeeds. With times=2 both are
    // refused and initialize gives up, so two calls are logged either way.
    for (const Case& c : {Case{"times=1", true}, Case{"times=2", false}})
    {
        bus_.write(std::string("fail ladybugConfigureOutputImages ") + c.fail + "\n");
        // Without this the second case would also count the calls of the first.
        ladybugSimClearCallLog();
        Ladybug_decoder decoder;
        EXPECT_EQ(decoder.initialize(settings_), c.initialized) << c.fail;
        EXPECT_EQ(ladybug_calls_of("ladybugConfigureOutputImages").size(), 2u) << c.fail;
    }
}

TEST_F(Ladybug_decoder_test, a_configuration_that_fails_to_load_answers_every_frame_with_nothing)
{
    settings_.configuration_path = (bus_.folder() / "missing.cal").string();
    Ladybug_decoder decoder;
    auto begin = std::chrono::steady_clock::now();
    EXPECT_FALSE(decoder.initialize(settings_));
    // A bad configuration is reported without the wait of about one second that a missing SDK
    // context causes in the next test.
    EXPECT_LT(std::chrono::steady_clock::now() - begin, std::chrono::milliseconds(900));
    EXPECT_EQ(decoder.setup_state(), Ladybug_decoder::configuration_failed);
    EXPECT_FALSE(decoder.decode(frame()));
    EXPECT_TRUE(ladybug_calls_of("ladybugConvertImage").empty());
}

TEST_F(Ladybug_decoder_test,
       an_sdk_context_that_cannot_be_created_gives_false_after_a_second_and_no_blocked_decode)
{
    bus_.write("fail ladybugCreateContext\n");
    auto image = frame();
    Ladybug_decoder decoder;
    auto begin = std::chrono::steady_clock::now();
    EXPECT_FALSE(decoder.initialize(settings_));
    // The bound lies 50 ms below a second to leave room for timer inaccuracy.
    EXPECT_GE(std::chrono::steady_clock::now() - begin, std::chrono::milliseconds(950));
    EXPECT_FALSE(decoder.decode(image));
}

TEST_F(Ladybug_decoder_test,
       settings_without_a_size_leave_it_unconfigured_and_frames_are_answered_with_nothing)
{
    settings_.height.reset();
    auto image = frame();
    Ladybug_decoder decoder;
    EXPECT_FALSE(decoder.initialize(settings_));
    // Incomplete settings count as not_configured, unlike a file that cannot be loaded, which
    // gives configuration_failed. A width alone is not enough.
    EXPECT_EQ(decoder.setup_state(), Ladybug_decoder::not_configured);
    EXPECT_FALSE(decoder.decode(image));
}

TEST_F(Ladybug_decoder_test, a_failed_render_loses_only_its_frame)
{
    bus_.write("fail ladybugRenderOffScreenImage times=1\n");
    Ladybug_decoder decoder;
    ASSERT_TRUE(decoder.initialize(settings_));
    auto image = frame();
    EXPECT_FALSE(decoder.decode(image));
    // The same image succeeds now, since only one render was set to fail. The decoder keeps its
    // configuration and needs no new initialize.
    EXPECT_TRUE(decoder.decode(image));
}

// The CUDA machine of a case: no driver, or the test driver with a valid
// device, with or without its runtime.
enum class Cuda
{
    none,
    device,
    device_and_runtime
};

// One row of the parameterized test: the form to run, and the expected pixel format and colour
// processing method as they appear in the call log.
struct Conversion
{
    bool gpu;
    int32_t data_format;
    const char* convert;
    const char* method;
    Cuda cuda = Cuda::none;
};

class Ladybug_decoder_forms : public Ladybug_decoder_test, public ::testing::WithParamInterface<Conversion>
{
  protected:
    void SetUp() override
    {
        const Cuda cuda = GetParam().cuda;
        // The variables are set before the base setup and before any decoder exists. A path that
        // does not exist stands for a missing library, so the result does not depend on the CUDA
        // installation of the machine.
        driver_.emplace("KELDO_CUDA_DRIVER_LIBRARY",
                        cuda == Cuda::none ? "/nonexistent/libcuda.so.1" : KELDO_TEST_CUDA_SHIM);
        runtime_.emplace("KELDO_CUDA_RUNTIME_LIBRARY", cuda == Cuda::device_and_runtime
                                                           ? KELDO_TEST_CUDA_SHIM
                                                           : "/nonexistent/libcudart.so");
        shim_mode_.emplace("KELDO_CUDA_SHIM_MODE", "3.0");
        Ladybug_decoder_test::SetUp();
    }
    std::string bus_lines() const override { return GetParam().gpu ? "gpu=1\n" : ""; }

    std::optional<keldo::test::Environment_variable> driver_;
    std::optional<keldo::test::Environment_variable> runtime_;
    std::optional<keldo::test::Environment_variable> shim_mode_;
};

TEST_P(Ladybug_decoder_forms, convert_with_the_pixel_format_of_the_form_and_the_sample_width)
{
    const Conversion& c = GetParam();
    keldo::test::Captured_log log;
    Ladybug_decoder decoder;
    ASSERT_TRUE(decoder.initialize(settings_));
    ASSERT_TRUE(decoder.decode(frame(c.data_format)));
    // Only the GPU form asks for the CUDA context of device 0.
    EXPECT_EQ(log.contains("CUDA context 0 is valid constructed."), c.gpu && c.cuda != Cuda::none);
    const std::string convert = c.gpu ? "ladybugConvertImageGPU" : "ladybugConvertImage";
    const std::string update = c.gpu ? "ladybugUpdateTexturesGPU" : "ladybugUpdateTextures";
    // Device buffers are handed over only when a valid device reserved them;
    // otherwise the SDK keeps the converted images in its own memory.
    const std::string buffers = c.cuda == Cuda::device_and_runtime ? "buffers " : "none ";
    // For the GPU form with data format 7, device and runtime, the expected line is
    // "ladybugConvertImageGPU buffers 0x20000004". With the device but no runtime, "none" takes
    // the place of "buffers".
    EXPECT_EQ(ladybug_calls_of(convert), std::vector<std::string>{convert + " " + buffers + c.convert});
    EXPECT_EQ(ladybug_calls_of(update), std::vector<std::string>{update + " 6 " + buffers + c.convert});
    EXPECT_EQ(ladybug_calls_of("ladybugSetColorProcessingMethod"),
              std::vector<std::string>{std::string("ladybugSetColorProcessingMethod ") + c.method});
    // The render call keeps the same output format in all forms; only conversion and texture
    // update follow the sample width.
    EXPECT_EQ(ladybug_calls_of("ladybugRenderOffScreenImage"),
              std::vector<std::string>{"ladybugRenderOffScreenImage 0x1000 0x10000001"});
}

std::string conversion_name(const ::testing::TestParamInfo<Conversion>& info)
{
    // Indexed by the value of Cuda, so the order must follow the enum. The suffix keeps names
    // unique, which GoogleTest requires: two GPU rows with data format 6 differ only in it.
    static const char* const cuda[] = {"", "_cuda_device", "_cuda_device_and_runtime"};
    return std::string(info.param.gpu ? "gpu" : "cpu") + "_data_format_" +
           std::to_string(info.param.data_format) + cuda[static_cast<int>(info.param.cuda)];
}

INSTANTIATE_TEST_SUITE_P(Pgr, Ladybug_decoder_forms,
                         ::testing::Values(Conversion{false, 6, "0x10000002", "7"},
                                           Conversion{false, 7, "0x10000004", "7"},
                                           Conversion{true, 6, "0x20000002", "8"},
                                           Conversion{true, 7, "0x20000004", "8"},
                                           Conversion{true, 6, "0x20000002", "8", Cuda::device},
                                           Conversion{true, 7, "0x20000004", "8", Cuda::device_and_runtime}),
                         conversion_name);

} // namespace
