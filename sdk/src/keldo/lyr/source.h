// The base of the presentation layer's data sources, each behind one view: a
// sink that the transformers feed and a source of the items it passes on.
#pragma once

#include "keldo/tsf/transformer.h"

#include <boost/config.hpp>

#include <map>
#include <string>
#include <vector>

namespace keldo::lyr
{

// Where a source's data comes from: its name and the parameters of its address.
struct Source_address
{
    std::string name;
    std::map<std::string, std::string> parameters;
};

class BOOST_SYMBOL_VISIBLE Source : public tsf::Source
{
  public:
    Source(Source_address address, std::vector<tsf::Description> descriptions);
    ~Source() override;

    void push(const std::shared_ptr<tsf::Data>& data) override = 0;
    virtual std::string source_name() const;
    // The descriptions of the data this source takes, in order.
    virtual const std::vector<tsf::Description>& descriptions() const;
    virtual const Source_address& address() const;
    // Writes to the log whether a transformation is available for it.
    virtual void report_transformation() const = 0;

    // Empty until a transformation is found for the source.
    const tsf::Description& transformation_tree() const { return transformation_tree_; }
    void set_transformation_tree(tsf::Description tree) { transformation_tree_ = std::move(tree); }

    const std::string& identifier() const { return identifier_; }
    void set_identifier(std::string identifier) { identifier_ = std::move(identifier); }

  private:
    Source_address address_;
    std::vector<tsf::Description> descriptions_;
    tsf::Description transformation_tree_;
    std::string identifier_;
};

} // namespace keldo::lyr
