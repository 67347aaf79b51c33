// The registry views: plugin texts, feature kinds, element creation, pad
// templates with their caps structures, pads matched to their templates, and
// the discovery filter of element properties.
#include "keldo/ext/gst/core/views.h"

#include "support/component/gst_test_support.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

namespace
{
namespace core = keldo::ext::gst::core;
using keldo::ext::gst::Retain_ptr;

// Keeps every view a test asks for alive until the test ends, so the helper can hand out plain
// references.
class Gst_views : public ::testing::Test, public keldo::test::Gst_initialised
{
  protected:
    // The plugin of the name from the registry's list (the list outlives the view).
    const core::Plugin& plugin(const std::string& name)
    {
        // Searches the list in order and takes the first match. Each call makes a new view, even
        // for a name asked for before; an unknown name throws and so fails the test with that name
        // in the message.
        for (GstPlugin* p : list.plugins())
            if (std::string(gst_plugin_get_name(p)) == name)
                return *plugins.emplace_back(std::make_unique<core::Plugin>(p));
        throw std::runtime_error("no plugin " + name);
    }

    // Throws instead of returning a null, so tests can use the result without a check of their
    // own.
    static const core::Plugin_feature& feature(const core::Plugin& plugin, const std::string& name)
    {
        for (const auto& f : plugin.features())
            if (f.name() == name)
                return f;
        throw std::runtime_error("no feature " + name);
    }

    // Declared before the views, so it is destroyed after them.
    core::Plugin_list list;
    // Holds pointers, not views, because the vector moves its entries as it grows; references
    // returned earlier stay valid when a test asks for a second plugin.
    std::vector<std::unique_ptr<core::Plugin>> plugins;
};

TEST_F(Gst_views, plugin_texts_and_features)
{
    const core::Plugin& coreelements = plugin("coreelements");
    EXPECT_EQ(coreelements.name(), "coreelements");
    EXPECT_NE(coreelements.filename().find("libgstcoreelements"), std::string::npos);
    EXPECT_EQ(coreelements.license(), "LGPL");
    // Compares addresses, not texts: two equal but separate strings would fail here.
    EXPECT_EQ(&coreelements.version(), &coreelements.version()) << "answered from the view's copy";

    const auto& identity = feature(coreelements, "identity");
    ASSERT_TRUE(identity.is_element_factory());
    EXPECT_EQ(core::Element_factory(identity.factory()).long_name(), "Identity");
    EXPECT_EQ(identity.plugin(), coreelements.get());

    // A type finder is no element factory.
    const core::Plugin& typefind = plugin("typefindfunctions");
    ASSERT_FALSE(typefind.features().empty());
    EXPECT_FALSE(typefind.features().front().is_element_factory());
    // The view answers with null for a feature of another kind, so is_element_factory has to be
    // asked before the factory is used.
    EXPECT_EQ(typefind.features().front().factory(), nullptr);
}

TEST_F(Gst_views, statically_registered_plugins_make_no_elements)
{
    const core::Plugin& identity_plugin = plugin("coreelements");
    // The control case: a plugin loaded from a file does make an element, and the given name
    // reaches it.
    const auto made = core::Element_factory(feature(identity_plugin, "identity").factory()).create("x");
    ASSERT_TRUE(made);
    EXPECT_EQ(std::string(GST_OBJECT_NAME(made.get())), "x");

    // "staticelements" (bin, pipeline) has no file.
    const core::Plugin& statics = plugin("staticelements");
    EXPECT_EQ(statics.filename(), "");
    // No date is expected here; two reads only have to agree.
    EXPECT_EQ(statics.release_date(), statics.release_date());
    for (const auto& f : statics.features())
    {
        if (f.is_element_factory())
        {
            // Creation has to fail for every factory of the plugin, and fail with an empty result,
            // not an exception.
            EXPECT_FALSE(core::create_element(f.factory(), "y")) << f.name();
        }
    }
}

TEST_F(Gst_views, caps_structures_of_templates)
{
    struct Case
    {
        const char* caps;
        std::vector<std::string> names;
    };
    // ANY and EMPTY both hold no structure and give an empty list. Memory features join the media
    // type in the name, except plain system memory, which is the default:
    // "video/x-raw(memory:SystemMemory), width=4" becomes just "video/x-raw". Fields such as width
    // never show.
    const std::vector<Case> cases = {
        {"ANY", {}},
        {"EMPTY", {}},
        {"video/x-raw, format=I420; video/x-raw(memory:NVMM)", {"video/x-raw", "video/x-raw(memory:NVMM)"}},
        {"video/x-raw(memory:SystemMemory), width=4", {"video/x-raw"}},
        {"video/x-raw(ANY)", {"video/x-raw(ANY)"}},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.caps);
        GstCaps* caps = gst_caps_from_string(c.caps);
        ASSERT_NE(caps, nullptr);
        auto t = Retain_ptr<GstPadTemplate>::adopt(
            gst_pad_template_new("src_%u", GST_PAD_SRC, GST_PAD_SOMETIMES, caps));
        // The template holds its own reference to the caps, so the test's can go at once.
        gst_caps_unref(caps);
        const core::Pad_template view(t.get());
        EXPECT_EQ(view.name(), "src_%u");
        EXPECT_EQ(view.direction(), core::Pad_template::src);
        EXPECT_EQ(view.presence(), core::Pad_template::sometimes);
        std::vector<std::string> names;
        for (const auto& s : view.caps_structures())
            names.push_back(s.display_name());
        EXPECT_EQ(names, c.names);
    }
    // A view of a null pointer is allowed and answers with a text that says so.
    EXPECT_EQ(core::Pad_template(nullptr).name(), "Pad_template/GstPadTemplate* is null");
}

