/*
 * Turns a list of filter specs into a running FFmpeg graph and then passes frames through it.
 * configure() creates one filter instance per spec, links neighbouring groups of equal names, lets
 * FFmpeg settle the link properties, and refuses graphs whose pictures are too large or held in
 * too great a number. Only a graph that passes all this gets its source and sink lists filled.
 * filter() depends on those lists: it checks a frame with matches(), sends it to one source and
 * drains the sinks, so without a successful configure() it returns nothing.
 */
#include "keldo/ext/ffmpeg/filter_graph.h"

#include "keldo/ext/ffmpeg/ffmpeg_headers.h"
#include "keldo/ext/ffmpeg/filter_graph_guard.h"
#include "keldo/util/picture_bounds.h"

extern "C"
{
#include <libavfilter/avfilter.h>
#include <libavfilter/buffersink.h>
#include <libavfilter/buffersrc.h>
}

#include <cstdint>
#include <map>

namespace keldo::ext::ffmpeg
{

Filter_graph::Filter_graph(const std::string& log_name) : log_name_(log_name) {}

bool Filter_graph::configure(const std::vector<Filter_spec>& specs)
{
    // These are raw pointers into the graph released below, so they go first. They stay empty on
    // every failing return, even where graph_ still holds a partly built graph.
    sources_.clear();
    sinks_.clear();
    graph_.reset(avfilter_graph_alloc(),
                 [](AVFilterGraph* graph)
                 {
                     // A shared_ptr built from a null pointer and a deleter still calls the
                     // deleter, hence the test.
                     if (graph)
                         avfilter_graph_free(&graph);
                 });
    if (!graph_.get())
    {
        log_name_.log(AV_LOG_FATAL, "Could not allocate filter graph.");
        return false;
    }
    // Counted over the whole list, so a count equals the length of a group only while the uses of
    // a name stand together.
    std::map<std::string, std::size_t> counts;
    for (const auto& spec : specs)
        ++counts[spec.name];

    std::vector<AVFilterContext*> instances;
    for (const auto& spec : specs)
    {
        log_name_.log(AV_LOG_VERBOSE, spec.name + ";" + spec.args);
        const AVFilter* filter = avfilter_get_by_name(spec.name.c_str());
        if (!filter)
        {
            log_name_.log(AV_LOG_FATAL, "Unknown filter: " + spec.name);
            return false;
        }
        AVFilterContext* instance = avfilter_graph_alloc_filter(graph_.get(), filter, spec.name.c_str());
        if (!instance)
        {
            log_name_.log(AV_LOG_FATAL, "Could not allocate filter: " + spec.name);
            return false;
        }
        if (const int error = avfilter_init_str(instance, spec.args.c_str()); error < 0)
        {
            log_name_.log_error(AV_LOG_FATAL, error,
                                "Could not initialize filter: " + spec.name + ";" + spec.args);
            return false;
        }
        // Keeps instances[i] the filter of specs[i], which the linking by index relies on.
        instances.push_back(instance);
    }

    // A group is the adjacent instances of one name.
    for (std::size_t i = 1; i < instances.size(); ++i)
    {
        // Links are made once per group, at its first instance; c is then the size of the group
        // before i and n that of the group starting at i.
        if (specs[i].name == specs[i - 1].name)
            continue;
        const std::size_t c = counts.at(specs[i - 1].name);
        const std::size_t n = counts.at(specs[i].name);
        int error = 0;
        const char* failure = nullptr;
        if (c == n)
        {
            // With two filters before two others, i = 2 and c = n = 2: instance 0 feeds 2 and
            // instance 1 feeds 3.
            for (std::size_t j = i; j < i + n && error >= 0; ++j)
                error = avfilter_link(instances.at(j - c), 0, instances.at(j), 0);
            failure = "Could not link filters (one to one, many to many).";
        }
        else if (n < c)
        {
            // With two filters before one, i = 2 and c = 2: instances 0 and 1 feed input pads 0
            // and 1 of instance 2.
            for (std::size_t j = 0; j < c && error >= 0; ++j)
                error = avfilter_link(instances.at(i - c + j), 0, instances.at(i), static_cast<unsigned>(j));
            failure = "Could not link filters (many to one).";
        }
        else
        {
            // With one filter before two, i = 1 and c = 1: output pads 0 and 1 of instance 0 feed
            // instances 1 and 2.
            for (std::size_t j = 0; j < n && error >= 0; ++j)
                error = avfilter_link(instances.at(i - c), static_cast<unsigned>(j), instances.at(i + j), 0);
            failure = "Could not link filters (one to many).";
        }
        if (error < 0)
        {
            log_name_.log_error(AV_LOG_FATAL, error, failure);
            return false;
        }
    }
    if (const int error = avfilter_graph_config(graph_.get(), nullptr); error < 0)
    {
        log_name_.log_error(AV_LOG_FATAL, error, "Could not configure graph.");
        return false;
    }
    // The sizes that expressions gave (a scale by "iw*100") are known once
    // the graph is configured, before any picture of them is made.
    for (unsigned f = 0; f < graph_->nb_filters; ++f)
        for (unsigned o = 0; o < graph_->filters[f]->nb_outputs; ++o)
        {
            const AVFilterLink* link = graph_->filters[f]->outputs[o];
            // Multiplied in 64 bits, since 70000x70000 is 4.9 billion and would overflow an int.
            if (link && link->type == AVMEDIA_TYPE_VIDEO &&
                std::uint64_t(link->w) * std::uint64_t(link->h) > keldo::util::largest_camera_pixels)
            {
                log_name_.log(AV_LOG_FATAL, "Filter '" + std::string(graph_->filters[f]->filter->name) +
                                                "' makes pictures of " + std::to_string(link->w) + "x" +
                                                std::to_string(link->h) +
                                                ", larger than the largest a pipeline takes.");
                // Frees the filters and links too, so the message that reads them is built before
                // this.
                graph_.reset();
                return false;
            }
        }
    // What a filter holds is known by the pictures it is given.
    for (unsigned f = 0; f < graph_->nb_filters; ++f)
        if (const auto refusal = refuse_held_pictures(*graph_->filters[f]))
        {
            log_name_.log(AV_LOG_FATAL, *refusal);
            graph_.reset();
            return false;
        }
    // front() and back() are undefined on an empty list.
    if (!instances.empty())
    {
        const std::size_t first = counts.at(specs.front().name);
        const std::size_t last = counts.at(specs.back().name);
        sources_.assign(instances.begin(), instances.begin() + static_cast<std::ptrdiff_t>(first));
        sinks_.assign(instances.end() - static_cast<std::ptrdiff_t>(last), instances.end());
    }
    return true;
}

std::vector<Frame_pointer> Filter_graph::filter(const AVFrame& frame, unsigned stream_index)
{
    std::vector<Frame_pointer> frames;
    if (sources_.empty())
        return frames;
    if (stream_index >= sources_.size())
    {
        log_name_.log(AV_LOG_VERBOSE, "Stream index greater than source index, defaulting to 0.");
        stream_index = 0;
    }
    if (!matches(frame, stream_index))
    {
        log_name_.log(AV_LOG_ERROR, "A frame whose properties differ from the graph's input was refused.");
        return frames;
    }
    // The source takes its own reference; the caller's frame stays as it is.
    if (const int error = av_buffersrc_write_frame(sources_[stream_index], &frame); error < 0)
    {
        log_name_.log_error(AV_LOG_ERROR, error, "Could not send frame.");
        return frames;
    }
    for (AVFilterContext* sink : sinks_)
    {
        int result = 0;
        // One frame sent in can yield none, one or several, so each sink is read until it reports
        // an error code.
        for (;;)
        {
            Frame_pointer taken(av_frame_alloc());
            result = av_buffersink_get_frame(sink, taken.get());
            if (result < 0)
                break;
            frames.push_back(std::move(taken));
        }
        // EAGAIN means the sink needs more input and EOF that it has ended; both are normal ends
        // of the drain. After another error the frames already taken are still returned.
        if (result != AVERROR(EAGAIN) && result != AVERROR_EOF)
            log_name_.log_error(AV_LOG_ERROR, result, "Could not get frame.");
    }
    return frames;
}

bool Filter_graph::matches(const AVFrame& frame, unsigned stream_index) const
{
    // The same fallback as in filter(), needed for callers that ask directly. With no sources the
    // index becomes 0, and the empty test below must come before it is used.
    if (stream_index >= sources_.size())
        stream_index = 0;
    if (sources_.empty() || sources_[stream_index]->nb_outputs == 0)
        return false;
    const AVFilterLink& link = *sources_[stream_index]->outputs[0];
    if (link.type == AVMEDIA_TYPE_VIDEO)
        return frame.width == link.w && frame.height == link.h && frame.format == link.format;
    // Only the number of channels is compared, so a different layout with the same count passes.
    if (link.type == AVMEDIA_TYPE_AUDIO)
        return frame.sample_rate == link.sample_rate && frame.format == link.format &&
               frame.ch_layout.nb_channels == link.ch_layout.nb_channels;
    return true;
}

} // namespace keldo::ext::ffmpeg
