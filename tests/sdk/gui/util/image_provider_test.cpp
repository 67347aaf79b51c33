#include "keldo/gui/mdl/component_description_model.h"
#include "keldo/gui/util/application_fonts.h"
#include "keldo/gui/util/font_icon_provider.h"
#include "keldo/gui/util/svg_image_provider.h"
#include "keldo/gui/util/svg_render.h"

#include "support/qt/component_descriptions.h"
#include "support/qt/qt_test.h"
#include "support/temporary_folder.h"

#include <QElapsedTimer>
#include <QFontDatabase>

#include <atomic>
#include <fstream>
#include <string>
#include <thread>

namespace keldo::gui::util
{
namespace
{

// How many pixels are not fully transparent, and whether one has the colour.
int opaque_pixels(const QImage& image)
{
    int count = 0;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            count += qAlpha(image.pixel(x, y)) > 0 ? 1 : 0;
    return count;
}

class Svg_image_provider_test : public test::qt::Qt_test
{
  protected:
    QImage request(const QString& id, QSize requested = QSize(64, 64), QSize* size = nullptr)
    {
        QSize out;
        QImage image = provider.requestImage(id, size != nullptr ? size : &out, requested);
        return image;
    }

    Svg_image_provider provider;
};

TEST_F(Svg_image_provider_test, sizes_placeholders_and_the_first_registration)
{
    QSize size;
    EXPECT_EQ(request("x", QSize(0, 0), &size).size(), QSize(512, 512));
    EXPECT_EQ(size, QSize(512, 512));
    EXPECT_EQ(request("x", QSize(64, 32), &size).size(), QSize(64, 32));
    EXPECT_EQ(size, QSize(64, 32));

    provider.add_image("blue", test::qt::square_svg("#0000ff"));
    provider.add_image("blue", test::qt::square_svg("#ff0000"));
    EXPECT_EQ(request("blue").pixel(32, 32), qRgb(0, 0, 255));
    provider.add_image("empty", "");
    EXPECT_EQ(request("empty").pixel(1, 1), QColor("magenta").rgb());
    provider.add_image("", test::qt::square_svg("#0000ff"));

    // An unknown id: a white question mark, transparent around it.
    const QImage unknown = request("unknown", QSize(128, 128));
    EXPECT_GT(opaque_pixels(unknown), 100);
    EXPECT_EQ(qAlpha(unknown.pixel(1, 1)), 0);
    EXPECT_EQ(unknown.pixel(64, 120), 0xffffffffu);

    provider.add_image("broken", "<svg><rect></svg>");
    EXPECT_EQ(opaque_pixels(request("broken")), 0);
    EXPECT_FALSE(Svg_image_provider::is_valid_svg("<svg><rect></svg>"));

    provider.add_image("keldo::cmp a/b", test::qt::square_svg("#00ff00"));
    EXPECT_EQ(request("keldo%3A%3Acmp%20a%2Fb").pixel(32, 32), qRgb(0, 255, 0));
    provider.add_image("Kamera Süd", test::qt::square_svg("#00ff00"));
    EXPECT_EQ(request("Kamera%20S%C3%BCd").pixel(32, 32), qRgb(0, 255, 0));
    EXPECT_EQ(request(QString::fromUtf8("Kamera Süd")).pixel(32, 32), qRgb(0, 255, 0));
    provider.clear();
    EXPECT_NE(request("blue").pixel(32, 32), qRgb(0, 0, 255));
}

// Groups nested the number of times around a blue square.
std::string nested_groups(std::size_t count, const std::string& square)
{
    std::string text;
    for (std::size_t i = 0; i < count; ++i)
        text += "<g>";
    text += square + "/>";
    for (std::size_t i = 0; i < count; ++i)
        text += "</g>";
    return text;
}

// An icon with many attributes on one element or nested deep (as a service
// or a plugin may describe a component) costs Qt's readers time and memory
// far beyond its size: icons beyond the bounds are refused before any reader
// sees them, drawn as nothing, and the icons within them are drawn.
TEST_F(Svg_image_provider_test, icons_beyond_the_bounds_are_refused_before_the_reader_sees_them)
{
    const auto attributes = [](std::size_t count, const std::string& value)
    {
        std::string text;
        for (std::size_t i = 0; i < count; ++i)
            text += " a" + std::to_string(i) + "=" + value;
        return text;
    };
    const std::string open = R"(<svg xmlns="http://www.w3.org/2000/svg" width="64" height="64">)";
    const std::string square = R"(<rect width="64" height="64" fill="#0000ff")";
    const struct
    {
        const char* name;
        std::string svg;
        bool drawn;
    } cases[] = {
        {"at the attribute bound",
         open + square + attributes(svg_icon_max_attributes_per_element - 3, "\"\"") + "/></svg>", true},
        {"one attribute beyond",
         open + square + attributes(svg_icon_max_attributes_per_element - 2, "\"\"") + "/></svg>", false},
        {"the review's icon: 40,000 attributes, 389 KB", open + "<a" + attributes(40000, "\"\"") + "/></svg>",
         false},
        {"30,000 attributes within the size bound", open + "<a" + attributes(30000, "''") + "/></svg>",
         false},
        {"after a comment holding a quote",
         open + "<!-- <b \" -->" + "<a" + attributes(30000, "''") + "/></svg>", false},
        {"after character data holding a tag",
         open + "<![CDATA[<b \">]]><a" + attributes(30000, "''") + "/></svg>", false},
        {"attribute defaults of a DTD",
         "<!DOCTYPE svg [<!ATTLIST rect" + std::string(" b CDATA \"1\"") + ">]>" + open + square + "/></svg>",
         false},
        {"larger than the size bound",
         open + square + "/><!--" + std::string(svg_icon_max_bytes, ' ') + "--></svg>", false},
        {"values holding '>' and quotes", open + square + R"( id="a>b" class='c"d'/></svg>)", true},
        // The root is the first level.
        {"at the depth bound", open + nested_groups(svg_icon_max_depth - 1, square) + "</svg>", true},
        {"one level beyond", open + nested_groups(svg_icon_max_depth, square) + "</svg>", false},
        {"the review's icon: 20,000 nested groups, 140 KB", open + nested_groups(20000, square) + "</svg>",
         false},
        {"end tags in a comment and in character data close nothing",
         open + "<!-- </g></g> --><![CDATA[</g></g>]]>" + nested_groups(svg_icon_max_depth, square) +
             "</svg>",
         false},
        {"a '/>' in a quoted value ends no group",
         open + "<g id='/>'>" + nested_groups(svg_icon_max_depth - 1, square) + "</g></svg>", false},
        {"empty groups side by side do not nest",
         open +
             []
             {
                 std::string g;
                 for (int i = 0; i < 1000; ++i)
                     g += "<g/><g></g>";
                 return g;
             }() +
             square + "/></svg>",
         true},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(svg_icon_within_bounds(c.svg) && Svg_image_provider::is_valid_svg(c.svg), c.drawn);
        provider.add_image(c.name, c.svg);
        EXPECT_EQ(request(c.name).pixel(32, 32) == qRgb(0, 0, 255), c.drawn);
        EXPECT_EQ(render_svg_text(c.svg, 64, 64).toImage().pixel(32, 32) == qRgb(0, 0, 255), c.drawn);
    }
}

// The review's descriptions: 132 components whose icons are each 20,000
// nested groups in 140 KB. Registering them and drawing each row's icon, as
// the GUI thread does when descriptions arrive and the lists show them,
// costs no more than their size; their rows draw nothing while a plain icon
// beside them is drawn.
TEST_F(Svg_image_provider_test, deep_icons_of_many_descriptions_are_refused_as_they_register)
{
    const std::string square = R"(<rect width="64" height="64" fill="#0000ff")";
    const std::string deep = R"(<svg xmlns="http://www.w3.org/2000/svg" width="64" height="64">)" +
                             nested_groups(20000, square) + "</svg>";
    ASSERT_LE(deep.size(), svg_icon_max_bytes);
    mdl::Component_description_model model;
    QElapsedTimer elapsed;
    elapsed.start();
    for (int i = 0; i < 132; ++i)
    {
        model.add_description(test::qt::description("deep" + std::to_string(i), "Deep", {{"k", "K"}}, deep));
        // The lists' icon, and the picture a QML delegate asks for.
        (void)model.index(i, 0).data(Qt::DecorationRole);
        QSize size;
        (void)model.image_provider()->requestImage(QString::fromStdString("deep" + std::to_string(i)), &size,
                                                   QSize(48, 48));
    }
    EXPECT_LT(elapsed.elapsed(), 1000) << "ms for 132 registrations and their icons";
    model.add_description(
        test::qt::description("plain", "Plain", {{"k", "K"}}, test::qt::square_svg("#0000ff")));
    EXPECT_EQ(model.rowCount(), 133);
    EXPECT_EQ(opaque_pixels(model.component_image("deep7", 64, 64)), 0);
    EXPECT_EQ(model.component_image("plain", 64, 64).pixel(32, 32), qRgb(0, 0, 255));
}

TEST_F(Svg_image_provider_test, a_versioned_id_draws_its_id_and_changes_when_its_picture_may_change)
{
    const std::string unknown = provider.versioned_id("blue");
    EXPECT_EQ(unknown.rfind("blue?v=", 0), 0u) << unknown;
    provider.add_image("blue", test::qt::square_svg("#0000ff"));
    const std::string known = provider.versioned_id("blue");
    EXPECT_NE(known, unknown) << "the question mark and the icon share no cached picture";
    EXPECT_EQ(provider.versioned_id("blue"), known);
    EXPECT_EQ(request(QString::fromStdString(known)).pixel(32, 32), qRgb(0, 0, 255));
    // Only a trailing "?v=" and digits is a version.
    provider.add_image("a?v=x", test::qt::square_svg("#00ff00"));
    EXPECT_EQ(request("a?v=x").pixel(32, 32), qRgb(0, 255, 0));
    provider.clear();
    EXPECT_NE(provider.versioned_id("blue"), unknown);
    provider.add_image("blue", test::qt::square_svg("#ff0000"));
    EXPECT_NE(provider.versioned_id("blue"), known);
}

TEST_F(Svg_image_provider_test, renders_on_image_threads_while_ids_are_registered_and_the_model_resets)
{
    mdl::Component_description_model model;
    const auto shared = model.image_provider();
    std::atomic<bool> stop{false};
    std::atomic<int> rendered{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t)
        threads.emplace_back(
            [&, t]
            {
                for (int i = 0; !stop; ++i)
                {
                    QSize size;
                    const QImage image = shared->requestImage(QStringLiteral("type%1").arg((i + t) % 20),
                                                              &size, QSize(24, 24));
                    if (image.size() == QSize(24, 24))
                        ++rendered;
                }
            });
    // The GUI thread meanwhile fills and resets the model, bounded in count.
    for (int round = 0; round < 30; ++round)
    {
        for (int i = 0; i < 20; ++i)
            model.add_description(test::qt::description("type" + std::to_string(i), "Type", {{"k", "K"}},
                                                        test::qt::square_svg("#123456")));
        model.component_image("type3", 16, 16);
        model.reset_model();
    }
    stop = true;
    for (auto& thread : threads)
        thread.join();
    EXPECT_GT(rendered.load(), 0);
}

TEST_F(Svg_image_provider_test, svg_files_and_texts_as_pixmaps)
{
    test::Temporary_folder folder;
    const auto path = (folder.path() / "icon.svg").string();
    std::ofstream(path) << test::qt::square_svg("#ff0000");
    EXPECT_EQ(render_svg_file(path, 64, 64).toImage().pixel(32, 32), qRgb(255, 0, 0));
    EXPECT_EQ(render_svg_text(test::qt::square_svg("#00ff00"), 64, 64).toImage().pixel(32, 32),
              qRgb(0, 255, 0));
    EXPECT_EQ(opaque_pixels(render_svg_file(path + ".missing", 16, 16).toImage()), 0);
    EXPECT_EQ(render_svg_file_on_colour(path, 64, 64, Qt::blue).toImage().pixel(1, 1), qRgb(0, 0, 255));
    EXPECT_EQ(render_svg_file_on_colour(path + ".missing", 8, 8, Qt::blue).toImage().pixel(1, 1),
              qRgb(0, 0, 255));
}

class Font_icon_provider_test : public test::qt::Qt_test
{
  protected:
    static void SetUpTestSuite() { ASSERT_GE(add_icon_font(), 0); }

    Font_icon_provider provider;
};

TEST_F(Font_icon_provider_test, draws_symbols_mirrored_on_request_and_nothing_else)
{
    ASSERT_TRUE(QFontDatabase().families().contains(icon_font_family()));
    // The arrow-left glyph: its point is at the left, mirrored at the right.
    const QString arrow_left = QString::fromUcs4(U"\U000F004D");
    QSize size;
    const QImage plain = provider.requestImage("symbol/" + arrow_left, &size, QSize(64, 64));
    const QImage mirrored = provider.requestImage("symbol/" + arrow_left + "/mirror", &size, QSize(64, 64));
    EXPECT_GT(opaque_pixels(plain), 200);
    const auto left_half = [](const QImage& image) { return opaque_pixels(image.copy(0, 0, 32, 64)); };
    const auto right_half = [](const QImage& image) { return opaque_pixels(image.copy(32, 0, 32, 64)); };
    // The point of the arrow, the heavier half, changes sides.
    EXPECT_GT(left_half(plain), right_half(plain));
    EXPECT_GT(right_half(mirrored), left_half(mirrored));
    EXPECT_NEAR(left_half(plain), right_half(mirrored), left_half(plain) / 20 + 2);

    EXPECT_EQ(opaque_pixels(provider.requestImage(arrow_left, &size, QSize(32, 32))), 0);
    EXPECT_EQ(provider.requestImage("symbol/x", &size, QSize(0, -1)).size(), QSize(512, 512));
}

} // namespace
} // namespace keldo::gui::util
