// An FFmpeg filter graph built from a list of filter specs: the filters in
// list order, linked by the rule of their names (one to one, many to one,
// one to many), its buffer sources at the front and its sinks at the end.
#pragma once

#include "keldo/ext/ffmpeg/ffmpeg_pointers.h"
#include "keldo/ext/ffmpeg/filter_description.h"
#include "keldo/ext/ffmpeg/log_bridge.h"

#include <memory>
#include <string>
#include <vector>

struct AVFilterGraph;
struct AVFilterContext;

namespace keldo::ext::ffmpeg
{

class Filter_graph
{
  public:
    explicit Filter_graph(const std::string& log_name);

    // Builds and configures a new graph (the earlier one is released). A
    // name found in two places that are not next to each other can make the
    // link step throw std::out_of_range; the graph is then unconfigured.
    bool configure(const std::vector<Filter_spec>& specs);
    // Adds the frame (which the caller keeps) to the source of the stream
    // index (0 when there is no such source) and takes every frame the sinks
    // give, those of sink 0 first. Nothing without sources.
    // A frame whose properties differ from those its source was configured
    // with is refused: the filters read every frame by the sizes of their
    // links, and a smaller picture would be read past its end.
    std::vector<Frame_pointer> filter(const AVFrame& frame, unsigned stream_index);
    // Whether the frame has the properties the source of the stream index
    // was configured with: size and pixel format of a picture; rate, sample
    // format and channels of sound.
    bool matches(const AVFrame& frame, unsigned stream_index) const;

    std::size_t source_count() const { return sources_.size(); }
    std::size_t sink_count() const { return sinks_.size(); }

  private:
    FFmpeg_log_name log_name_;
    std::shared_ptr<AVFilterGraph> graph_;
    std::vector<AVFilterContext*> sources_;
    std::vector<AVFilterContext*> sinks_;
};

} // namespace keldo::ext::ffmpeg
