// What the GUI's modules receive from the presentation layer: their access to
// it and its notifications. The presentation layer fills these in.
#pragma once

#include <boost/config.hpp>

#include <memory>
#include <string>
#include <vector>

namespace keldo::lyr
{

class Sink;
class Source;

// A module's access to the presentation layer, one per module name.
class BOOST_SYMBOL_VISIBLE Presentation_access
{
  public:
    // One stream of a source on offer: the endpoint name and source id of
    // its lightest description, and the stream of its name.
    struct Resource_entry
    {
        std::string name;
        std::string source_id;
        std::string stream;
    };

    virtual ~Presentation_access() = default;

    // A sink into which the module pushes messages of its own, announced
    // under the endpoint name; empty when the layer is gone.
    virtual std::shared_ptr<Sink> create_presentation_source(const std::string& endpoint_name) = 0;
    // Registers a view's source object, which the layer then feeds; false
    // when the layer is gone.
    virtual bool create_presentation_sink(const std::shared_ptr<Source>& source) = 0;
    // Releases the view registered under the id (the source object's identifier).
    virtual void release_presentation_sink(const std::string& presentation_id) = 0;
    // Whether the layer behind this access still exists.
    virtual bool is_valid() = 0;
    // One entry per resource, in name order.
    virtual std::vector<Resource_entry> resources() = 0;

    // The same operations under the names the GUI's sources use: a view's
    // source in and out (the layer files it under the id it writes into the
    // source's description), a sink for the GUI's own messages, the streams
    // on offer (sink, grabber, stream).
    using Stream_entry = Resource_entry;
    bool register_source(const std::shared_ptr<Source>& source) { return create_presentation_sink(source); }
    void unregister_source(const std::string& key) { release_presentation_sink(key); }
    std::shared_ptr<Sink> create_sink(const std::string& name) { return create_presentation_source(name); }
    std::vector<Stream_entry> list_streams() { return resources(); }
};

namespace prs
{

// A notification of the presentation layer, numbered as the layer sends it:
// 0 before the layer tears its state down, 1 after it (modules take new
// presentation accesses), 2 the presentation settings changed, 3 a resource
// changed.
enum class Prs_layer_notifications : int
{
    before_rebuild = 0,
    rebuilt = 1,
    settings_changed = 2,
    resources_changed = 3
};

} // namespace prs
} // namespace keldo::lyr
