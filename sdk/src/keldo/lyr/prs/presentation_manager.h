// The presentation manager: it owns the layer's presentation adapters (one
// sink adapter per view of the GUI, the source adapters through which the
// GUI feeds its own input), files them by their presentation id, announces
// them on the router, finds them again for the linker, and when a view goes
// away disconnects its sink adapter and announces each broken link.
#pragma once

#include "keldo/lyr/prs/message_router.h"
#include "keldo/lyr/prs/runnable/presentation_adapters.h"

#include <boost/property_tree/ptree.hpp>

#include <map>
#include <memory>
#include <mutex>
#include <string>

namespace keldo::lyr::prs
{

class Presentation_manager : public std::enable_shared_from_this<Presentation_manager>
{
  public:
    using Sink_adapter = runnable::Presentation_sink_adapter;
    using Source_adapter = runnable::Presentation_source_adapter;

    Presentation_manager() = default;
    Presentation_manager(const Presentation_manager&) = delete;
    Presentation_manager& operator=(const Presentation_manager&) = delete;

    // Receives types 9 and 2, registered as "keldo::prs::presentation". An
    // empty router throws keldo::Invalid_pointer, a manager not owned by a
    // shared pointer std::bad_weak_ptr.
    void attach(const std::shared_ptr<msg::Message_router>& router);
    void connect(const std::shared_ptr<msg::Message_router>& router) { attach(router); }

    // A new sink adapter for the view's source object, filed, announced
    // (runnable, then document) and traced; always true.
    bool add_sink(const std::string& name, const std::shared_ptr<lyr::Source>& source);
    // A new source adapter, filed and announced (runnable, then document).
    std::shared_ptr<Source_adapter> add_source(const std::string& name, const std::string& endpoint_name);
    // Disconnects the sink adapter of the id from every source, forgets it,
    // and sends one unregister (type 11) per broken link. An unknown id does
    // nothing.
    void unregister(const std::string& presentation_id);

    // The adapters filed under the document's "ids.presentation", or empty.
    std::shared_ptr<Sink_adapter> find_sink(const Document& document);
    std::shared_ptr<Source_adapter> find_source(const Document& document);
    // Announces again the document of the sink adapter filed under the
    // document's "ids.presentation".
    void republish(const Document& document);
    // Traces the document once per name of the settings' trace list equal
    // to its "ids.name".
    void trace(const Document& document);

  private:
    void on_message(const msg::Message_ptr& message);
    void dispatch(const std::shared_ptr<msg::Message>& message);

    std::shared_ptr<const boost::property_tree::ptree> settings_;
    std::recursive_mutex mutex_;
    std::map<std::string, std::shared_ptr<Sink_adapter>> sinks_;
    std::map<std::string, std::shared_ptr<Source_adapter>> sources_;
    std::shared_ptr<msg::Message_router> router_;
    msg::Message_router::Connection connection_;
};

} // namespace keldo::lyr::prs
