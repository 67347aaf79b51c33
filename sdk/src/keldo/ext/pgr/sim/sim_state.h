// Inner state of the simulated Ladybug camera library: the camera bus read
// from the test-owned bus file, the call log, contexts and the synthetic scene.
#pragma once

#include "keldo/ext/pgr/sim/ladybug.h"
#include "keldo/ext/pgr/sim/scene.h"

#include <opencv2/core.hpp>

#include <array>
#include <chrono>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace keldo::ext::pgr::sim
{

struct Camera
{
    uint32_t serial = 0;
    int32_t kind = 0;
    uint32_t columns = 64;
    uint32_t rows = 48;
    int32_t data_format = 1;
    int32_t resolution = 8;
    int32_t stippled_format = LADYBUG_RGGB;
    float frame_rate = 10.0f;
    bool frame_rate_query = true;
    uint32_t cycle_seconds = 0;
    uint32_t cycle_count = 0;
    uint32_t cycle_offset = 0;
};

struct Bus
{
    std::vector<Camera> cameras;
    bool gpu = false;
};

// Reads the bus file when it changed; the bus is empty without one.
Bus current_bus();

// Logs the call and answers an injected failure of it (LADYBUG_OK otherwise).
LadybugError enter(const char* name, const std::string& arguments = {});

std::string hex(uint32_t value);

// Logs the call and leaves the operation with an injected failure.
#define KELDO_LADYBUG_ENTER(...)                                                                             \
    do                                                                                                       \
    {                                                                                                        \
        LadybugError injected_ = ::keldo::ext::pgr::sim::enter(__VA_ARGS__);                                 \
        if (injected_ != LADYBUG_OK)                                                                         \
            return injected_;                                                                                \
    } while (false)

struct Render_cache;

struct Camera_state
{
    Camera camera;
    bool initialized = false;
    bool started = false;
    uint32_t grab_timeout_ms = 1000;
    LadybugTriggerMode trigger{};
    std::optional<float> frame_rate;
    bool auto_jpeg = true;
    uint32_t jpeg_quality = 80;
    std::map<int32_t, std::array<uint32_t, 3>> properties;
    uint32_t sequence = 0;
    uint32_t cycle_seconds = 0;
    uint32_t cycle_count = 0;
    uint32_t cycle_offset = 0;
    int32_t data_format = LADYBUG_DATAFORMAT_ANY;
    std::chrono::steady_clock::time_point next_frame{};
    std::vector<unsigned char> frame;
};

struct Render_state
{
    std::optional<Calibration> calibration;
    float attenuation = 1.0f;
    bool falloff_correction = false;
    uint32_t outputs = 0;
    std::map<uint32_t, std::pair<uint32_t, uint32_t>> sizes;
    double max_blending_width = 100.0;
    int32_t color_method = 2;
    std::array<cv::Mat, LADYBUG_NUM_CAMERAS> converted; // 8-bit or 16-bit BGR
    std::array<cv::Mat, LADYBUG_NUM_CAMERAS> textures;  // 8-bit BGR
    bool textures_ready = false;
    std::vector<unsigned char> rendered;
    std::shared_ptr<Render_cache> cache;
};

} // namespace keldo::ext::pgr::sim

struct LadybugContextData
{
    std::mutex mutex;
    keldo::ext::pgr::sim::Camera_state camera;
    keldo::ext::pgr::sim::Render_state render;
};
