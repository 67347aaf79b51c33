// The in-process model of one shared GStreamer pipeline: a tree of named
// nodes rooted at the context, the pads that pad nodes describe, the elements
// already made, the caps asked for pads, and the lists of problem texts.
//
// Several components write into one definition one after another; the passes
// complete it, the pad manipulator builds the GStreamer links from it. No
// operation throws for a missing key: problems are texts in errors/warnings.
#pragma once

#include "keldo/ext/gst/core/element_info.h"

#include <gst/gst.h>

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace keldo::ext::gst::core::pipeline
{

enum class Node_kind : std::int32_t
{
    root = 0,    // the context
    pad = 1,     // a pad component or a generated pad
    element = 2, // an element component or an inserted element
};

struct Node_info
{
    std::string name;     // equal to its key
    std::string upstream; // the node it hangs off; empty for the root
    std::string gst_path; // element nodes: plugin "/" feature, e.g. "coreelements/queue"
    Node_kind kind = Node_kind::root;
};

struct Pad_info
{
    std::string path;      // element path "/" pad or template name
    std::string key;       // the pad node's name
    std::string pad_name;  // the pad's or its template's name, e.g. "src"
    std::string full_path; // path with the pad's own name (update_path)
    std::string element;   // the element node that owns the pad
    GstPadPresence presence = GST_PAD_ALWAYS;
    GstPadDirection direction = GST_PAD_UNKNOWN;
    bool add_queue = false; // insert a queue right after this source pad
};

class Pipeline_definition;

// A pad of presence sometimes, waiting for GStreamer to add it.
struct Sometimes_pad
{
    Pipeline_definition* definition = nullptr;
    std::string key;
    std::string pad_name;
    GstElement* element = nullptr; // not owned
    GstPad* pad = nullptr;         // given by "pad-added"; not owned
};

// The parts of a path between "/" ("a//b" has three, "" one).
std::vector<std::string> split_path(const std::string& path);

class Pipeline_definition
{
  public:
    // All maps are ordered byte-wise by their keys.
    std::map<std::string, Pad_info> pads;
    std::map<std::string, Node_info> nodes;
    // Records keep their addresses: signal handlers hold them.
    std::vector<std::unique_ptr<Sometimes_pad>> sometimes_pads;
    std::map<std::string, Element_info> elements;
    std::map<std::string, GstPad*> created_pads; // not owned
    std::map<std::string, GstCaps*> caps;        // not owned, unless kept below
    // The caps that the pad components entered (enter_caps), released with
    // the definition.
    struct Caps_unref
    {
        void operator()(GstCaps* caps) const { gst_caps_unref(caps); }
    };
    std::vector<std::unique_ptr<GstCaps, Caps_unref>> kept_caps;
    std::vector<std::string> errors;
    std::vector<std::string> warnings;

    // Held by whoever writes while the pipeline runs (the sometimes-pad
    // handler on GStreamer's streaming threads).
    std::mutex mutex;

    // Inserts an empty node of kind root unless one exists, then sets its name.
    void add_node(const std::string& name);
    void modify_node(const std::string& name, const std::function<void(Node_info&)>& modifier);
    // Inserts an empty pad (presence always, no queue) unless one exists; then
    // sets its key and resets its direction to unknown.
    void add_pad(const std::string& name);
    void modify_pad(const std::string& name, const std::function<void(Pad_info&)>& modifier);
    // full_path: a path of exactly three parts gets the pad's name as third.
    static void update_path(Pad_info& pad);

    // Among the pad templates of the element node's element, the last of the
    // direction; each match after the first adds an error text. Empty when
    // there is none (or no element).
    Pad_template unique_template(const std::string& element_name, GstPadDirection direction);

    // Lookups between the maps; null when missing.
    const Node_info* find_node(const std::string& name) const;
    const Pad_info* find_pad(const std::string& key) const;
    const Element_info* find_element(const std::string& name) const;
    const Node_info* parent_of(const Node_info& node) const;
    // The first node, in key order, hanging off the pad.
    const Node_info* node_below(const std::string& pad_key) const;
};

} // namespace keldo::ext::gst::core::pipeline
