/*
 * Turns raw frames into rendered images by handing each one to the thread of a resource context
 * and waiting for the answer. initialize and decode run on the caller's thread: they store
 * settings or queue a frame, request a turn and sleep on result_changed_. The turn arrives in
 * handle, which configures the SDK context first and then serves at most one queued frame through
 * the CPU or GPU renderer chosen by configure. result_mutex_ guards the answer and queue_mutex_
 * the queue; where both are held, result_mutex_ is taken first.
 */
#include "keldo/ext/pgr/decoder/ladybug_decoder.h"

#include "keldo/ext/bst/asio/io_service_runnable_runner.h"
#include "keldo/ext/cuda/driver.h"
#include "keldo/ext/cuda/ent/context_provider.h"
#include "keldo/ext/pgr/value_tables.h"

#include <chrono>

namespace keldo::ext::pgr::decoder
{

using contracts::Context_reason;
using contracts::Context_state;

namespace
{
// Index in this system's pixel format table that render_off_screen asks for, whichever renderer
// prepared the textures.
constexpr uint32_t bgr_index = 4;
// Picks between the two conversion formats of each renderer: data format 7 gives index 6 on the
// CPU and 12 on the GPU, while data format 3 gives 5 and 11.
bool wide(uint32_t data_format)
{
    return data_format >= 7 && data_format <= 12;
}
} // namespace

Ladybug_decoder::Ladybug_decoder()
    : pool_(bst::asio::Io_service_context::instance()),
      context_(std::make_shared<contracts::Context<Ladybug>>([] { return std::make_unique<Ladybug>(); }))
{
    // Connected before the context starts, so that a context that fails is
    // heard of.
    connection_ = context_->connect([this](Ladybug* ladybug, Context_state state, Context_reason reason)
                                    { handle(ladybug, state, reason); });
    // Made last, because handle can be called from the context's thread once the runner exists.
    runner_ = bst::asio::make_io_service_runner(pool_, context_, 1);
}

Ladybug_decoder::~Ladybug_decoder()
{
    // Stored before the mutex is taken: a decode about to wait sees the new state in its
    // predicate, and one already waiting gets the notification.
    setup_state_ = being_destroyed;
    {
        std::lock_guard<std::mutex> lock(result_mutex_);
        result_changed_.notify_all();
    }
    // This must come before the buffers are freed and the signal is disconnected, since a turn
    // still in progress uses both the buffers and this object.
    runner_.reset(); // stops the context and waits for it
    for (void* buffer : gpu_buffers_)
        if (buffer)
            cuda::cudaFree(buffer);
    connection_.connection.disconnect();
    context_.reset();
    pool_.reset();
}

bool Ladybug_decoder::initialize(const Ladybug_decoder_settings& settings)
{
    // Held from before the request until the wait releases it. handle publishes the new state
    // under the same mutex, so its notification cannot slip in before the wait begins.
    std::unique_lock<std::mutex> lock(result_mutex_);
    settings_ = settings;
    context_->request(connection_.id);
    result_changed_.wait_for(lock, std::chrono::seconds(1),
                             [this]
                             {
                                 auto state = setup_state_.load();
                                 return state == configured || state == configuration_failed;
                             });
    // False after a timeout is not final: the turn can still finish later and set configured, and
    // decode refuses early only on configuration_failed.
    return setup_state_.load() == configured;
}

std::unique_ptr<Processed_image> Ladybug_decoder::decode(const std::shared_ptr<const Image>& image)
{
    if (!image || setup_state_.load() == configuration_failed)
        return nullptr;
    std::unique_lock<std::mutex> lock(result_mutex_);
    // The old answer is cleared before the request, under the mutex, so that the wait below cannot
    // end on the previous frame's done_.
    done_ = false;
    result_.reset();
    {
        std::lock_guard<std::mutex> queue_lock(queue_mutex_);
        queue_.push_back(image);
    }
    context_->request(connection_.id);
    // A frame that no turn will answer (set-up failed, the context never
    // serves, the decoder goes) is answered with nothing.
    result_changed_.wait(lock,
                         [this]
                         {
                             auto state = setup_state_.load();
                             return done_ || context_failed_ || state == configuration_failed ||
                                    state == being_destroyed;
                         });
    // Moving the result out leaves result_ empty; a failed render arrives here as a null pointer
    // with done_ set.
    return std::move(result_);
}

void Ladybug_decoder::handle(Ladybug* ladybug, Context_state state, Context_reason reason)
{
    if (state == Context_state::Failed)
    {
        std::lock_guard<std::mutex> lock(result_mutex_);
        // Nothing resets this flag, so a later decode also returns from its wait instead of
        // sleeping for a turn that will not come.
        context_failed_ = true;
        result_changed_.notify_all();
        return;
    }
    // Other state changes of the context carry no work; a requested turn without a Ladybug object
    // is ignored too.
    if (state != Context_state::Started || reason != Context_reason::Requested || !ladybug)
        return;
    try
    {
        switch (setup_state_.load())
        {
        case not_configured:
        {
            // Runs without result_mutex_, so a slow set-up does not keep initialize from timing
            // out. If it throws, the state stays not_configured and a later turn configures again.
            bool ok = configure(*ladybug);
            {
                std::lock_guard<std::mutex> lock(result_mutex_);
                uint8_t expected = not_configured;
                // The exchange succeeds only from not_configured, so a being_destroyed set
                // meanwhile by the destructor is not overwritten.
                setup_state_.compare_exchange_strong(expected, ok ? configured : configuration_failed);
                result_changed_.notify_all();
            }
            // A frame queued before the decoder was configured (its turn
            // configured it) is served now.
            if (ok)
                serve_frame(*ladybug);
            break;
        }
        case configured:
            serve_frame(*ladybug);
            break;
        // No answer is needed here: configuration_failed and being_destroyed both end the wait in
        // decode by themselves.
        default:
            break;
        }
    }
    catch (...)
    {
        // The turn ends without a result: its frame is answered with nothing,
        // and the signal's combiner hears of the exception.
        {
            // A frame left behind would be served in the turn of a later decode, which would then
            // receive the wrong image.
            std::lock_guard<std::mutex> queue_lock(queue_mutex_);
            queue_.clear();
        }
        answer_nothing();
        throw;
    }
}

void Ladybug_decoder::answer_nothing()
{
    std::lock_guard<std::mutex> lock(result_mutex_);
    result_.reset();
    done_ = true;
    result_changed_.notify_all();
}

void Ladybug_decoder::serve_frame(Ladybug& ladybug)
{
    std::shared_ptr<const Image> image;
    {
        std::lock_guard<std::mutex> queue_lock(queue_mutex_);
        // The turn requested by initialize normally finds no frame, and done_ must then stay as it
        // is.
        if (queue_.empty())
            return;
        image = queue_.front();
        queue_.pop_front();
    }
    // Held during the whole render. If the render throws, unwinding releases the mutex before
    // handle's catch block calls answer_nothing, which locks it again.
    std::lock_guard<std::mutex> lock(result_mutex_);
    if (gpu_buffers_wanted_)
        reserve_gpu_buffers(*image);
    result_ = render_(ladybug, *image);
    done_ = true;
    result_changed_.notify_all();
}

void Ladybug_decoder::reserve_gpu_buffers(const Image& image)
{
    // Cleared first, so the reservation is tried once per configuration, even when it fails.
    gpu_buffers_wanted_ = false;
    gpu_buffers_ready_ = false;
    auto cuda_context = cuda::ent::Context_provider::instance()->context(0);
    // Without a valid CUDA context the ready flag stays false, and render_gpu passes a null buffer
    // list.
    if (!cuda_context->is_valid())
        return;
    gpu_buffers_ready_ = true;
    std::size_t size = std::size_t(image.columns()) * image.rows() * 4;
    for (void*& buffer : gpu_buffers_)
        if (cuda::cudaMalloc(&buffer, size) != cuda::cuda_success)
        {
            // A null entry is skipped by the destructor. Buffers already obtained stay in the
            // array and are freed there, though render_gpu does not use them.
            buffer = nullptr;
            gpu_buffers_ready_ = false;
            break;
        }
}

// Applies the settings in order and stops at the first SDK failure, which handle turns into
// configuration_failed. Optional settings left empty make no SDK call.
bool Ladybug_decoder::configure(Ladybug& ladybug)
{
    LadybugContext context = ladybug.context();
    const auto& s = settings_;
    if (s.falloff_correction_attenuation &&
        ladybugSetFalloffCorrectionAttenuation(context, *s.falloff_correction_attenuation) != LADYBUG_OK)
        return false;
    if (s.falloff_correction_flag &&
        ladybugSetFalloffCorrectionFlag(context, *s.falloff_correction_flag) != LADYBUG_OK)
        return false;
    if (ladybugLoadConfig(context, s.configuration_path.c_str()) != LADYBUG_OK)
        return false;
    uint32_t output = sdk_output_image(static_cast<uint32_t>(s.output_image));
    // The same call is made a second time if the first fails; only two failures in a row end the
    // set-up.
    if (ladybugConfigureOutputImages(context, output) != LADYBUG_OK &&
        ladybugConfigureOutputImages(context, output) != LADYBUG_OK)
        return false;
    // Width and height are required in practice: value() throws std::bad_optional_access on an
    // empty one, which leaves through handle's catch block instead of returning false.
    if (ladybugSetOffScreenImageSize(context, output, s.width.value(), s.height.value()) != LADYBUG_OK)
        return false;
    if (s.max_blending_width && ladybugSetBlendingParams(context, *s.max_blending_width) != LADYBUG_OK)
        return false;
    // Starts as 1 so that the GPU path needs both a successful query and a 0 written by the SDK.
    int32_t unsupported = 1;
    bool gpu = ladybugGetContextFeatureSupport(context, LADYBUG_FEATURE_GPU_PROCESSING, &unsupported) ==
                   LADYBUG_OK &&
               unsupported == 0;
    gpu_buffers_wanted_ = gpu;
    if (gpu)
        render_ = [this](Ladybug& l, const Image& i) { return render_gpu(l, i); };
    else
        render_ = [this](Ladybug& l, const Image& i) { return render_cpu(l, i); };
    // An explicit setting wins; otherwise the default follows the renderer, index 8 with the GPU
    // and 7 without. That is why GPU support is queried first.
    int32_t method = s.color_processing_method.value_or(gpu ? 8 : 7);
    return ladybugSetColorProcessingMethod(context, static_cast<int32_t>(sdk_color_processing_method(
                                                        static_cast<uint32_t>(method)))) == LADYBUG_OK;
}

std::unique_ptr<Processed_image> Ladybug_decoder::render_cpu(Ladybug& ladybug, const Image& image)
{
    uint32_t format = sdk_pixel_format(wide(image.data_format()) ? 6 : 5);
    // Conversion must precede the texture update, and both calls need the same format; a failure
    // in either yields no image.
    if (ladybugConvertImage(ladybug.context(), &image.record(), nullptr, format) != LADYBUG_OK ||
        ladybugUpdateTextures(ladybug.context(), 6, nullptr, format) != LADYBUG_OK)
        return nullptr;
    return render_off_screen(ladybug);
}

std::unique_ptr<Processed_image> Ladybug_decoder::render_gpu(Ladybug& ladybug, const Image& image)
{
    // Has the same order of steps as render_cpu, but with its own pair of formats.
    uint32_t format = sdk_pixel_format(wide(image.data_format()) ? 12 : 11);
    void** buffers = gpu_buffers_ready_ ? gpu_buffers_.data() : nullptr;
    if (ladybugConvertImageGPU(ladybug.context(), &image.record(), buffers, format) != LADYBUG_OK ||
        ladybugUpdateTexturesGPU(ladybug.context(), 6, buffers, format) != LADYBUG_OK)
        return nullptr;
    return render_off_screen(ladybug);
}

std::unique_ptr<Processed_image> Ladybug_decoder::render_off_screen(Ladybug& ladybug)
{
    auto processed = std::make_unique<Processed_image>();
    if (ladybugRenderOffScreenImage(ladybug.context(),
                                    sdk_output_image(static_cast<uint32_t>(settings_.output_image)),
                                    sdk_pixel_format(bgr_index), &processed->record()) != LADYBUG_OK)
        return nullptr;
    // The record still points at SDK memory here, so the pixels are copied before another render
    // can replace them.
    processed->take_pixels();
    return processed;
}

} // namespace keldo::ext::pgr::decoder
