// The registry printout: a feature with its factory, plugin and element
// blocks, a plugin with its element list, and names that select nothing.
#include "inspection_printer.h"

#include "support/component/gst_test_support.h"

#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

namespace
{
using keldo::xtn::gstreamer::Inspection_printer;

std::string printout(const std::vector<std::string>& names)
{
    // The registry can be read only once GStreamer is initialized. Doing it here lets each test
    // run alone or in any order.
    keldo::test::gst_init_once();
    std::ostringstream out;
    Inspection_printer::print_registry(out, names);
    return out.str();
}

bool has(const std::string& text, const std::string& part)
{
    return text.find(part) != std::string::npos;
}

// The search goes on one character behind the start of a match, so overlapping matches count as
// well: "aa" is found twice in "aaa".
std::size_t count(const std::string& text, const std::string& part)
{
    std::size_t n = 0;
    for (std::size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1))
        ++n;
    return n;
}

TEST(Inspection_printer, a_feature_prints_its_factory_plugin_and_element)
{
    const std::string text = printout({"identity", "queue"});
    // Searching backwards from position 0 can match only at the very beginning, so nothing may be
    // printed ahead of the factory block.
    EXPECT_EQ(text.rfind("\n\nFactory Details:\n  Rank                     0\n"
                         "  Long-name                Identity\n",
                         0),
              0u)
        << text;
    EXPECT_TRUE(has(text, "\n\nPlugin Details:\n  Name                     coreelements\n")) << text;
    EXPECT_TRUE(has(text, "Pad Templates:\n")) << text;
    EXPECT_TRUE(has(text, "\n  SINK template: 'sink'\n     Availability: Always\n\n")) << text;
    EXPECT_TRUE(has(text, "\n  SRC template: 'src'\n     Availability: Always\n\n")) << text;
    EXPECT_TRUE(has(text, "\nPads:\n")) << text;
    EXPECT_TRUE(has(text, "\n  name: sink\n  template name: sink\n  type: SINK\n")) << text;
    EXPECT_TRUE(has(text, "\n  name: src\n  template name: src\n  type: SRC\n")) << text;
    EXPECT_TRUE(has(text, "sync: Synchronize to pipeline clock\nBoolean. Default: false\n\n")) << text;
    EXPECT_TRUE(has(text, "name: The name of the object\n ** Not supported ** 64\n\n")) << text;
    EXPECT_TRUE(has(text, "sleep-time: Microseconds to sleep between processing\nUnsigned Integer. Range 0 - "
                          "4294967295 Default: 0\n"))
        << text;
    EXPECT_FALSE(has(text, "Queue")) << "only the first name that selects a feature is printed";

    // Every class property is counted, the unreadable ones too.
    GstElement* identity = gst_element_factory_make("identity", nullptr);
    guint properties = 0;
    // Only the count is wanted. The array is allocated for the caller and freed at once, while the
    // property descriptions in it belong to the class.
    g_free(g_object_class_list_properties(G_OBJECT_GET_CLASS(identity), &properties));
    gst_object_unref(identity);
    // The expected number comes from GObject itself, so the check holds for whatever number of
    // properties the installed version has.
    EXPECT_TRUE(has(text, "\nElement Properties[" + std::to_string(properties) + "]:\n")) << text;
}

TEST(Inspection_printer, names_select_features_plugins_or_nothing)
{
    // A part of a long name selects that factory.
    const std::string fakesink = printout({"Fake Sink"});
    EXPECT_TRUE(has(fakesink, "  Long-name                Fake Sink\n"));
    // An enumeration lists its values.
    EXPECT_TRUE(has(fakesink, "\n(0): none    No state change errors\n(1): null-to-ready    ")) << fakesink;

    const std::string plugin = printout({"coreelements"});
    // A plugin's name leads straight to the plugin block; a feature's name has the factory block
    // ahead of it.
    EXPECT_EQ(plugin.rfind("\n\nPlugin Details:\n  Name                     coreelements\n", 0), 0u)
        << plugin;
    EXPECT_TRUE(has(plugin, "\n  identity: Identity\n")) << plugin;
    EXPECT_TRUE(has(plugin, "\n  queue: Queue\n")) << plugin;
    EXPECT_FALSE(has(plugin, "Factory Details:"));

    EXPECT_EQ(printout({"no-such-thing"}), "");
    // The block starts behind two line ends, hence position 2. "Identity" is the long name and
    // differs from the element's name "identity" in its first letter; "IDENTITY" matches neither
    // and prints nothing.
    EXPECT_EQ(printout({"Identity"}).find("Factory Details:"), 2u) << "the long name, case-sensitively";
    EXPECT_EQ(printout({"IDENTITY"}), "");
}

TEST(Inspection_printer, without_names_every_feature_is_listed)
{
    // An empty list of names selects everything, one line for each feature in the form "plugin:
    // feature : long name".
    const std::string text = printout({});
    EXPECT_TRUE(has(text, "\ncoreelements: identity : Identity\n")) << text.substr(0, 2000);
    // A type finder has no long name.
    const std::size_t finder = text.find("\ntypefindfunctions: ");
    ASSERT_NE(finder, std::string::npos);
    // The match begins at the line end before the wanted line. With finder at 100 and the next
    // line end at 140, the line starts at 101 and has 140 - 100 - 1 = 39 characters.
    const std::string line = text.substr(finder + 1, text.find('\n', finder + 1) - finder - 1);
    EXPECT_FALSE(has(line, " : ")) << line;
    // The line end in the pattern makes this count lines that begin with the plugin's name and not
    // mentions elsewhere.
    EXPECT_GT(count(text, "\ncoreelements: "), 10u);
}

// Prints single templates made by hand, which covers the request and sometimes pads that identity
// does not have.
TEST(Inspection_printer, pad_template_block_of_the_discoverer)
{
    keldo::test::gst_init_once();
    struct Case
    {
        GstPadDirection direction;
        GstPadPresence presence;
        const char* expected;
    };
    const std::vector<Case> cases = {
        {GST_PAD_SRC, GST_PAD_ALWAYS, "  SRC template: 'p'\n     Availability: Always\n"},
        {GST_PAD_SINK, GST_PAD_REQUEST, "  SINK template: 'p'\n     Availability: Request\n"},
        {GST_PAD_SRC, GST_PAD_SOMETIMES, "  SRC template: 'p'\n     Availability: Sometimes\n"},
    };
    for (const auto& c : cases)
    {
        GstPadTemplate* t = gst_pad_template_new("p", c.direction, c.presence, GST_CAPS_ANY);
        // A new template comes with a floating reference. Sinking it makes the test its owner, so
        // the unref at the end of the loop releases it.
        gst_object_ref_sink(t);
        std::ostringstream out;
        Inspection_printer::print_pad_template(out, keldo::ext::gst::core::Pad_template(t));
        EXPECT_EQ(out.str(), c.expected);
        gst_object_unref(t);
    }
    std::ostringstream out;
    // A null template is printed as well, with the wrapper's error text in place of the name.
    // Unknown direction and permanent presence are the zero values of their GStreamer
    // enumerations, which is why "Always" appears here.
    Inspection_printer::print_pad_template(out, keldo::ext::gst::core::Pad_template(nullptr));
    EXPECT_EQ(out.str(),
              "  UNKNOWN template: 'Pad_template/GstPadTemplate* is null'\n     Availability: Always\n");
}

} // namespace
