#include "keldo/ext/gst/rtsp/client/gst_rtsp_client.h"

#include "keldo/ext/gst/link_elements.h"
#include "keldo/log/logger.h"

#include <array>
#include <cstring>

namespace keldo::ext::gst::rtsp::client
{
namespace
{

struct Video_chain
{
    const char* encoding;
    const char* depayloader;
    const char* parser;
};
constexpr std::array<Video_chain, 4> video_chains{{{"H264", "rtph264depay", "h264parse"},
                                                   {"H265", "rtph265depay", "h265parse"},
                                                   {"MP4V-ES", "rtpmp4vdepay", "mpeg4videoparse"},
                                                   {"JPEG", "rtpjpegdepay", "jpegparse"}}};

std::string field_text(const GstStructure* structure, const char* field)
{
    const gchar* value = structure ? gst_structure_get_string(structure, field) : nullptr;
    return value ? value : "";
}

} // namespace

Gst_rtsp_client::Gst_rtsp_client(std::string name, std::string uri, std::optional<Credentials> credentials,
                                 std::string source_id, int restart_budget)
    : Pipeline_base("Rtsp Client", restart_budget), name_(std::move(name)), uri_(std::move(uri)),
      credentials_(std::move(credentials)), source_id_(std::move(source_id))
{
}

Gst_rtsp_client::~Gst_rtsp_client()
{
    stream_selected.disconnect_all_slots();
    Pipeline_base_impl::stop();
}

bool Gst_rtsp_client::build()
{
    if (uri_.empty())
        return false;
    std::lock_guard<std::mutex> lock(mutex_);
    if (bin_)
        return true;
    GstElement* bin = gst_bin_new("rtsp_image_bin");
    GstElement* source = gst_element_factory_make("rtspsrc", nullptr);
    GstElement* selector = gst_element_factory_make("input-selector", nullptr);
    GstElement* sink = gst_element_factory_make("interpipesink", name_.c_str());
    if (!source || !selector || !sink)
    {
        for (const auto& [element, factory] :
             {std::pair{source, "rtspsrc"}, std::pair{selector, "input-selector"},
              std::pair{sink, "interpipesink"}})
            if (!element)
                KELDO_LOG(Error,
                          keldo::format("Rtsp Client: cannot create an element of the factory %s.", factory));
        for (GstElement* element : {source, selector, sink})
            if (element)
                gst_object_unref(gst_object_ref_sink(element));
        gst_object_unref(gst_object_ref_sink(bin));
        return false;
    }
    g_object_set(source, "location", uri_.c_str(), "latency", 0u, nullptr);
    if (credentials_)
        g_object_set(source, "user-id", credentials_->first.c_str(), "user-pw", credentials_->second.c_str(),
                     nullptr);
    g_signal_connect(source, "select-stream", G_CALLBACK(&Gst_rtsp_client::on_select_stream), this);
    g_signal_connect(source, "pad-added", G_CALLBACK(&Gst_rtsp_client::on_pad_added), this);
    gst_bin_add_many(GST_BIN(bin), source, selector, sink, nullptr);
    link_elements(selector, sink);
    gst_bin_add(GST_BIN(pipeline()), bin);
    bin_ = bin;
    selector_ = selector;
    return true;
}

gboolean Gst_rtsp_client::on_select_stream(GstElement*, guint, GstCaps* caps, gpointer self)
{
    auto* client = static_cast<Gst_rtsp_client*>(self);
    const GstStructure* structure = caps ? gst_caps_get_structure(caps, 0) : nullptr;
    if (field_text(structure, "media") == "video")
    {
        const std::string encoding = field_text(structure, "encoding-name");
        std::lock_guard<std::mutex> lock(client->mutex_);
        for (const Video_chain& chain : video_chains)
            if (encoding == chain.encoding && !client->depayloader_)
            {
                GstElement* depayloader = gst_element_factory_make(chain.depayloader, nullptr);
                GstElement* parser = gst_element_factory_make(chain.parser, nullptr);
                if (!depayloader || !parser)
                {
                    KELDO_LOG(Error, keldo::format("Rtsp Client: cannot create the %s chain.", encoding));
                    for (GstElement* element : {depayloader, parser})
                        if (element)
                            gst_object_unref(gst_object_ref_sink(element));
                    break;
                }
                gst_bin_add_many(GST_BIN(client->bin_), depayloader, parser, nullptr);
                link_elements(depayloader, parser);
                link_elements(parser, client->selector_);
                gst_element_sync_state_with_parent(parser);
                gst_element_sync_state_with_parent(depayloader);
                client->depayloader_ = depayloader;
            }
    }
    client->stream_selected(true);
    return TRUE;
}

void Gst_rtsp_client::on_pad_added(GstElement*, GstPad* pad, gpointer self)
{
    auto* client = static_cast<Gst_rtsp_client*>(self);
    GstCaps* caps = gst_pad_get_current_caps(pad);
    const GstStructure* structure = caps ? gst_caps_get_structure(caps, 0) : nullptr;
    const bool video = field_text(structure, "media") == "video";
    if (caps)
        gst_caps_unref(caps);
    if (!video)
        return;
    std::lock_guard<std::mutex> lock(client->mutex_);
    if (!client->depayloader_)
        return;
    GstPad* sink = gst_element_get_static_pad(client->depayloader_, "sink");
    if (!gst_pad_is_linked(sink))
        gst_pad_link(pad, sink);
    gst_object_unref(sink);
}

} // namespace keldo::ext::gst::rtsp::client
