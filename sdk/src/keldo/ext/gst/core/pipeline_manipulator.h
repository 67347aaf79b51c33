// The definition passes that complete a shared pipeline's definition before
// anything is linked: pad nodes between elements that hang directly off each
// other, a capsfilter wherever a pad asks for caps, and a queue after every
// source pad that asks for one. Failures are texts in errors and a false
// result; nothing made before a failure is undone.
#pragma once

#include <string>
#include <vector>

namespace keldo::ext::gst::core::pipeline
{

class Gst_pipeline_config;
class Pipeline_definition;

class Pipeline_manipulator
{
  public:
    // Element-link pass: for each element node whose parent is an element
    // node (only the first such child of a parent, in key order), the pad
    // nodes P + "_src_pad" + I and N + "_sink_pad" + I between them.
    static bool link_elements(Pipeline_definition& definition, std::vector<std::string>& errors);
    static bool resolve_link(Pipeline_definition& definition, const std::string& parent,
                             const std::string& child, int index, std::vector<std::string>& errors);

    // Caps pass: one "coreelements/capsfilter" per link through a pad with a
    // caps entry (one per link, also when both of its ends ask).
    static bool insert_caps_filters(Pipeline_definition& definition, Gst_pipeline_config& config,
                                    std::vector<std::string>& errors);
    // Add-queue pass: a "coreelements/queue" after every source pad with add_queue.
    static bool insert_queues(Pipeline_definition& definition, Gst_pipeline_config& config,
                              std::vector<std::string>& errors);

    // A new element of the path between the source pad node U and the sink
    // pad node D below it: the element node U + "-" + path ("/" as "_") + "-"
    // + D, with the pad nodes of that name + "-sink" and + "-src".
    static bool insert_element(Gst_pipeline_config& config, const std::string& path,
                               const std::string& upstream_pad, const std::string& downstream_pad,
                               std::vector<std::string>& errors);

    // The three passes in their order (element-link, caps, add-queue), each
    // once, on the configuration's definition; the texts land in its errors.
    static void run_passes(Gst_pipeline_config& config);
};

} // namespace keldo::ext::gst::core::pipeline
