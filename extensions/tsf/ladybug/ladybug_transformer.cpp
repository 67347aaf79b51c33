/*
 * Stitches the raw camera frame of a container's item into a panorama and emits the pixels as a
 * buffer item. configure settles the panorama's size, builds a decoder around the calibration file
 * and records the descriptions; push then runs that decoder on each item and drops items while
 * there is none. Exceptions derived from std::exception that arise while the decoder is set up or
 * a frame is processed are logged and end the call, with false from configure and no output from
 * push.
 */
#include "ladybug_transformer.h"

#include "keldo/ext/pgr/data_conversion.h"
#include "keldo/log/logger.h"
#include "keldo/pb/container/v1/BaseType.pb.h"
#include "keldo/tsf/data_description.h"

#include <boost/filesystem.hpp>

namespace keldo::xtn::tsf::ladybug
{

using keldo::tsf::Data;
using keldo::tsf::Description;

namespace
{

// The caller owns the throttle, and push keeps one for each of its two failures, so that repeats
// of one do not hold back the other. The throttle has to be applied to the header before the
// record is logged with it.
void log_limited(log::Log_throttle& throttle, const std::string& text)
{
    log::Log_record_header header(log::Severity::Error);
    log::apply_log_throttle(header, throttle);
    log::log_message(header, text);
}

} // namespace

Ladybug_transformer::Ladybug_transformer(const boost::property_tree::ptree& settings, std::string name)
    : Transformer(std::move(name))
{
    // The transformer's own settings are its calibration file: no
    // unused-settings warning for them.
    const boost::property_tree::ptree::path_type path("class." + this->name() + ".configuration-file", '.');
    // With '.' as the separator, the colons of a name stay inside one key: for the name a::b the
    // path has the parts class, a::b and configuration-file.
    calibration_path_ = settings.get<std::string>(path, "./pgr_configuration.cal");
}

bool Ladybug_transformer::configure(const Description& input, const Description& output)
{
    std::uint32_t width = 2048, height = 1024;
    try
    {
        const auto data = keldo::tsf::get_data(input);
        const auto given_width = data ? keldo::tsf::get_width(*data) : std::nullopt;
        const auto given_height = data ? keldo::tsf::get_height(*data) : std::nullopt;
        if (given_width && given_height)
        {
            width = std::uint32_t(*given_width);
            height = std::uint32_t(*given_height);
        }
        else if (given_width)
        {
            width = std::uint32_t(*given_width);
            // Integer division rounds down: a width of 4096 gives a height of 2048, and 1921 gives
            // 960.
            height = width / 2;
        }
        else if (given_height)
        {
            height = std::uint32_t(*given_height);
            width = height * 2;
        }

        // The overload with an error code does not throw when the path cannot be examined; such a
        // path counts as missing and is reported as that.
        boost::system::error_code error;
        if (calibration_path_.empty() || !boost::filesystem::is_regular_file(calibration_path_, error))
        {
            KELDO_LOG(Error, format("Configuration file '%s' does not exist.", calibration_path_));
            return false;
        }
        KELDO_LOG(Debug, format("Configuration file '%s' does exist.", calibration_path_));

        ext::pgr::decoder::Ladybug_decoder_settings settings;
        settings.falloff_correction_attenuation = 1.0f;
        settings.falloff_correction_flag = true;
        settings.configuration_path = calibration_path_;
        settings.output_image = 6;
        settings.width = width;
        settings.height = height;
        // The old decoder is released before the new one is built, so the two do not exist side by
        // side, and a failure from here on leaves none.
        decoder_.reset();
        // Kept in a local until initialize succeeds, so that push cannot meet a decoder that was
        // not initialised.
        auto decoder = std::make_unique<ext::pgr::decoder::Ladybug_decoder>();
        if (!decoder->initialize(settings))
            return false;
        decoder_ = std::move(decoder);
    }
    catch (const std::exception& e)
    {
        log::log_exception(log::Severity::Info, e);
        decoder_.reset();
        return false;
    }
    // Reached only once the decoder works; a failed configure leaves the earlier descriptions as
    // they were.
    input_description_ = input;
    output_description_ = keldo::tsf::overlay(input, output);
    auto data = output_description_.get_child_optional(keldo::tsf::data_key());
    if (data && !data->empty())
    {
        // The first entry under the data key gets the size the decoder was given, including
        // defaults and derived values. input_description_ keeps what was offered.
        auto& first = data->begin()->second;
        first.put(keldo::tsf::width_key(), width);
        first.put(keldo::tsf::height_key(), height);
    }
    set_configured(true);
    return true;
}

void Ladybug_transformer::push(const std::shared_ptr<Data>& data)
{
    if (!decoder_ || data->index < 0)
        return;
    std::shared_ptr<Data> result;
    try
    {
        const auto container = data->read();
        // The upper bound can be checked only once the container is read. An index outside it
        // drops the item without a log record.
        if (data->index >= container->data_size())
            return;
        std::shared_ptr<const ext::pgr::Image> image =
            ext::pgr::image_from_data(container->data(data->index));
        if (!image)
        {
            log_limited(restore_throttle_, "Could not restore ladybug image");
            return;
        }
        const auto processed = decoder_->decode(image);
        if (!processed)
        {
            log_limited(decode_throttle_, "Could not decode ladybug image.");
            return;
        }
        // The pixels are copied into a string, so the result does not depend on the decoder's
        // image.
        result = keldo::tsf::make_buffer_item(
            std::string(reinterpret_cast<const char*>(processed->data()), processed->data_size()));
    }
    catch (const std::exception& e)
    {
        log::log_exception(log::Severity::Info, e);
        return;
    }
    // Outside the try block, so an exception from emit reaches the caller instead of being logged
    // as a failed frame.
    emit(result);
}

} // namespace keldo::xtn::tsf::ladybug
