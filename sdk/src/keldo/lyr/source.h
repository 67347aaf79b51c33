// The base of the presentation layer's data sources, each behind one view: a
// sink that the transformers feed and a source of the items it passes on.
#pragma once

#include "keldo/tsf/transformer.h"

#include <boost/config.hpp>

#include <map>
#include <mutex>
#include <optional>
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

// Which sink of which source a view asks for: the endpoint name, the source
// identifier and the streams, each empty when not asked.
struct Source_query_form
{
    std::string endpoint_name;
    std::string source_id;
    std::string streams;
};

// A source's request: the live form first, the playback form when the view
// also plays recordings, and the streams of the sink that was chosen.
struct Source_settings
{
    Source_query_form live;
    std::optional<Source_query_form> playback;
    std::string streams;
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

    // The presentation layer sets these from its thread, the view reads them
    // from its own: each is read and written as a whole under one mutex.
    std::string identifier() const;
    void set_identifier(std::string identifier);
    Source_settings settings() const;
    void set_settings(Source_settings settings);
    // The description of the data source chosen for this view; empty until one is.
    tsf::Description source_description() const;
    void set_source_description(tsf::Description description);

  private:
    mutable std::mutex mutex_;
    Source_settings settings_;
    tsf::Description source_description_;
    Source_address address_;
    std::vector<tsf::Description> descriptions_;
    tsf::Description transformation_tree_;
    std::string identifier_;
};

} // namespace keldo::lyr
