/*
 * Turns one container item into a Buffer item: push() picks the item, has the subclass's
 * transform() convert it and emits the result, while accept() stores the descriptions.
 */
#include "keldo/tsf/buffer_transformer.h"

#include "keldo/log/logger.h"
#include "keldo/pb/container/v1/BaseType.pb.h"
#include "keldo/tsf/data_description.h"

namespace keldo::tsf
{

Buffer_transformer::Buffer_transformer(const boost::property_tree::ptree& settings, std::string name)
    : Transformer(std::move(name))
{
    // The parameter was moved into the base, so the name is read back from there.
    warn_unused_settings(settings, transformer_settings_path(this->name()));
}

Buffer_transformer::~Buffer_transformer() = default;

void Buffer_transformer::accept(const Description& input, const Description& output)
{
    input_description_ = input;
    output_description_ = overlay(input, output);
    set_configured(true);
}

void Buffer_transformer::push(const std::shared_ptr<Data>& data)
{
    // Message and Buffer items carry index -1 and stop here, before read() could throw for a
    // missing container.
    if (!ready() || data->index < 0)
        return;
    // Declared outside the try block so that emit() runs after the shared lock is released and
    // outside this catch.
    std::shared_ptr<Data> result;
    try
    {
        const auto container = data->read();
        if (data->index >= container->data_size())
            return;
        const auto& item = container->data(data->index);
        if (!item.has_buffer())
            return;
        auto buffer = transform(item);
        if (!buffer)
            return;
        result = make_buffer_item(std::move(*buffer));
    }
    catch (const std::exception& e)
    {
        log::log_exception(log::Severity::Info, e);
        return;
    }
    emit(result);
}

} // namespace keldo::tsf
