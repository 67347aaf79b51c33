// The transformers that an extension offers: one entry per transformer in
// the host's list, with its priority, its descriptions and its maker.
#pragma once

#include "keldo/tsf/transformer.h"

#include <boost/config.hpp>

#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace keldo::tsf
{

struct Transformer_entry
{
    std::string name;
    int priority = 0;
    std::vector<Description> input_descriptions;
    std::vector<Description> output_descriptions;
    std::function<std::shared_ptr<Transformer>()> create;
};

using Transformer_entries = std::vector<Transformer_entry>;

// Appends the entry and logs "Transformer entry <name> has been added" at Debug.
void add_transformer_entry(Transformer_entries& entries, Transformer_entry entry);

class BOOST_SYMBOL_VISIBLE Transformer_factory
{
  public:
    virtual ~Transformer_factory();

    // Appends the factory's entries to the host's list.
    virtual void register_transformers(Transformer_entries& entries) = 0;
    virtual std::vector<Description> input_descriptions() const = 0;
    virtual std::vector<Description> output_descriptions() const = 0;
    virtual std::shared_ptr<Transformer> create() = 0;
};

// Logs "Settings for '<path>' available but not used." at Warning when the
// settings hold a subtree at the path ('.' between its keys).
void warn_unused_settings(const boost::property_tree::ptree& settings, const std::string& path);

} // namespace keldo::tsf
