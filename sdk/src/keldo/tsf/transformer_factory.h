// The transformers that an extension offers: one entry per transformer kind
// in the host's list, with its priority, its descriptions and its maker.
#pragma once

#include "keldo/tsf/transformer.h"

#include <boost/config.hpp>
#include <boost/property_tree/ptree.hpp>

#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace keldo::tsf
{

struct Transformer_entry
{
    std::string name;
    // The extension's "priority", 999 when it has none.
    int priority = 0;
    std::vector<Description> input_descriptions;
    std::vector<Description> output_descriptions;
    // Calls the factory's create; the factory must outlive the entry.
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
    // Built anew on every call.
    virtual std::vector<Description> input_descriptions() const = 0;
    virtual std::vector<Description> output_descriptions() const = 0;
    // A new, unconfigured transformer.
    virtual std::shared_ptr<Transformer> create() = 0;
};

// The "priority" at the root of an extension's settings: 999 when it is
// absent or not an integer (blanks around the number are allowed).
int transformer_priority(const boost::property_tree::ptree& settings);

// The registration step of a factory of one transformer kind: the entry
// {name, priority from the settings, the factory's inputs and outputs, its
// create} appended as add_transformer_entry does. The settings are read now.
void register_transformer(Transformer_entries& entries, Transformer_factory& factory,
                          const boost::property_tree::ptree& settings, const std::string& name);

} // namespace keldo::tsf