TEST_F(Gst_views, fields_in_structure_order)
{
    GstCaps* caps =
        gst_caps_from_string("audio/x-raw, rate=(int)48000, format=(string){ S16LE, F32LE }, channels=2");
    // Structure and features are separate lists in the caps and belong together by index, so both
    // must be read at 0.
    const core::Caps_structure structure(gst_caps_get_structure(caps, 0), gst_caps_get_features(caps, 0));
    std::vector<std::string> names;
    for (const auto& field : structure.fields())
        names.push_back(field.name());
    // The two formats in braces are one field with a list as its value, so three names come out,
    // in the order of the text.
    EXPECT_EQ(names, (std::vector<std::string>{"rate", "format", "channels"}));
    EXPECT_EQ(g_value_get_int(structure.fields().front().value()), 48000);
    // The structure and its features belong to the caps, so the caps are released only after the
    // last look at the view.
    gst_caps_unref(caps);
}

TEST_F(Gst_views, pads_find_their_templates)
{
    // A request pad carries its template.
    auto tee = Retain_ptr<GstElement>::adopt(gst_element_factory_make("tee", nullptr));
    GstPad* request = gst_element_request_pad_simple(tee.get(), "src_%u");
    ASSERT_NE(request, nullptr);
    {
        const core::Pad pad(request);
        ASSERT_NE(pad.pad_template(), nullptr);
        EXPECT_EQ(core::Pad_template(pad.pad_template()).name(), "src_%u");
        EXPECT_EQ(pad.direction(), core::Pad_template::src);
    }
    // Releasing takes the pad off the tee, but the reference returned by the request is still the
    // test's and needs its own unref.
    gst_element_release_request_pad(tee.get(), request);
    gst_object_unref(request);

    // Pads without template below an identity: one carries a template's name, one none.
    auto parent = Retain_ptr<GstElement>::adopt(gst_element_factory_make("identity", nullptr));
    GstPad* named = gst_pad_new("src", GST_PAD_SRC);
    GstPad* other = gst_pad_new("other", GST_PAD_SRC);
    // Sets only the parent pointer. Adding the pad to the element would be refused, since identity
    // already has a pad called "src".
    gst_object_set_parent(GST_OBJECT(named), GST_OBJECT(parent.get()));
    gst_object_set_parent(GST_OBJECT(other), GST_OBJECT(parent.get()));
    // With no template of its own, the pad is matched by name against the templates of its parent,
    // and "src" is one of identity's.
    EXPECT_EQ(core::Pad_template(core::Pad(named).pad_template()).name(), "src");
    EXPECT_EQ(core::Pad(other).pad_template(), nullptr);
    EXPECT_EQ(GST_PAD_PAD_TEMPLATE(named), nullptr) << "the lookup leaves the pad as it is";
    // The parent's reference is the only one to each pad, so unparenting also frees it; neither
    // pad may be used after this.
    gst_object_unparent(GST_OBJECT(named));
    gst_object_unparent(GST_OBJECT(other));
}

TEST_F(Gst_views, discovery_filter_keeps_writable_own_properties)
{
    auto element = Retain_ptr<GstElement>::adopt(gst_element_factory_make("identity", nullptr));
    // The element moves into the info object, so the local pointer is not to be used from here on.
    const core::pipeline::Element_info info(std::move(element));
    std::vector<std::string> names;
    for (const auto& record : core::discovery_parameters(info))
        names.push_back(record.name());
    EXPECT_EQ(std::count(names.begin(), names.end(), "name"), 0);
    EXPECT_EQ(std::count(names.begin(), names.end(), "parent"), 0);
    EXPECT_EQ(std::count(names.begin(), names.end(), "last-message"), 0) << "read-only";
    EXPECT_EQ(std::count(names.begin(), names.end(), "sync"), 1);
    // Guards against a filter that passes everything: at least one property must have been
    // dropped.
    EXPECT_LT(names.size(), info.properties().size());
}

} // namespace
