// The select-data transformer extension: a whole container message becomes
// a reference to its data item of one stream, for links whose next
// transformer or view works on one data item.
#pragma once

#include "select_data_transformer.h"

#include "keldo/tsf/transformer_extension.h"

#include <memory>
#include <vector>

namespace keldo::xtn::tsf::select_data
{

class Select_data_transformer_extension_factory final : public keldo::tsf::Extension_transformer_factory
{
  public:
    Select_data_transformer_extension_factory();

    // One description of transport 0 in, one of transport 1 out.
    std::vector<keldo::tsf::Description> input_descriptions() const override;
    std::vector<keldo::tsf::Description> output_descriptions() const override;
    std::shared_ptr<keldo::tsf::Transformer> create() override;
};

class Select_data_transformer_extension final
    : public keldo::tsf::Transformer_extension<Select_data_transformer_extension_factory>
{
  public:
    Select_data_transformer_extension();
};

} // namespace keldo::xtn::tsf::select_data
