/*
 * Feeds video from container messages into a GStreamer pipeline. Gst_base_type_source picks the
 * matching entry of each pushed message, copies its bytes into a buffer, makes caps from its
 * metadata and hands both to the source element. The two sides meet in the element's mailbox,
 * guarded by the element's lock: base_type_src_hand_over fills it on the pushing thread and
 * src_create empties it on the streaming thread. A newer frame replaces one not yet taken, so a
 * slow pipeline skips frames instead of building a backlog. The plugin has to be registered before
 * an element can be made by name, which the constructor of the source sees to.
 */
#include "keldo/gui/qml/gst_base_type_source.h"

#include "keldo/exception.h"
#include "keldo/ext/gst/pb/metadata_conversion.h"
#include "keldo/pb/container/v1/BaseType.pb.h"

#include <gst/base/gstpushsrc.h>

#include <cstring>

GST_DEBUG_CATEGORY_STATIC(gst_keldo_base_type_src_debug);
#define GST_CAT_DEFAULT gst_keldo_base_type_src_debug

// The element: a live push source with a mailbox of one buffer. The buffer
// travels with the caps that were current when it was handed over, so that a
// change of codec, size or frame rate reaches downstream before the first
// buffer it applies to.
struct GstKeldoBaseTypeSrc
{
    // Must stay the first member: GObject and self_of treat a pointer to the element and one to
    // its parent as the same address.
    GstPushSrc parent;
    // What the source pushes now; written by create (streaming thread) and
    // read by get-caps, both under lock.
    GstCaps* caps;
    // Signalled when a buffer arrives and when flushing begins, the two events src_create waits
    // for.
    GCond cond;
    GMutex lock;
    // The mailbox; it owns a reference on the buffer, and null means empty.
    GstBuffer* pending;
    // The caps the pending buffer is described by.
    GstCaps* pending_caps;
    // While set, src_create gives up with GST_FLOW_FLUSHING instead of waiting or delivering.
    gboolean flushing;
    // One group for every stream-start this element sends.
    guint group_id;
};

struct GstKeldoBaseTypeSrcClass
{
    GstPushSrcClass parent_class;
};

extern "C" GType gst_keldo_base_type_src_get_type();

// Defines the get_type function and the parent_class pointer used below, and expects the
// class_init and init functions under exactly these names.
G_DEFINE_TYPE(GstKeldoBaseTypeSrc, gst_keldo_base_type_src, GST_TYPE_PUSH_SRC)

