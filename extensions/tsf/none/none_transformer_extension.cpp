// The pass-through transformer extension (keldo_xtn_tsf_none).
#include "none_transformer_extension.h"

#include "keldo/tsf/data_description.h"
#include "keldo/xtn/extension_export.h"

namespace keldo::xtn::tsf::none
{

using keldo::tsf::Description;

namespace
{

const std::string none_transformer_name = "keldo::xtn::tsf::none::none_transformer";

// Serves as both the input and the output side of the factory, so the two cannot drift apart.
std::vector<Description> message_descriptions()
{
    Description description;
    keldo::tsf::put_transport(keldo::tsf::Data::Type::Message, description);
    return {description};
}

} // namespace

None_transformer::None_transformer(const boost::property_tree::ptree& settings, std::string name)
    : Transformer(std::move(name))
{
    static const std::string settings_path = keldo::tsf::transformer_settings_path(this->name());
    // No setting is read by this transformer, so entries under its path have no effect on it.
    keldo::tsf::warn_unused_settings(settings, settings_path);
}

bool None_transformer::configure(const Description& input, const Description& output)
{
    input_description_ = input;
    // The input description is kept as offered, while this one combines both arguments. push
    // consults neither of them.
    output_description_ = keldo::tsf::overlay(input, output);
    set_configured(true);
    return true;
}

void None_transformer::push(const std::shared_ptr<keldo::tsf::Data>& data)
{
    // The same shared pointer is passed on without a copy, so sender and receivers refer to one
    // object and a change made through it is visible to all holders. A null pointer would be
    // handed on as well, since nothing is tested here.
    emit(data);
}

None_transformer_extension_factory::None_transformer_extension_factory()
    : Extension_transformer_factory(none_transformer_name)
{
}

std::vector<Description> None_transformer_extension_factory::input_descriptions() const
{
    return message_descriptions();
}

std::vector<Description> None_transformer_extension_factory::output_descriptions() const
{
    return message_descriptions();
}

// Each call returns a separate transformer, so the descriptions stored by one configure do not
// affect another instance.
std::shared_ptr<keldo::tsf::Transformer> None_transformer_extension_factory::create()
{
    return std::make_shared<None_transformer>(settings(), transformer_name());
}

None_transformer_extension::None_transformer_extension()
    : Transformer_extension("keldo::xtn::tsf::none::none_transformer_extension")
{
}

} // namespace keldo::xtn::tsf::none

KELDO_EXTENSION(keldo::xtn::tsf::none::None_transformer_extension)
