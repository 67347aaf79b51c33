// The PGR Reader: plays a Ladybug stream file back one raw frame per trigger
// message, and writes the stream's calibration file for the decoder.
#include "keldo/cmp/builtin/builtin_frame.h"
#include "keldo/cmp/pgr/pgr_messages.h"
#include "keldo/cmp/pgr/pgr_paths.h"
#include "keldo/cmp/plg/plugin_export.h"
#include "keldo/ext/pgr/pgr_error.h"
#include "keldo/ext/pgr/sim/ladybug.h"
#include "keldo/log/client_text.h"
#include "keldo/log/logger.h"
#include "keldo/util/private_folder.h"

#include <cstdint>
#include <filesystem>
#include <memory>

namespace keldo::cmp::plg::pgr::reader
{

namespace
{

// The owner of one stream context; the stream is stopped before release.
class Stream_context
{
  public:
    // Requires both a success code and a non-null context. A throw here means the destructor does
    // not run, so it never sees a context that was not created.
    Stream_context()
    {
        if (ladybugCreateStreamContext(&context_) != LADYBUG_OK || !context_)
            throw ext::pgr::Cannot_create_stream_context();
    }
    // Also runs when initialize() gave up before a file was opened; the result of the stop call is
    // ignored.
    ~Stream_context()
    {
        ladybugStopStream(context_);
        ladybugDestroyStreamContext(&context_);
    }
    // A copy would hold the same context, and the two destructors would release it twice.
    Stream_context(const Stream_context&) = delete;
    Stream_context& operator=(const Stream_context&) = delete;

    LadybugStreamContext get() const { return context_; }

  private:
    LadybugStreamContext context_ = nullptr;
};

} // namespace

// Reads a stream from front to back. initialize() opens the file, writes the calibration file and
// counts the images; each trigger message then sends the next one, until the count is reached.
// Playback does not start over by itself: another initialize() is needed to return to the first
// image. The stream and the two counters have no lock of their own and rely on the Exclusive
// message policy.
class Pgr_reader final : public Plugin_component_implementation
{
  public:
    static inline const std::string identifier = "3f13ad28-4a09-46cb-9836-3e729ac5328e";

    Pgr_reader(const Plugin_callback_data& callbacks, const Property_id_to_value_map* values)
        : Plugin_component_implementation(callbacks)
    {
        refuse_stored_values(values, static_component_info(), identifier);
        add_property("pgr_path", make_property("Input PGR Path", "Path to the PGR file that is to be read.",
                                               make_file_path({})));
        add_property("configuration_path",
                     make_property("Output Configuration Path",
                                   "Path to the PGR configuration file written.\nTells the system how to "
                                   "interpret the PGR images.",
                                   make_file_path(cmp::pgr::default_file("pgr_configuration.cal"))));
    }

    static const Component_info& static_component_info()
    {
        static const Component_info info(
            "Pgr_reader", builtin::make_pipes({{"input", {message_type::empty()}, "Trigger", ""}}),
            builtin::make_pipes({{"output",
                                  {message_type::raw_pgr()},
                                  "Output",
                                  "Messages containing image data in a PGR format."}}),
            message_processing_policy::Exclusive, "PGR Reader",
            "The PGR Reader reads raw PGR files and outputs their contents.\n\nNote that the output message "
            "type of the PGR Reader is not compatible with most other components.",
            {Component_keyword::video(), Component_keyword::file_system()}, icon_svg());
        return info;
    }

    const Component_info& get_component_info() const override { return static_component_info(); }