namespace
{

GstKeldoBaseTypeSrc* self_of(gpointer object)
{
    // A plain cast without a type check, so callers must pass an element of this type.
    return reinterpret_cast<GstKeldoBaseTypeSrc*>(object);
}

// Any caps, because the real ones are known only once a message with metadata has come.
GstStaticPadTemplate src_template = GST_STATIC_PAD_TEMPLATE("src", GST_PAD_SRC, GST_PAD_ALWAYS, GST_STATIC_CAPS_ANY);

GstFlowReturn src_create(GstPushSrc* push_src, GstBuffer** out)
{
    auto* self = self_of(push_src);
    g_mutex_lock(&self->lock);
    // A loop, since a condition variable may wake without cause; the state is checked again each
    // time.
    while (!self->pending && !self->flushing)
        g_cond_wait(&self->cond, &self->lock);
    // The references move from the mailbox to this function, which must pass on or release both on
    // every way out.
    GstBuffer* buffer = self->pending;
    GstCaps* caps = self->pending_caps;
    self->pending = nullptr;
    self->pending_caps = nullptr;
    const bool flushing = self->flushing;
    bool new_caps = false;
    // Caps count as new when none were taken so far or when they differ from those in use. Equal
    // caps with each frame thus cause no renegotiation, and a buffer without caps goes out under
    // the earlier ones.
    if (!flushing && caps && !(self->caps && gst_caps_is_equal(self->caps, caps)))
    {
        gst_caps_replace(&self->caps, caps);
        new_caps = true;
    }
    // Released before the caps are set: that can bring a caps query back to src_get_caps, which
    // takes this same non-recursive lock.
    g_mutex_unlock(&self->lock);

    if (flushing)
    {
        // A frame taken during a flush is dropped, not put back.
        if (buffer)
            gst_buffer_unref(buffer);
        if (caps)
            gst_caps_unref(caps);
        return GST_FLOW_FLUSHING;
    }
    // The first caps were negotiated at start from get-caps; later ones go
    // out here, in the streaming thread, before their buffer.
    if (new_caps && !gst_base_src_set_caps(GST_BASE_SRC(push_src), caps))
        GST_WARNING_OBJECT(self, "Downstream refused caps %" GST_PTR_FORMAT, static_cast<void*>(caps));
    if (caps)
        gst_caps_unref(caps);
    *out = buffer;
    return GST_FLOW_OK;
}

GstCaps* src_get_caps(GstBaseSrc* base_src, GstCaps* filter)
{
    auto* self = self_of(base_src);
    g_mutex_lock(&self->lock);
    // Before the streaming thread took a buffer, the caps to negotiate are
    // those of the waiting one.
    GstCaps* current = self->caps ? self->caps : self->pending_caps;
    // Stays null while no caps are known. With a filter, the intersection keeps the order of
    // preference of the filter.
    GstCaps* result = nullptr;
    if (current)
        result = filter ? gst_caps_intersect_full(filter, current, GST_CAPS_INTERSECT_FIRST) : gst_caps_copy(current);
    g_mutex_unlock(&self->lock);
    return result;
}

gboolean src_set_caps(GstBaseSrc* base_src, GstCaps* caps)
{
    auto* base_class = GST_BASE_SRC_CLASS(gst_keldo_base_type_src_parent_class);
    // A set_caps of the base class takes precedence; without one, a change of caps sends a
    // stream-start event downstream.
    if (base_class->set_caps)
        return base_class->set_caps(base_src, caps);
    GstPad* pad = GST_BASE_SRC_PAD(base_src);
    gchar* stream_id = gst_pad_create_stream_id(pad, GST_ELEMENT(base_src), nullptr);
    GstEvent* event = gst_event_new_stream_start(stream_id);
    auto* self = self_of(base_src);
    // Zero means no group yet. The first call takes an id and later calls reuse it, so the streams
    // before and after a change of caps belong to one group.
    if (self->group_id == 0)
        self->group_id = gst_util_group_id_next();
    gst_event_set_group_id(event, self->group_id);
    // The event has its own copy of the id. The event itself is not released here, because pushing
    // it hands over its reference.
    g_free(stream_id);
    gst_pad_push_event(pad, event);
    return TRUE;
}

void src_get_times(GstBaseSrc*, GstBuffer* buffer, GstClockTime* start, GstClockTime* end)
{
    // The decoding time comes first and the presentation time stands in for it. With neither, both
    // outputs stay as the caller set them. A buffer at 40 ms lasting 20 ms gives 40 and 60;
    // without a duration only the start is set.
    GstClockTime timestamp = GST_BUFFER_DTS(buffer);
    if (!GST_CLOCK_TIME_IS_VALID(timestamp))
        timestamp = GST_BUFFER_PTS(buffer);
    if (!GST_CLOCK_TIME_IS_VALID(timestamp))
        return;
    *start = timestamp;
    if (GST_BUFFER_DURATION_IS_VALID(buffer))
        *end = timestamp + GST_BUFFER_DURATION(buffer);
}

gboolean src_is_seekable(GstBaseSrc*)
{
    return FALSE;
}

gboolean src_unlock(GstBaseSrc* base_src)
{
    auto* self = self_of(base_src);
    g_mutex_lock(&self->lock);
    // Set under the lock together with the signal, so that src_create cannot check the flag, miss
    // the wake-up and then wait on.
    self->flushing = TRUE;
    g_cond_signal(&self->cond);
    g_mutex_unlock(&self->lock);
    return TRUE;
}

gboolean set_flushing(GstBaseSrc* base_src, gboolean flushing)
{
    auto* self = self_of(base_src);
    // Changes the flag alone; src_unlock is the one that also wakes a waiting src_create.
    g_mutex_lock(&self->lock);
    self->flushing = flushing;
    g_mutex_unlock(&self->lock);
    return TRUE;
}

gboolean src_unlock_stop(GstBaseSrc* base_src)
{
    return set_flushing(base_src, FALSE);
}

gboolean src_start(GstBaseSrc* base_src)
{
    return set_flushing(base_src, FALSE);
}

gboolean src_stop(GstBaseSrc* base_src)
{
    return set_flushing(base_src, TRUE);
}

void src_finalize(GObject* object)
{
    auto* self = self_of(object);
    // Runs when the last reference is gone, so nobody else can hold the lock and it is not taken.
    self->flushing = TRUE;
    if (self->pending)
        gst_buffer_unref(self->pending);
    if (self->pending_caps)
        gst_caps_unref(self->pending_caps);
    if (self->caps)
        gst_caps_unref(self->caps);
    g_cond_clear(&self->cond);
    g_mutex_clear(&self->lock);
    // Last, because the parent's finalize ends the instance whose fields are released above.
    G_OBJECT_CLASS(gst_keldo_base_type_src_parent_class)->finalize(object);
}

gboolean plugin_init(GstPlugin* plugin)
{
    // Rank NONE keeps autoplugging from choosing the element; it is made by name.
    return gst_element_register(plugin, "gstkeldobasetypesrc", GST_RANK_NONE, gst_keldo_base_type_src_get_type());
}

} // namespace

