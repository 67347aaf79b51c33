// The select-data transformer extension (keldo_xtn_tsf_select_data).
#include "select_data_transformer_extension.h"

#include "keldo/tsf/data_description.h"
#include "keldo/xtn/extension_export.h"

namespace keldo::xtn::tsf::select_data
{

using keldo::tsf::Data;
using keldo::tsf::Description;

namespace
{

// Serves as the transformer's registered name and, through create(), as the name each transformer
// carries.
const std::string select_data_transformer_name = "keldo::xtn::tsf::select_data::select_data_transformer";

// Describes a transport and nothing else: no stream, codec or pixel format is named here. The
// choice of stream is left to the transformer's configure(), which sees the actual descriptions.
std::vector<Description> transport_descriptions(Data::Type transport)
{
    Description description;
    keldo::tsf::put_transport(transport, description);
    return {description};
}

} // namespace

Select_data_transformer_extension_factory::Select_data_transformer_extension_factory()
    : Extension_transformer_factory(select_data_transformer_name)
{
}

std::vector<Description> Select_data_transformer_extension_factory::input_descriptions() const
{
    return transport_descriptions(Data::Type::Message);
}

std::vector<Description> Select_data_transformer_extension_factory::output_descriptions() const
{
    return transport_descriptions(Data::Type::Message_data);
}

// Each call makes a separate transformer, so the selector and descriptions of one link do not
// affect another. The factory's settings are passed to the constructor.
std::shared_ptr<keldo::tsf::Transformer> Select_data_transformer_extension_factory::create()
{
    return std::make_shared<Select_data_transformer>(settings(), transformer_name());
}

Select_data_transformer_extension::Select_data_transformer_extension()
    : Transformer_extension("keldo::xtn::tsf::select_data::select_data_transformer_extension")
{
}

} // namespace keldo::xtn::tsf::select_data

KELDO_EXTENSION(keldo::xtn::tsf::select_data::Select_data_transformer_extension)
