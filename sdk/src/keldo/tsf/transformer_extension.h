// What every transformer extension is made of: a factory of one transformer
// kind that keeps the extension's settings, and the extension that owns it
// and offers it as the capability "transformer_factory". An extension of
// kind k is
//     class K_transformer_extension final
//         : public keldo::tsf::Transformer_extension<K_transformer_extension_factory> { ... };
// with its factory deriving from Extension_transformer_factory (or, for a kind
// with fixed descriptions, from Transformer_kind_factory<K_transformer>).
#pragma once

#include "keldo/tsf/transformer_factory.h"
#include "keldo/xtn/cap/tsf/extension_with_transformer_factory.h"
#include "keldo/xtn/capability_names.h"
#include "keldo/xtn/extension.h"

#include <boost/config.hpp>
#include <boost/property_tree/ptree.hpp>

#include <memory>
#include <string>
#include <vector>

namespace keldo::tsf
{

class BOOST_SYMBOL_VISIBLE Extension_transformer_factory : public Transformer_factory
{
  public:
    explicit Extension_transformer_factory(std::string transformer_name)
        : transformer_name_(std::move(transformer_name))
    {
    }

    // Replaces the kept settings with a copy of the tree.
    void set_settings(const boost::property_tree::ptree& settings) { settings_ = settings; }
    // One entry under the transformer's name (register_transformer).
    void register_transformers(Transformer_entries& entries) override;

    const boost::property_tree::ptree& settings() const { return settings_; }
    const std::string& transformer_name() const { return transformer_name_; }

  private:
    boost::property_tree::ptree settings_;
    std::string transformer_name_;
};

// The factory of a transformer kind whose descriptions do not change: each
// create makes a Kind from the kept settings and the transformer's name.
template <typename Kind> class Transformer_kind_factory : public Extension_transformer_factory
{
  public:
    Transformer_kind_factory(std::string transformer_name, std::vector<Description> inputs,
                             std::vector<Description> outputs)
        : Extension_transformer_factory(std::move(transformer_name)), inputs_(std::move(inputs)),
          outputs_(std::move(outputs))
    {
    }

    // Copies of the descriptions the factory was made with.
    std::vector<Description> input_descriptions() const override { return inputs_; }
    std::vector<Description> output_descriptions() const override { return outputs_; }
    std::shared_ptr<Transformer> create() override { return std::make_shared<Kind>(settings(), transformer_name()); }

  private:
    std::vector<Description> inputs_;
    std::vector<Description> outputs_;
};

template <typename Factory>
class Transformer_extension : public xtn::Extension, public xtn::cap::tsf::Extension_with_transformer_factory
{
  public:
    explicit Transformer_extension(std::string name)
        : name_(std::move(name)), factory_(std::make_shared<Factory>())
    {
        add_capability(xtn::cap::names::transformer_factory());
    }

    void set_singletons(const xtn::Extension_singletons& singletons) override
    {
        xtn::adopt_singletons(singletons);
    }
    std::string name() const override { return name_; }
    // The whole settings file; the factory keeps a copy.
    void set_settings(const boost::property_tree::ptree& settings) override
    {
        factory_->set_settings(settings);
    }
    std::shared_ptr<Transformer_factory> transformer_factory() override { return factory_; }

  private:
    std::string name_;
    std::shared_ptr<Factory> factory_;
};

} // namespace keldo::tsf