static void gst_keldo_base_type_src_class_init(GstKeldoBaseTypeSrcClass* klass)
{
    auto* object_class = G_OBJECT_CLASS(klass);
    auto* element_class = GST_ELEMENT_CLASS(klass);
    auto* base_src_class = GST_BASE_SRC_CLASS(klass);
    auto* push_src_class = GST_PUSH_SRC_CLASS(klass);

    // Has to come before the first log line of this category; class_init runs before any instance
    // exists.
    GST_DEBUG_CATEGORY_INIT(gst_keldo_base_type_src_debug, "gstkeldobasetypesrc", 0,
                            "Gst Keldo Base Type Source Debug");
    gst_element_class_add_static_pad_template(element_class, &src_template);
    gst_element_class_set_static_metadata(element_class, "Keldo Base Type Video Source", "Source/Video",
                                          "A video src that pushes video from keldo base types",
                                          "Keldo developers <https://keldo.dev>");
    object_class->finalize = src_finalize;
    base_src_class->get_caps = src_get_caps;
    base_src_class->set_caps = src_set_caps;
    base_src_class->get_times = src_get_times;
    base_src_class->is_seekable = src_is_seekable;
    base_src_class->unlock = src_unlock;
    base_src_class->unlock_stop = src_unlock_stop;
    base_src_class->start = src_start;
    base_src_class->stop = src_stop;
    push_src_class->create = src_create;
}

static void gst_keldo_base_type_src_init(GstKeldoBaseTypeSrc* self)
{
    // Live: frames come at the pace of the sender, and the element produces none while the
    // pipeline is paused.
    gst_base_src_set_live(GST_BASE_SRC(self), TRUE);
    gst_base_src_set_format(GST_BASE_SRC(self), GST_FORMAT_TIME);
    // push makes its buffers without timestamps, so the base class stamps them with the pipeline's
    // running time.
    gst_base_src_set_do_timestamp(GST_BASE_SRC(self), TRUE);
    g_cond_init(&self->cond);
    g_mutex_init(&self->lock);
    self->caps = nullptr;
    self->pending = nullptr;
    self->pending_caps = nullptr;
    self->flushing = FALSE;
    self->group_id = 0;
}

// The source's own lines go to GStreamer's default category ("default").
#undef GST_CAT_DEFAULT

