// Capability "transformer_factory": the extension offers transformers.
#pragma once

#include <boost/config.hpp>

#include <memory>

namespace keldo::tsf
{
class Transformer_factory;
}

namespace keldo::xtn::cap::tsf
{

class BOOST_SYMBOL_VISIBLE Extension_with_transformer_factory
{
  public:
    virtual ~Extension_with_transformer_factory();

    virtual std::shared_ptr<keldo::tsf::Transformer_factory> transformer_factory() = 0;
};

} // namespace keldo::xtn::cap::tsf
