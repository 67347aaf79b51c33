/*
 * Checks the helpers that link two elements, with and without a caps filter, and the smart pointer
 * that holds GStreamer references. The linking test puts elements into a fixture pipeline and
 * compares return values with the exact warnings logged. The pointer test follows one element's
 * reference count through adopting, retaining, copying, moving and releasing.
 */
#include "keldo/ext/gst/link_elements.h"
#include "keldo/ext/gst/retain_ptr.h"

#include "support/captured_log.h"
#include "support/component/gst_test_support.h"

#include <gtest/gtest.h>

namespace keldo::test
{
namespace
{

using keldo::ext::gst::Retain_ptr;

// Gst_initialised is a base so that its constructor runs before the bin member creates a pipeline.
class Link_elements_test : public Gst_initialised, public ::testing::Test
{
  protected:
    Retain_ptr<GstElement> make(const char* factory, const char* name)
    {
        // Adopting takes over the floating reference first; gst_bin_add then adds the bin's own,
        // so both hold the element.
        Retain_ptr<GstElement> element =
            Retain_ptr<GstElement>::adopt(gst_element_factory_make(factory, name));
        if (element)
            gst_bin_add(GST_BIN(bin.get()), element.get());
        return element;
    }

    Retain_ptr<GstElement> bin = Retain_ptr<GstElement>::adopt(gst_pipeline_new("links"));
};

TEST_F(Link_elements_test, LinksOrWarnsWithTheDownstreamNameFirst)
{
    auto source = make("videotestsrc", "camera");
    auto sink = make("fakesink", "screen");
    auto audio = make("audiotestsrc", "tone");
    GstCaps* video = gst_caps_from_string("video/x-raw");
    GstCaps* text = gst_caps_from_string("text/x-raw");

    Captured_log log;
    EXPECT_TRUE(keldo::ext::gst::link_elements_filtered(source.get(), sink.get(), video));
    EXPECT_TRUE(log.messages().empty());
    // Fails because a fakesink has no source pad. The warning names the second argument first, and
    // a null element gives an empty name.
    EXPECT_FALSE(keldo::ext::gst::link_elements(sink.get(), source.get()));
    EXPECT_FALSE(keldo::ext::gst::link_elements_filtered(audio.get(), source.get(), text));
    EXPECT_FALSE(keldo::ext::gst::link_elements(nullptr, sink.get()));
    EXPECT_EQ(log.messages(), (std::vector<std::string>{"Failed to link sink camera and source screen.",
                                                        "Failed to link sink camera and source tone.",
                                                        "Failed to link sink screen and source ."}));
    EXPECT_EQ(log.lines().size(), 3u);
    for (const std::string& line : log.lines())
        EXPECT_NE(line.find("Warning"), std::string::npos) << line;
    gst_caps_unref(video);
    gst_caps_unref(text);
}

TEST_F(Link_elements_test, RetainPtrHoldsExactlyOneReference)
{
    GstElement* element = gst_element_factory_make("fakesink", nullptr);
    ASSERT_TRUE(g_object_is_floating(element));
    {
        Retain_ptr<GstElement> adopted = Retain_ptr<GstElement>::adopt(element);
        EXPECT_FALSE(g_object_is_floating(element));
        EXPECT_EQ(GST_OBJECT_REFCOUNT_VALUE(element), 1);
        {
            // One adopted, one retained and one copied reference make 3; the move passes a
            // reference on, so the count stays.
            Retain_ptr<GstElement> retained = Retain_ptr<GstElement>::retain(element);
            Retain_ptr<GstElement> copy = retained;
            EXPECT_EQ(GST_OBJECT_REFCOUNT_VALUE(element), 3);
            Retain_ptr<GstElement> moved = std::move(copy);
            EXPECT_FALSE(copy);
            EXPECT_EQ(GST_OBJECT_REFCOUNT_VALUE(element), 3);
        }
        EXPECT_EQ(GST_OBJECT_REFCOUNT_VALUE(element), 1);
        // An extra reference lets the element outlive adopted; it is the one adopted again below.
        gst_object_ref(element);
    }
    EXPECT_EQ(GST_OBJECT_REFCOUNT_VALUE(element), 1);
    Retain_ptr<GstElement> last = Retain_ptr<GstElement>::adopt(element);
    // release() gives the reference back without dropping it, so the test must unref.
    EXPECT_EQ(last.release(), element);
    EXPECT_FALSE(last);
    gst_object_unref(element);
}

} // namespace
} // namespace keldo::test
