// The base of the presentation layer's data sources, each behind one view: a
// sink that the transformers feed and a source of the items it passes on.
#pragma once

#include "keldo/lyr/presentation_request.h"
#include "keldo/tsf/transformer.h"

#include <boost/config.hpp>

#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <type_traits>
#include <utility>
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
    // The endpoint name of the sink that was chosen; empty before.
    std::string sink;
};

// A source is made either from an address, or from the description parsed
// from a view's source text (the GUI's sources): then its live query form is
// the description's sink, grabber and streams, and it asks for playback when
// the description has a playback route.
class BOOST_SYMBOL_VISIBLE Source : public tsf::Source
{
  public:
    Source(Source_address address, std::vector<tsf::Description> descriptions);
    // A template, so that a braced address ({"name", {}}) still means the
    // constructor above.
    template <typename Request,
              typename = std::enable_if_t<std::is_same_v<std::decay_t<Request>, Presentation_request>>>
    Source(Request&& description, std::vector<tsf::Description> descriptions)
        : Source(From_request{}, std::forward<Request>(description), std::move(descriptions))
    {
    }
    ~Source() override;

    // The layer's delivery: hands the item to receive_data.
    void push(const std::shared_ptr<tsf::Data>& data) override { receive_data(data); }
    // One item from the layer, on one of its delivery threads.
    virtual void receive_data(const std::shared_ptr<tsf::Data>& data) { (void)data; }
    virtual std::string source_name() const;
    // The descriptions of the data this source takes, in order.
    virtual const std::vector<tsf::Description>& descriptions() const;
    virtual const Source_address& address() const;
    // Writes to the log whether a transformation is available for it.
    virtual void report_transformation() const {}
    // The layer chose the data this source gets (transformation() tells
    // which); called on a delivery thread, after report_transformation.
    virtual void transformation_changed() {}

    // The description's name when it is not empty, else its source text; a
    // source made from an address: the address name.
    std::string name() const;
    // The stream selection: the description's streams, or those of the sink
    // the layer chose once it has chosen one.
    std::string streams() const;
    // The description with its key (the id under which the layer filed the
    // source; empty before registration) and its selection (the route the
    // layer chose); nothing for a source made from an address.
    std::optional<Presentation_request> description() const;
    // What the layer chose for this source: the description of the data it
    // delivers; empty until it chose.
    tsf::Description transformation() const { return source_description(); }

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
    struct From_request
    {
    };
    Source(From_request, Presentation_request description, std::vector<tsf::Description> descriptions);

    mutable std::mutex mutex_;
    Source_settings settings_;
    tsf::Description source_description_;
    Source_address address_;
    std::optional<Presentation_request> description_;
    std::vector<tsf::Description> descriptions_;
    tsf::Description transformation_tree_;
    std::string identifier_;
};

} // namespace keldo::lyr
