// The GUI's way of feeding container video frames into GStreamer: a
// presentation source whose element "gstkeldobasetypesrc" (a live push
// source of the in-process plugin "stats") pushes the newest frame it was
// handed. A decoder branch (Decoder) takes the element once it has caps.
//
//   gstkeldobasetypesrc ! decodebin ! autovideosink
//
// runs when a presentation source feeds the element; the element does
// nothing outside this process.
#pragma once

#include "keldo/ext/gst/retain_ptr.h"
#include "keldo/lyr/source.h"

#include <boost/config.hpp>
#include <boost/signals2/signal.hpp>
#include <gst/gst.h>

#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace keldo::gui::qml
{

// Registers the static plugin "stats" with its element "gstkeldobasetypesrc",
// once per process; a failed registration throws keldo::Exception (and the
// next call tries again). GStreamer must be initialised.
BOOST_SYMBOL_VISIBLE void register_base_type_src_plugin();

// Hands the buffer to the element's one-buffer mailbox, replacing (and
// releasing) a frame not yet pushed; takes over the buffer. With caps that
// differ from the element's current ones, the element pushes those caps
// before that buffer. Any thread.
BOOST_SYMBOL_VISIBLE void base_type_src_hand_over(GstElement* element, GstBuffer* buffer, GstCaps* caps);
// The caps the element pushes (a new reference, or null before any).
BOOST_SYMBOL_VISIBLE GstCaps* base_type_src_caps(GstElement* element);

class BOOST_SYMBOL_VISIBLE Gst_base_type_source : public keldo::lyr::Source
{
  public:
    // Emitted in the delivering thread, when a message gave the element caps
    // for the first time (and again for a message after one without caps).
    using Element_ready = boost::signals2::signal<void(GstElement*)>;

    // Trees without "transport" get "transport" = "0". Registers the plugin
    // (its failure propagates).
    Gst_base_type_source(keldo::lyr::Source_address address, std::vector<keldo::tsf::Description> descriptions);
    ~Gst_base_type_source() override;

    // One message (a whole container, or one of its Data items) in; the
    // frame of the first Data entry that has Metadata and matches the streams
    // goes to the element.
    void push(const std::shared_ptr<keldo::tsf::Data>& data) override;
    const std::vector<keldo::tsf::Description>& descriptions() const override { return descriptions_; }
    void report_transformation() const override {}

    Element_ready& element_ready() { return element_ready_; }
    // Null until the first message.
    keldo::ext::gst::Retain_ptr<GstElement> element() const;
    std::optional<std::pair<int, int>> video_size() const;
    // The stream selection of the address ("streams"), empty for all.
    const std::string& streams() const { return streams_; }
    // The key of the presentation layer (the identifier), else the name.
    std::string key() const;

  private:
    Element_ready element_ready_;
    std::vector<keldo::tsf::Description> descriptions_;
    std::string streams_;
    mutable std::mutex mutex_;
    keldo::ext::gst::Retain_ptr<GstElement> element_;
    std::optional<std::pair<int, int>> video_size_;
    bool has_caps_ = false;
};

} // namespace keldo::gui::qml