    bool initialize(const Component_context&) override
    {
        // The previous stream goes first, so that only one is open at a time.
        stream_.reset();
        stream_ = std::make_unique<Stream_context>();
        // Cleared before the first check that can fail. After a false return the count is 0, so a
        // trigger message is refused although stream_ is set.
        image_count_ = 0;
        next_image_ = 0;

        const auto pgr_path = cmp::pgr::read_file_path(property_access(), "pgr_path");
        // Receives the error of is_regular_file, which would otherwise throw; a path that cannot
        // be examined counts as no regular file and gives false.
        std::error_code error;
        if (pgr_path.empty() || !std::filesystem::is_regular_file(pgr_path, error))
            return false;
        if (ladybugInitializeStreamForReading(stream_->get(), pgr_path.string().c_str(), true) != LADYBUG_OK)
            return false;
        std::string unusable;
        // An empty result means that the path cannot be used, with the reason in unusable. It is
        // logged here, whereas a missing PGR file gives false without a log line.
        const auto in_use = cmp::pgr::file_in_use(cmp::pgr::read_file_path(property_access(), "configuration_path"),
                                                  "pgr_configuration.cal", unusable);
        if (!in_use)
        {
            KELDO_LOG(Error, make_log_message(log::client_text(unusable)));
            return false;
        }
        const auto& configuration_path = *in_use;
        // Has to stay ahead of ladybugGetStreamConfigFile, which writes to this path; a returned
        // reason ends initialize() before the file is touched.
        if (const auto refusal = util::link_refusal(configuration_path))
        {
            KELDO_LOG(Error, make_log_message(log::client_text(*refusal)));
            return false;
        }
        // The calibration comes out of the stream itself, so the stream must already be open for
        // reading.
        if (ladybugGetStreamConfigFile(stream_->get(), configuration_path.string().c_str()) != LADYBUG_OK)
            return false;
        uint32_t count = 0;
        if (ladybugGetStreamNumOfImages(stream_->get(), &count) != LADYBUG_OK)
            return false;
        // Set as the last step, so a count above 0 means that the whole of initialize() succeeded.
        image_count_ = count;
        return true;
    }

    bool process_message_exclusive(const std::string& input_pipe_id, const Input_message& message,
                                   const Delivery_record&) override
    {
        // With 3 images, next_image_ is 0, 1 and 2 for the accepted messages and 3 for the fourth,
        // which fails. The null test covers a Stream_context constructor that threw, where
        // image_count_ still has its earlier value.
        if (!stream_ || next_image_ >= image_count_)
        {
            KELDO_LOG(Error, make_log_message("Read past last raw PGR image."));
            return false;
        }
        LadybugImage record{};
        if (ladybugReadImageFromStream(stream_->get(), &record) != LADYBUG_OK)
        {
            KELDO_LOG(Error, make_log_message("Error reading raw PGR image."));
            return false;
        }
        // The message needs its own copy, because the record only refers to data held by the SDK.
        auto image = ext::pgr::Image::copy_of(record);
        // Counted after a successful read and copy but before sending: a failed read leaves the
        // counter alone, while a frame whose sending fails is not sent again.
        ++next_image_;
        // Passes the trigger message along with the frame, so the output is derived from it, and
        // the outcome of sending becomes the result of the method.
        return send_derived(input_pipe_id, message,
                            std::make_unique<cmp::pgr::Raw_pgr_message>(std::move(image)), "output");
    }

  private:
    static std::string icon_svg()
    {
        return "<svg xmlns=\"http://www.w3.org/2000/svg\" viewBox=\"0 0 34.1 38.1\">"
               "<path d=\"M4 2h18l8 8v26H4z\" fill=\"#e8eef6\" stroke=\"#2f6fb0\" stroke-width=\"2\"/>"
               "<circle cx=\"17\" cy=\"22\" r=\"7\" fill=\"none\" stroke=\"#4a4a4a\" "
               "stroke-width=\"2\"/></svg>";
    }

    std::unique_ptr<Stream_context> stream_;
    // The number of images in the open stream; next_image_ is the zero-based index of the next one
    // and never exceeds it while that stream is open.
    std::uint32_t image_count_ = 0;
    std::uint32_t next_image_ = 0;
};

} // namespace keldo::cmp::plg::pgr::reader

KELDO_COMPONENT_PLUGIN(keldo::cmp::plg::pgr::reader::Pgr_reader)
