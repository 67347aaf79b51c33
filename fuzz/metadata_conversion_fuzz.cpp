// Codec descriptions from outside (container messages off the network or out
// of recordings) become caps without a crash or a leak, and caps that a peer
// announces become a description: any Metadata bytes give caps, empty caps or
// none, and whatever caps result, or whatever caps text parses, reads back
// into a Metadata that serialises.
#include "keldo/ext/gst/pb/metadata_conversion.h"

#include <gst/gst.h>

#include <cstddef>
#include <cstdint>
#include <string>

// GLib's allocations stop the fast unwinder at once; full stacks tell our
// leaks apart from what GLib keeps for good: its library constructor's block
// GStreamer's registry, and the quarks and interned strings that every new
// structure or field name becomes.
extern "C" const char* __asan_default_options()
{
    return "fast_unwind_on_malloc=0";
}
extern "C" const char* __lsan_default_suppressions()
{
    return "leak:_dl_init\nleak:gst_init_check\nleak:g_quark_from_string\nleak:g_intern_string\n";
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    static const bool initialised = []
    {
        gst_init(nullptr, nullptr);
        return true;
    }();
    (void)initialised;
    if (size < 1)
        return 0;
    const std::uint8_t mode = data[0];
    ++data;
    --size;

    GstCaps* caps = nullptr;
    if (mode & 1)
    {
        keldo::pb::container::v1::data::Metadata metadata;
        if (!metadata.ParsePartialFromArray(data, static_cast<int>(size)))
            return 0;
        caps = keldo::ext::gst::pb::metadata_to_caps(metadata);
    }
    else
    {
        const std::string text(reinterpret_cast<const char*>(data), size);
        caps = gst_caps_from_string(text.c_str());
    }
    if (!caps)
        return 0;
    GstBuffer* buffer = gst_buffer_new();
    if (mode & 2)
        GST_BUFFER_FLAG_SET(buffer, GST_BUFFER_FLAG_DELTA_UNIT);
    keldo::pb::container::v1::data::Metadata read_back;
    keldo::ext::gst::pb::caps_to_metadata(buffer, caps, read_back);
    std::string bytes;
    read_back.SerializePartialToString(&bytes);
    gst_buffer_unref(buffer);
    gst_caps_unref(caps);
    return 0;
}
