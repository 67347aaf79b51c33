// Pipeline_inquiries: the pad-to-pad links that a completed definition asks for.
#pragma once

#include <string>
#include <vector>

namespace keldo::ext::gst::core::pipeline
{

class Pipeline_definition;

struct Pad_edge
{
    std::string sink;   // key of the sink pad
    std::string source; // key of the source pad
};

class Pipeline_inquiries
{
  public:
    // One link per sink pad, to the source pad of the node it hangs off, in
    // key order of the sink pads. The first inconsistency ends the inquiry
    // with an empty list and one text in errors; nothing else changes.
    static std::vector<Pad_edge> pad_edges(const Pipeline_definition& definition,
                                           std::vector<std::string>& errors);
};

} // namespace keldo::ext::gst::core::pipeline
