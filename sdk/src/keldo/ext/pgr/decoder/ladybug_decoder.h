// Renders raw Ladybug frames into one output image (rectified, panorama,
// dome or spherical) through the SDK, on the GPU when the SDK context
// supports it. Every SDK call runs on the thread of one resource context.
#pragma once

#include "keldo/contracts/context.h"
#include "keldo/ext/bst/asio/io_service_context.h"
#include "keldo/ext/pgr/image.h"
#include "keldo/ext/pgr/ladybug.h"
#include "keldo/ext/pgr/processed_image.h"
#include "keldo/run/runnable_runner.h"

#include <array>
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

namespace keldo::ext::pgr::decoder
{

struct Ladybug_decoder_settings
{
    std::optional<float> falloff_correction_attenuation;
    std::optional<bool> falloff_correction_flag;
    std::string configuration_path; // UTF-8
    int32_t output_image = 6;       // output image index 0 to 9
    std::optional<int32_t> color_processing_method;
    std::optional<uint32_t> width;
    std::optional<uint32_t> height;
    std::optional<double> max_blending_width;
};

class Ladybug_decoder
{
  public:
    enum Setup_state : uint8_t
    {
        not_configured = 0,
        configured = 1,
        configuration_failed = 2,
        being_destroyed = 3
    };

    // Starts the resource context (and so the SDK context) on the shared pool.
    Ladybug_decoder();
    ~Ladybug_decoder();
    Ladybug_decoder(const Ladybug_decoder&) = delete;
    Ladybug_decoder& operator=(const Ladybug_decoder&) = delete;

    // Configures on the context thread; false when configuration failed or
    // did not finish within 1 s.
    bool initialize(const Ladybug_decoder_settings& settings);

    // The rendered image, or nothing (no image, a failed set-up, a failed
    // render). One caller at a time.
    std::unique_ptr<Processed_image> decode(const std::shared_ptr<const Image>& image);

    uint8_t setup_state() const { return setup_state_.load(); }

  private:
    using Render = std::function<std::unique_ptr<Processed_image>(Ladybug&, const Image&)>;

    void handle(Ladybug* ladybug, contracts::Context_state state, contracts::Context_reason reason);
    void serve_frame(Ladybug& ladybug);
    bool configure(Ladybug& ladybug);
    void reserve_gpu_buffers(const Image& image);
    std::unique_ptr<Processed_image> render_cpu(Ladybug& ladybug, const Image& image);
    std::unique_ptr<Processed_image> render_gpu(Ladybug& ladybug, const Image& image);
    std::unique_ptr<Processed_image> render_off_screen(Ladybug& ladybug);
    // Answers a waiting decode with nothing (under the result mutex).
    void answer_nothing();

    std::shared_ptr<bst::asio::Io_service_context> pool_;
    std::shared_ptr<contracts::Context<Ladybug>> context_;
    contracts::Context_connection connection_;
    std::unique_ptr<run::Runnable_runner> runner_;

    std::atomic<uint8_t> setup_state_{not_configured};
    Ladybug_decoder_settings settings_;

    std::mutex result_mutex_;
    std::condition_variable result_changed_;
    bool done_ = false;
    bool context_failed_ = false;
    std::unique_ptr<Processed_image> result_;

    std::mutex queue_mutex_;
    std::deque<std::shared_ptr<const Image>> queue_;

    bool gpu_buffers_wanted_ = false;
    bool gpu_buffers_ready_ = false;
    std::array<void*, 6> gpu_buffers_{};
    Render render_;
};

} // namespace keldo::ext::pgr::decoder
