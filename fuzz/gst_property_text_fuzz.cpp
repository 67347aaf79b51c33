// Texts from outside (configured values of a pipeline sent over the control
// socket, RPC "set" arguments) set GStreamer element properties without a
// crash: every text, for every property of a few elements, either converts
// (and the element's own validation has the last word) or is reported.
#include "keldo/ext/gst/core/properties/element_property_map.h"
#include "keldo/ext/gst/core/properties/property_transform.h"

#include <boost/lexical_cast.hpp>
#include <gst/gst.h>

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

// See metadata_conversion_fuzz.cpp: full stacks, and what GLib keeps for good.
extern "C" const char* __asan_default_options()
{
    return "fast_unwind_on_malloc=0";
}
extern "C" const char* __lsan_default_suppressions()
{
    return "leak:_dl_init\nleak:gst_init_check\nleak:g_quark_from_string\nleak:g_intern_string\n"
           "leak:g_type_class_ref\nleak:gst_element_factory_make\n";
}

namespace
{
namespace props = keldo::ext::gst::core::properties;

struct Fixture
{
    Fixture()
    {
        gst_init(nullptr, nullptr);
        for (const char* factory : {"videotestsrc", "capsfilter", "queue", "identity"})
            if (GstElement* element = gst_element_factory_make(factory, nullptr))
                elements.push_back(GST_ELEMENT(gst_object_ref_sink(element)));
    }
    std::vector<GstElement*> elements;
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    static Fixture fixture;
    if (size < 2 || fixture.elements.empty())
        return 0;
    GstElement* element = fixture.elements[data[0] % fixture.elements.size()];
    const std::string text(reinterpret_cast<const char*>(data + 2), size - 2);
    guint count = 0;
    GParamSpec** specs = g_object_class_list_properties(G_OBJECT_GET_CLASS(element), &count);
    if (count == 0)
        return 0;
    GParamSpec* spec = specs[data[1] % count];
    const props::Property_record record(spec);
    g_free(specs);
    // The element's name and parent are not the texts' to change.
    if (record.declared_by_base_class() || !record.writable())
        return 0;
    std::vector<std::string> errors;
    props::Property_transform::apply(G_OBJECT(element), record, text, errors);
    props::Element_property_map map;
    map.attach(G_OBJECT(element));
    map.add_entry(props::Typed_view::of_record(record));
    try
    {
        map.set_from_text(record.name(), text);
    }
    catch (const boost::bad_lexical_cast&)
    {
    }
    return 0;
}