namespace keldo::gui::qml
{
namespace
{

namespace pbd = keldo::pb::container::v1::data;

// Thrown by register_base_type_src_plugin and so also out of the constructor of
// Gst_base_type_source.
KELDO_LITERAL_EXCEPTION(Plugin_registration_failed, keldo::Exception, "keldo::gui::qml",
                        "The GStreamer plugin \"stats\" could not be registered.");

bool matches_streams(const pbd::Data& entry, const std::string& streams)
{
    // An entry without stream indices never matches, not even when no stream is asked for.
    if (entry.streamindices_size() == 0)
        return false;
    if (streams.empty())
        return true;
    // The wanted string is compared whole with each index: for an entry with the indices "0" and
    // "2", "2" matches and "0,2" does not.
    for (const auto& index : entry.streamindices())
        if (index == streams)
            return true;
    return false;
}

// The first Data entry with Metadata that matches the streams: among all
// entries of a whole message, or the one entry a Data item names.
const pbd::Data* frame_entry(const keldo::pb::container::v1::BaseType& message, const keldo::tsf::Data& data,
                             const std::string& streams)
{
    const auto usable = [&](const pbd::Data& entry) { return entry.has_metadata() && matches_streams(entry, streams); };
    if (data.type == keldo::tsf::Data::Type::Message_data)
    {
        // The index comes with the data item and is checked before use: with three entries 0 to 2
        // pass, while -1 and 3 give null.
        if (data.index < 0 || data.index >= message.data_size())
            return nullptr;
        const auto& entry = message.data(data.index);
        return usable(entry) ? &entry : nullptr;
    }
    for (const auto& entry : message.data())
        if (usable(entry))
            return &entry;
    return nullptr;
}

std::optional<std::pair<int, int>> caps_size(GstCaps* caps)
{
    // Caps that are empty or ANY have no structure to look into. Otherwise only the first
    // structure counts, and a width or height of 0 is treated as unknown.
    if (gst_caps_get_size(caps) == 0)
        return std::nullopt;
    const GstStructure* s = gst_caps_get_structure(caps, 0);
    int width = 0;
    int height = 0;
    if (gst_structure_get_int(s, "width", &width) && gst_structure_get_int(s, "height", &height) && width != 0 &&
        height != 0)
        return std::make_pair(width, height);
    return std::nullopt;
}

} // namespace

void register_base_type_src_plugin()
{
    static std::mutex mutex;
    static bool registered = false;
    // Sources may be constructed on several threads; the lock lets one of them register while the
    // others wait for the outcome.
    const std::lock_guard<std::mutex> lock(mutex);
    if (registered)
        return;
    if (!gst_plugin_register_static(GST_VERSION_MAJOR, GST_VERSION_MINOR, "stats", "Video Stats Plugin", plugin_init,
                                    "1.0.0", "Proprietary", "keldo", "Keldo Base Type Source plugin",
                                    "https://keldo.dev"))
        throw Plugin_registration_failed();
    // Set only after success, so a call after a failure tries again.
    registered = true;
}

void base_type_src_hand_over(GstElement* element, GstBuffer* buffer, GstCaps* caps)
{
    auto* self = self_of(element);
    g_mutex_lock(&self->lock);
    GstBuffer* old_buffer = self->pending;
    GstCaps* old_caps = self->pending_caps;
    // Takes over the caller's reference on the buffer but adds one of its own on the caps. If
    // frames 1, 2 and 3 arrive before src_create runs, only 3 is delivered.
    self->pending = buffer;
    self->pending_caps = caps ? gst_caps_ref(caps) : nullptr;
    g_cond_signal(&self->cond);
    g_mutex_unlock(&self->lock);
    // The replaced frame is released outside the lock, so that freeing it does not hold up the
    // streaming thread.
    if (old_buffer)
        gst_buffer_unref(old_buffer);
    if (old_caps)
        gst_caps_unref(old_caps);
}

GstCaps* base_type_src_caps(GstElement* element)
{
    auto* self = self_of(element);
    g_mutex_lock(&self->lock);
    // Caps in use come before those still waiting, as in src_get_caps. The caller gets a reference
    // to release, or null when no caps are known.
    GstCaps* caps = self->caps ? gst_caps_ref(self->caps) : (self->pending_caps ? gst_caps_ref(self->pending_caps) : nullptr);
    g_mutex_unlock(&self->lock);
    return caps;
}

Gst_base_type_source::Gst_base_type_source(keldo::lyr::Source_address address,
                                           std::vector<keldo::tsf::Description> descriptions)
    : keldo::lyr::Source(std::move(address), {}), descriptions_(std::move(descriptions))
{
    // Descriptions that name a transport keep it; the others get 0.
    for (auto& tree : descriptions_)
        if (tree.find("transport") == tree.not_found())
            tree.put("transport", 0);
    // The constructor's parameter hides the method of the same name and has been moved from, so
    // the address is read back from the base class.
    const auto& parameters = keldo::lyr::Source::address().parameters;
    if (const auto it = parameters.find("streams"); it != parameters.end())
        streams_ = it->second;
    register_base_type_src_plugin();
}

Gst_base_type_source::~Gst_base_type_source() = default;

std::string Gst_base_type_source::key() const
{
    // Also serves as the name of the element and as the label in the log lines.
    auto id = identifier();
    return id.empty() ? source_name() : id;
}

keldo::ext::gst::Retain_ptr<GstElement> Gst_base_type_source::element() const
{
    // Empty until the first usable push has made the element.
    const std::lock_guard<std::mutex> lock(mutex_);
    return element_;
}

std::optional<std::pair<int, int>> Gst_base_type_source::video_size() const
{
    // The size from the latest caps that had one; empty before that.
    const std::lock_guard<std::mutex> lock(mutex_);
    return video_size_;
}

void Gst_base_type_source::push(const std::shared_ptr<keldo::tsf::Data>& data)
{
    if (!data || !data->container || data->type == keldo::tsf::Data::Type::Buffer)
        return;
    const std::string source_key = key();
    keldo::ext::gst::Retain_ptr<GstElement> element;
    {
        const std::lock_guard<std::mutex> lock(mutex_);
        // Made on the first push that carries a container. If that fails the data is dropped and
        // the next push tries again.
        if (!element_)
        {
            element_ = keldo::ext::gst::Retain_ptr<GstElement>::adopt(
                gst_element_factory_make("gstkeldobasetypesrc", source_key.c_str()));
            if (!element_)
                return;
        }
        element = element_;
    }
    GST_CAT_DEBUG(GST_CAT_DEFAULT, "RECEIVE DATA: %s", source_key.c_str());

    GstBuffer* buffer = nullptr;
    GstCaps* caps = nullptr;
    bool announce = false;
    {
        // The reader lives to the end of this block, because entry points into the message; the
        // frame is copied out before it goes.
        const auto reader = data->read();
        const auto& message = *reader;
        const pbd::Data* entry = frame_entry(message, *data, streams_);
        if (entry)
            caps = keldo::ext::gst::pb::metadata_to_caps(entry->metadata());
        // Without caps a frame is usable only if earlier ones gave some: it then goes on with null
        // caps and is shown under those. Before the first caps it is an error and is dropped.
        if (!caps)
        {
            const std::lock_guard<std::mutex> lock(mutex_);
            if (!has_caps_)
            {
                GST_CAT_ERROR(GST_CAT_DEFAULT, "No caps found for message: %s", source_key.c_str());
                return;
            }
        }
        // A message without a matching entry is skipped quietly once caps are known. Caps come
        // from an entry alone, so there are none to release here.
        if (!entry)
            return;
        const std::string& bytes = entry->buffer();
        buffer = gst_buffer_new_allocate(nullptr, bytes.size(), nullptr);
        GstMapInfo map;
        if (!buffer || !gst_buffer_map(buffer, &map, GST_MAP_WRITE))
        {
            if (buffer)
                gst_buffer_unref(buffer);
            if (caps)
                gst_caps_unref(caps);
            GST_CAT_ERROR(GST_CAT_DEFAULT, "Failed to map buffer");
            return;
        }
        // For an empty payload the mapped pointer may be null, so there is no copy.
        if (!bytes.empty())
            std::memcpy(map.data, bytes.data(), bytes.size());
        gst_buffer_unmap(buffer, &map);
    }
    if (caps)
    {
        const std::lock_guard<std::mutex> lock(mutex_);
        // Caps without a size leave the last known size in place.
        if (const auto size = caps_size(caps))
            video_size_ = size;
        // Read and set under one lock, so exactly one push sees the change and announces the
        // element.
        announce = !has_caps_;
        has_caps_ = true;
    }
    // The caps go with the buffer: a frame of a new size or codec is pushed
    // after its caps.
    base_type_src_hand_over(element.get(), buffer, caps);
    // The mailbox holds a reference of its own; this releases the one from metadata_to_caps.
    if (caps)
        gst_caps_unref(caps);
    // Comes after the hand-over, so the element already has its first frame and caps, and outside
    // mutex_, so a handler can call element or video_size without a deadlock.
    if (announce)
        element_ready_(element.get());
}

} // namespace keldo::gui::qml
