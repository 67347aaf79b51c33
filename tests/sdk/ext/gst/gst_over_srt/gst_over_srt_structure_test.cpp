// The transcoding graph as built with the board stand-ins: every element's
// name and factory in both PTZ variants, the settings and the caps of every
// filtered link, the valves, and a second build.
#include "keldo/ext/gst/gst_over_srt/gst_over_srt.h"

#include "support/captured_log.h"
#include "support/component/board_stand_in/load_board_stand_in.h"

#include <gtest/gtest.h>

#include <map>
#include <set>
#include <string>
#include <vector>

namespace keldo::test
{
namespace
{

using keldo::ext::gst::gst_over_srt::Gst_over_srt;
using keldo::ext::gst::gst_over_srt::Output;

// Exposes the build, which the loop thread calls otherwise.
class Built_pipeline : public Gst_over_srt
{
  public:
    using Gst_over_srt::build;
    using Gst_over_srt::Gst_over_srt;

    // Gives back the reference that the lookup took and returns a borrowed pointer, so callers
    // never unref. The pipeline keeps the element alive, which makes the pointer valid only as
    // long as the element stays in it. An unknown name gives null.
    GstElement* element(const std::string& name) const
    {
        GstElement* found = gst_bin_get_by_name(GST_BIN(pipeline()), name.c_str());
        if (found)
            gst_object_unref(found);
        return found;
    }
    // name -> factory of every element in the pipeline bin, capsfilters aside.
    std::map<std::string, std::string> elements() const
    {
        std::map<std::string, std::string> result;
        // Lists direct children only, so what decodebin or rtspsrc create inside themselves does
        // not appear in the map.
        GstIterator* it = gst_bin_iterate_elements(GST_BIN(pipeline()));
        GValue item = G_VALUE_INIT;
        while (gst_iterator_next(it, &item) == GST_ITERATOR_OK)
        {
            auto* element = GST_ELEMENT(g_value_get_object(&item));
            const std::string factory = GST_OBJECT_NAME(gst_element_get_factory(element));
            // The filters are checked through filter_caps by the elements on either side, so their
            // names do not matter.
            if (factory != "capsfilter")
                result[GST_OBJECT_NAME(element)] = factory;
            // Drops the reference to the current element, which the value must do before the
            // iterator fills it again.
            g_value_reset(&item);
        }
        g_value_unset(&item);
        gst_iterator_free(it);
        return result;
    }
    // The caps of the filter between the upstream element's src pad and the
    // downstream element, or "" when they are not joined through one.
    std::string filter_caps(const std::string& upstream, const std::string& downstream) const
    {
        std::string result;
        // Goes from each source pad of the upstream element to its peer, from there to the
        // filter's own source pad, and on to the element behind it. Only a filter whose far side
        // is the downstream element counts, so an upstream with several branches gives the right
        // one.
        GstIterator* it = gst_element_iterate_src_pads(element(upstream));
        GValue item = G_VALUE_INIT;
        // Testing the result first ends the walk at the first match, before another pad is
        // fetched.
        while (result.empty() && gst_iterator_next(it, &item) == GST_ITERATOR_OK)
        {
            GstPad* peer = gst_pad_get_peer(GST_PAD(g_value_get_object(&item)));
            // An unlinked pad has no peer, and the null is carried through the steps below instead
            // of leaving the loop early, so the releases at the end run on every path.
            GstElement* filter = peer ? gst_pad_get_parent_element(peer) : nullptr;
            if (filter && std::string(GST_OBJECT_NAME(gst_element_get_factory(filter))) == "capsfilter")
            {
                GstPad* out = gst_element_get_static_pad(filter, "src");
                GstPad* next = gst_pad_get_peer(out);
                GstElement* after = next ? gst_pad_get_parent_element(next) : nullptr;
                if (after && downstream == GST_OBJECT_NAME(after))
                {
                    GstCaps* caps = nullptr;
                    // Reading the property yields a new reference to the caps, released below
                    // after the text is made.
                    g_object_get(filter, "caps", &caps, nullptr);
                    gchar* text = gst_caps_to_string(caps);
                    result = text;
                    g_free(text);
                    gst_caps_unref(caps);
                }
                // Peers, parents and static pads all come with a reference of their own, and each
                // is given back here if it was obtained.
                if (after)
                    gst_object_unref(after);
                if (next)
                    gst_object_unref(next);
                gst_object_unref(out);
            }
            if (filter)
                gst_object_unref(filter);
            if (peer)
                gst_object_unref(peer);
            g_value_reset(&item);
        }
        g_value_unset(&item);
        gst_iterator_free(it);
        return result;
    }
    // Whether the upstream element's src pad (any) is linked straight to the downstream element.
    bool linked(const std::string& upstream, const std::string& downstream) const
    {
        bool found = false;
        // One pad with a matching peer is enough, so a tee counts as linked to each of its
        // branches.
        GstIterator* it = gst_element_iterate_src_pads(element(upstream));
        GValue item = G_VALUE_INIT;
        while (!found && gst_iterator_next(it, &item) == GST_ITERATOR_OK)
        {
            if (GstPad* peer = gst_pad_get_peer(GST_PAD(g_value_get_object(&item))))
            {
                GstElement* parent = gst_pad_get_parent_element(peer);
                // Looks just one step ahead: with a capsfilter in between, the parent is the
                // filter and the answer is false. The direct and the filtered links are thereby
                // kept apart.
                found = parent && downstream == GST_OBJECT_NAME(parent);
                if (parent)
                    gst_object_unref(parent);
                gst_object_unref(peer);
            }
            g_value_reset(&item);
        }
        g_value_unset(&item);
        gst_iterator_free(it);
        return found;
    }
};

// g_object_get writes through the pointer without knowing T, so T must be the exact C type of the
// property: gboolean, not bool, for a boolean, since it writes four bytes. For a property the
// element lacks, the value stays zero.
template <typename T> T property(GstElement* element, const char* name)
{
    T value{};
    g_object_get(element, name, &value, nullptr);
    return value;
}
// The string from g_object_get is a copy that the caller frees. An unset property is null and
// becomes an empty text, as std::string cannot be made from null.
std::string text_property(GstElement* element, const char* name)
{
    gchar* value = nullptr;
    g_object_get(element, name, &value, nullptr);
    std::string text = value ? value : "";
    g_free(value);
    return text;
}

// Compares parsed caps, not texts, so the order of fields and explicit types make no difference:
// "width=4,height=2" equals "height=(int)2, width=(int)4". A text that does not parse gives null
// and counts as unequal.
bool caps_equal(const std::string& a, const std::string& b)
{
    GstCaps* left = gst_caps_from_string(a.c_str());
    GstCaps* right = gst_caps_from_string(b.c_str());
    const bool equal = left && right && gst_caps_is_equal(left, right);
    if (left)
        gst_caps_unref(left);
    if (right)
        gst_caps_unref(right);
    return equal;
}

// The elements of one output. The codec goes into two factory names: "h264" gives "omxh264enc" and
// "rtph264pay". The elements numbered 0 and 1 are the inputs from the front and the back camera.
std::map<std::string, std::string> output_elements(const std::string& name, const std::string& codec)
{
    return {{"interpipesrc0_" + name, "interpipesrc"},
            {"queue0_" + name, "queue"},
            {"nvvidconv0_" + name, "nvvidconv"},
            {"interpipesrc1_" + name, "interpipesrc"},
            {"queue1_" + name, "queue"},
            {"nvvidconv1_" + name, "nvvidconv"},
            {"kldprjnv_" + name, "kldprjnv"},
            {"kldnvgltransform_" + name, "nvvidconv"},
            {"encoder_" + name, "omx" + codec + "enc"},
            {"queue_" + name, "queue"},
            {"pay_" + name, "rtp" + codec + "pay"},
            {"valve_" + name, "valve"},
            {"srtserversink_" + name, "srtserversink"}};
}

// Builds the whole map by hand. Two cameras of 8 elements, 3 for the PTZ source, its converter and
// two outputs of 13 make 16 + 3 + 1 + 26 = 46, in both variants.
std::map<std::string, std::string> expected_elements(bool ptz_present)
{
    std::map<std::string, std::string> expected;
    // The names say "back" for the camera whose address is passed as the rear one. Each camera's
    // tee feeds two sinks, one for each output.
    for (const std::string camera : {"front", "back"})
        expected.insert({{"rtspsrc_" + camera, "rtspsrc"},
                         {"queue_" + camera, "queue"},
                         {"decodebin_" + camera, "decodebin"},
                         {"tee_" + camera, "tee"},
                         {"queue0_" + camera, "queue"},
                         {"interpipesink0_" + camera, "interpipesink"},
                         {"queue1_" + camera, "queue"},
                         {"interpipesink1_" + camera, "interpipesink"}});
    if (ptz_present)
        expected.insert(
            {{"interpipesrc_ptz", "interpipesrc"}, {"queue_ptz", "queue"}, {"decodebin_ptz", "decodebin"}});
    else
        expected.insert(
            {{"filesrc_ptz", "multifilesrc"}, {"pngparse_ptz", "pngparse"}, {"pngdec_ptz", "pngdec"}});
    // The converter is the same in both variants, whether a decoder or the still image feeds it.
    expected["nvvidconv_ptz"] = "nvvidconv";
    // Merging skips a key that already exists, but the output's name at the end of each key keeps
    // them all distinct.
    expected.merge(output_elements("lookout", "h264"));
    expected.merge(output_elements("panorama", "h265"));
    return expected;
}

// The parameter says whether PTZ is present; each test body runs once for either value.
class Gst_over_srt_structure : public testing::TestWithParam<bool>
{
  protected:
    // Must come before any pipeline is built, since the build asks GStreamer for the board's
    // elements by name.
    void SetUp() override { load_board_stand_in(); }
};

TEST_P(Gst_over_srt_structure, builds_every_element_with_its_settings_and_links)
{
    const bool ptz_present = GetParam();
    Captured_log trace(keldo::log::Severity::Debug);
    // Values that can be recognised again below: the base 5000 leads to 5001 for the projectors'
    // address and to 5002 and 5003 for the outputs, 3000000 is the panorama's bitrate and 2 its
    // iframeinterval.
    Built_pipeline pipeline(5000, "rtsp://127.0.0.1:9/front", "rtsp://127.0.0.1:9/rear", ptz_present, 3000000,
                            2);
    ASSERT_TRUE(pipeline.build());
    EXPECT_NE(trace.take("GST over SRT: ").find(ptz_present ? "PTZ is present\n" : "PTZ is not present\n"),
              std::string::npos);

    // Compares the complete maps, so an element too many fails as surely as a missing or misnamed
    // one.
    EXPECT_EQ(pipeline.elements(), expected_elements(ptz_present));

    // The lookout takes sink 0 of both cameras and the panorama sink 1. Input 0 is the front in
    // both outputs, so a swap of cameras or of outputs shows up here.
    const std::vector<std::pair<std::string, std::string>> listen_to{
        {"interpipesrc0_lookout", "interpipesink0_front"},
        {"interpipesrc1_lookout", "interpipesink0_back"},
        {"interpipesrc0_panorama", "interpipesink1_front"},
        {"interpipesrc1_panorama", "interpipesink1_back"}};
    for (const auto& [source, sink] : listen_to)
    {
        EXPECT_EQ(text_property(pipeline.element(source), "listen-to"), sink) << source;
        EXPECT_FALSE(property<gboolean>(pipeline.element(source), "enable-sync")) << source;
    }
    // The lookout's third picture comes either from the PTZ client's sink by name or from the
    // looping file.
    if (ptz_present)
        EXPECT_EQ(text_property(pipeline.element("interpipesrc_ptz"), "listen-to"), "ptz_client");
    else
    {
        GstElement* still = pipeline.element("filesrc_ptz");
        EXPECT_TRUE(property<gboolean>(still, "loop"));
        EXPECT_TRUE(property<gboolean>(still, "do-timestamp"));
        // Only the end of the path is compared, since the folder before it depends on the machine.
        EXPECT_NE(text_property(still, "location").find("gst_over_srt/ptz_still.png"), std::string::npos);
    }
    for (const std::string camera : {"front", "back"})
    {
        GstElement* source = pipeline.element("rtspsrc_" + camera);
        EXPECT_EQ(property<guint>(source, "latency"), 100u);
    }
    // The two addresses differ only in their last part, which is enough to reveal exchanged
    // cameras.
    EXPECT_EQ(text_property(pipeline.element("rtspsrc_front"), "location"), "rtsp://127.0.0.1:9/front");
    EXPECT_EQ(text_property(pipeline.element("rtspsrc_back"), "location"), "rtsp://127.0.0.1:9/rear");

    const std::vector<std::tuple<std::string, std::string, std::string>> outputs{
        {"lookout", "srt://:5002", "lookout.json"}, {"panorama", "srt://:5003", "panorama.json"}};
    for (const auto& [name, uri, configuration] : outputs)
    {
        GstElement* projector = pipeline.element("kldprjnv_" + name);
        // Both projectors share one address and one scene; it is their configuration file that
        // sets them apart.
        EXPECT_EQ(text_property(projector, "zmq-url"), "tcp://127.0.0.1:5001") << name;
        EXPECT_EQ(text_property(projector, "scene"), "scene0") << name;
        EXPECT_NE(text_property(projector, "configuration-file").find("gst_over_srt/" + configuration),
                  std::string::npos)
            << name;
        EXPECT_EQ(text_property(pipeline.element("srtserversink_" + name), "uri"), uri) << name;
        EXPECT_FALSE(property<gboolean>(pipeline.element("srtserversink_" + name), "wait-for-connection"))
            << name;
        EXPECT_EQ(property<gint>(pipeline.element("pay_" + name), "config-interval"), -1) << name;
        EXPECT_EQ(property<guint>(pipeline.element("pay_" + name), "mtu"), 1316u) << name;
        // Both valves start open, so a fresh pipeline streams without a call to set_stream_drop.
        EXPECT_FALSE(property<gboolean>(pipeline.element("valve_" + name), "drop")) << name;
    }
    GstElement* lookout_encoder = pipeline.element("encoder_lookout");
    // Stays at 1000000 although the pipeline was made with 3000000: the constructor's bitrate
    // reaches the panorama alone, as checked below.
    EXPECT_EQ(property<guint>(lookout_encoder, "bitrate"), 1000000u);
    EXPECT_TRUE(property<gboolean>(lookout_encoder, "insert-sps-pps"));
    GstElement* panorama_encoder = pipeline.element("encoder_panorama");
    EXPECT_EQ(property<guint>(panorama_encoder, "bitrate"), 3000000u);
    EXPECT_EQ(property<guint>(panorama_encoder, "iframeinterval"), 2u);

    const std::string nvmm = "video/x-raw(memory:NVMM)";
    // Upstream element, downstream element and the caps of the filter between them. The converters
    // behind the projectors change only RGBA to NV12; size and framerate are the same before and
    // after.
    std::vector<std::tuple<std::string, std::string, std::string>> filtered{
        {"queue0_front", "interpipesink0_front", nvmm + ",width=2560,height=1920,format=NV12"},
        {"queue1_front", "interpipesink1_front", nvmm + ",width=2560,height=1920,format=NV12"},
        {"queue0_back", "interpipesink0_back", nvmm + ",width=2560,height=1920,format=NV12"},
        {"queue1_back", "interpipesink1_back", nvmm + ",width=2560,height=1920,format=NV12"},
        {"nvvidconv_ptz", "kldprjnv_lookout", nvmm + ",width=1920,height=1080,format=RGBA"},
        {"kldprjnv_lookout", "kldnvgltransform_lookout",
         nvmm + ",format=RGBA,width=800,height=480,framerate=20/1"},
        {"kldnvgltransform_lookout", "encoder_lookout",
         nvmm + ",format=NV12,width=800,height=480,framerate=20/1"},
        {"kldprjnv_panorama", "kldnvgltransform_panorama",
         nvmm + ",format=RGBA,width=2560,height=1280,framerate=20/1"},
        {"kldnvgltransform_panorama", "encoder_panorama",
         nvmm + ",format=NV12,width=2560,height=1280,framerate=20/1"}};
    // Two outputs with two camera inputs each add four more links, for instance
    // "nvvidconv0_lookout" to "kldprjnv_lookout".
    for (const std::string output : {"lookout", "panorama"})
        for (const std::string input : {"0", "1"})
            filtered.emplace_back("nvvidconv" + input + "_" + output, "kldprjnv_" + output,
                                  nvmm + ",format=RGBA,width=2560,height=1920");
    // The still image needs two more filters. The framerate has to be given there because a PNG
    // file carries none.
    if (!ptz_present)
    {
        filtered.emplace_back("filesrc_ptz", "pngparse_ptz", "image/png,framerate=30/1");
        filtered.emplace_back("pngdec_ptz", "nvvidconv_ptz", "video/x-raw,format=RGBA");
    }
    // A missing filter comes back as an empty text and fails the comparison. The caps found are
    // read a second time for the message.
    for (const auto& [upstream, downstream, caps] : filtered)
        EXPECT_TRUE(caps_equal(pipeline.filter_caps(upstream, downstream), caps))
            << upstream << " -> " << downstream << ": " << pipeline.filter_caps(upstream, downstream);

    // Links without a filter. Those from rtspsrc to its queue and from decodebin onwards are not
    // listed, because these elements get their source pads only once data flows; the test of added
    // pads covers them.
    std::vector<std::pair<std::string, std::string>> direct{
        {"queue_front", "decodebin_front"}, {"tee_front", "queue0_front"}, {"tee_front", "queue1_front"},
        {"queue_back", "decodebin_back"},   {"tee_back", "queue0_back"},   {"tee_back", "queue1_back"}};
    // The suffix is appended to both names of each pair, which gives eight links for each output.
    // Note the order at the end: payloader, queue, valve, sink.
    for (const std::string output : {"lookout", "panorama"})
        for (const auto& [a, b] :
             std::vector<std::pair<std::string, std::string>>{{"interpipesrc0_", "queue0_"},
                                                              {"queue0_", "nvvidconv0_"},
                                                              {"interpipesrc1_", "queue1_"},
                                                              {"queue1_", "nvvidconv1_"},
                                                              {"encoder_", "pay_"},
                                                              {"pay_", "queue_"},
                                                              {"queue_", "valve_"},
                                                              {"valve_", "srtserversink_"}})
            direct.emplace_back(a + output, b + output);
    if (ptz_present)
    {
        direct.emplace_back("interpipesrc_ptz", "queue_ptz");
        direct.emplace_back("queue_ptz", "decodebin_ptz");
    }
    else
        direct.emplace_back("pngparse_ptz", "pngdec_ptz");
    for (const auto& [upstream, downstream] : direct)
        EXPECT_TRUE(pipeline.linked(upstream, downstream)) << upstream << " -> " << downstream;

    // The lookout projector's inputs in link order: the PTZ picture first.
    GstPad* first = gst_element_get_static_pad(pipeline.element("kldprjnv_lookout"), "sink_0");
    ASSERT_NE(first, nullptr);
    GstPad* peer = gst_pad_get_peer(first);
    // The peer belongs to a capsfilter, not to the converter, so the walk has to cross the filter
    // from its source side to its sink side.
    GstElement* filter = gst_pad_get_parent_element(peer);
    GstPad* filter_sink = gst_element_get_static_pad(filter, "sink");
    GstPad* origin = gst_pad_get_peer(filter_sink);
    GstElement* origin_element = gst_pad_get_parent_element(origin);
    EXPECT_STREQ(GST_OBJECT_NAME(origin_element), "nvvidconv_ptz");
    // The six references taken on the way back are released together, after the last use of a
    // name.
    for (GstObject* object : {GST_OBJECT(origin_element), GST_OBJECT(origin), GST_OBJECT(filter_sink),
                              GST_OBJECT(filter), GST_OBJECT(peer), GST_OBJECT(first)})
        gst_object_unref(object);
}

// Gives the runs readable names ending in "/present" and "/absent" instead of "/0" and "/1".
INSTANTIATE_TEST_SUITE_P(ptz, Gst_over_srt_structure, testing::Bool(),
                         [](const testing::TestParamInfo<bool>& info)
                         { return info.param ? "present" : "absent"; });

TEST(Gst_over_srt_valves, act_only_on_a_built_graph_and_on_the_named_output)
{
    load_board_stand_in();
    Built_pipeline pipeline(6000, "rtsp://127.0.0.1:9/front", "rtsp://127.0.0.1:9/rear", true, 4000000, 1);
    // Before the build nothing exists to act on, and nothing breaks.
    pipeline.set_stream_drop(Output::lookout, true);
    ASSERT_TRUE(pipeline.build());
    // The elements exist only after the build, so they are looked up here and not before the first
    // call.
    GstElement* lookout = pipeline.element("valve_lookout");
    GstElement* panorama = pipeline.element("valve_panorama");
    struct Step
    {
        Output output;
        bool drop;
        bool lookout_drops;
        bool panorama_drops;
    };
    // The steps build on one another: close the lookout, close the panorama too, open the lookout,
    // open the panorama. Each row lists the state of both valves afterwards, so a call that
    // touches the wrong one is caught. The first row also leaves the panorama open.
    for (const Step& step : std::vector<Step>{{Output::lookout, true, true, false},
                                              {Output::panorama, true, true, true},
                                              {Output::lookout, false, false, true},
                                              {Output::panorama, false, false, false}})
    {
        pipeline.set_stream_drop(step.output, step.drop);
        // A gboolean is an int, and comparing it with FALSE makes a proper bool of it for the
        // check.
        EXPECT_EQ(property<gboolean>(lookout, "drop") != FALSE, step.lookout_drops);
        EXPECT_EQ(property<gboolean>(panorama, "drop") != FALSE, step.panorama_drops);
    }
}

TEST(Gst_over_srt_build, a_second_build_only_sets_playing)
{
    load_board_stand_in();
    Captured_log trace(keldo::log::Severity::Debug);
    // Cameras without a URI: no source that would fail once playing.
    Built_pipeline pipeline(6100, "", "", true, 4000000, 1);
    ASSERT_TRUE(pipeline.build());
    const auto before = pipeline.elements();
    // Throws away what the first build logged, so that the check below sees the second one alone.
    trace.take("GST over SRT: ");
    ASSERT_TRUE(pipeline.build());
    // Equal maps show that nothing was added or renamed, and the empty log that no build step ran
    // again.
    EXPECT_EQ(pipeline.elements(), before);
    EXPECT_EQ(trace.take("GST over SRT: "), "");
    GstState state = GST_STATE_VOID_PENDING;
    GstState pending = GST_STATE_VOID_PENDING;
    // A timeout of 0 returns at once with whatever holds now. The change may still be under way,
    // so PLAYING is accepted as the current or as the pending state.
    gst_element_get_state(pipeline.pipeline(), &state, &pending, 0);
    EXPECT_TRUE(state == GST_STATE_PLAYING || pending == GST_STATE_PLAYING);
    // GStreamer requires elements to be in the NULL state before they are freed, and nothing else
    // in this test stops the pipeline.
    gst_element_set_state(pipeline.pipeline(), GST_STATE_NULL);
}

// A source pad added to the element from outside, as its own streams would
// be, with the caps set when given; the element emits "pad-added".
GstPad* add_stream_pad(GstElement* element, const std::string& name, const char* caps_text = nullptr)
{
    // The element takes over the floating reference when the pad is added, so the pointer returned
    // is borrowed and must not be unreferenced.
    GstPad* pad = gst_pad_new(name.c_str(), GST_PAD_SRC);
    // An inactive pad refuses events, so activation comes before the caps are pushed.
    gst_pad_set_active(pad, TRUE);
    if (caps_text)
    {
        // Stream-start has to precede caps in a stream. Both events are sticky: the pad keeps them
        // although it has no peer yet, and a handler can read the caps from it.
        gst_pad_push_event(pad, gst_event_new_stream_start(name.c_str()));
        GstCaps* caps = gst_caps_from_string(caps_text);
        gst_pad_push_event(pad, gst_event_new_caps(caps));
        // The event holds its own reference to the caps, and the push has taken over the event.
        gst_caps_unref(caps);
    }
    // Comes last, because the signal is emitted within this call: the handler must find the caps
    // already set, and any link it makes exists when the function returns.
    gst_element_add_pad(element, pad);
    return pad;
}

// The name of the element at the other end, or an empty text for a pad that is not linked.
std::string peer_parent(GstPad* pad)
{
    GstPad* peer = gst_pad_get_peer(pad);
    if (!peer)
        return "";
    GstElement* parent = gst_pad_get_parent_element(peer);
    std::string name = parent ? GST_OBJECT_NAME(parent) : "";
    if (parent)
        gst_object_unref(parent);
    gst_object_unref(peer);
    return name;
}

TEST(Gst_over_srt_pads, new_streams_link_by_their_element_and_media)
{
    load_board_stand_in();
    Captured_log trace(keldo::log::Severity::Debug);
    Built_pipeline pipeline(6200, "rtsp://127.0.0.1:9/front", "rtsp://127.0.0.1:9/rear", true, 4000000, 1);
    ASSERT_TRUE(pipeline.build());
    trace.take("GST over SRT: ");
    // An added pad, described by its element and its caps, and the element it has to end up linked
    // to.
    struct Case
    {
        const char* element;
        const char* caps;
        const char* linked_to;
    };
    // The sound comes first at the front camera and must be passed over, leaving the queue free
    // for the video that follows. The decoder pads have no caps, so there the element alone
    // decides.
    for (const Case& c :
         {Case{"rtspsrc_front", "application/x-rtp,media=audio,encoding-name=OPUS", ""},
          Case{"rtspsrc_front", "application/x-rtp,media=video,encoding-name=H264", "queue_front"},
          Case{"rtspsrc_back", "application/x-rtp,media=video,encoding-name=H264", "queue_back"},
          Case{"decodebin_front", nullptr, "tee_front"}, Case{"decodebin_back", nullptr, "tee_back"}})
    {
        // The expected target is part of the pad's name because an element refuses two pads of one
        // name: rtspsrc_front gets "test_" and "test_queue_front".
        GstPad* pad = add_stream_pad(pipeline.element(c.element), std::string("test_") + c.linked_to, c.caps);
        EXPECT_EQ(peer_parent(pad), c.linked_to) << c.element << " " << (c.caps ? c.caps : "");
    }

    // A second PTZ decoder pad replaces the first at the PTZ converter.
    GstElement* decoder = pipeline.element("decodebin_ptz");
    // Both pads stay on the decoder; only the link moves.
    GstPad* first = add_stream_pad(decoder, "first");
    EXPECT_EQ(peer_parent(first), "nvvidconv_ptz");
    GstPad* second = add_stream_pad(decoder, "second");
    EXPECT_EQ(peer_parent(second), "nvvidconv_ptz");
    // The converter has a single input, so the first pad must have been unlinked before the second
    // could take its place.
    EXPECT_EQ(peer_parent(first), "");
    const std::string printed = trace.take("GST over SRT: ");
    std::size_t reports = 0;
    // Counts every report in the log by searching on from just behind the last hit. Two are
    // expected, one for each pad added, so the replacement is logged like the first link.
    for (auto at = printed.find("DECODEBIN PTZ\n"); at != std::string::npos;
         at = printed.find("DECODEBIN PTZ\n", at + 1))
        ++reports;
    EXPECT_EQ(reports, 2u) << printed;
}

} // namespace
} // namespace keldo::test
