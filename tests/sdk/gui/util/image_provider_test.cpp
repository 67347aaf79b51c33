#include "keldo/gui/mdl/component_description_model.h"
#include "keldo/gui/util/application_fonts.h"
#include "keldo/gui/util/font_icon_provider.h"
#include "keldo/gui/util/svg_icon_drawing.h"
#include "keldo/gui/util/svg_image_provider.h"
#include "keldo/gui/util/svg_render.h"

#include "support/process_cpu.h"
#include "support/qt/component_descriptions.h"
#include "support/qt/costly_icons.h"
#include "support/qt/event_wait.h"
#include "support/qt/qt_test.h"
#include "support/qt/tick_gaps.h"
#include "support/source_tree.h"
#include "support/temporary_folder.h"

#include <QBuffer>
#include <QElapsedTimer>
#include <QFontDatabase>
#include <QQuickImageResponse>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <fstream>
#include <iostream>
#include <memory>
#include <regex>
#include <set>
#include <string>
#include <thread>
#include <vector>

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
    // As QML's image thread asks: off the GUI thread, waiting for the drawing.
    QImage request(const QString& id, QSize requested = QSize(64, 64), QSize* size = nullptr)
    {
        QSize out;
        QImage image;
        std::thread([&] { image = provider.requestImage(id, size != nullptr ? size : &out, requested); })
            .join();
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

// Groups side by side, none inside another.
std::string empty_groups(std::size_t count)
{
    std::string text;
    for (std::size_t i = 0; i < count; ++i)
        text += "<g/>";
    return text;
}

const std::string svg_open = R"(<svg xmlns="http://www.w3.org/2000/svg" width="64" height="64">)";
const std::string xlink_open = R"(<svg xmlns="http://www.w3.org/2000/svg" )"
                               R"(xmlns:xlink="http://www.w3.org/1999/xlink" width="64" height="64">)";
const std::string blue_square = R"(<rect width="64" height="64" fill="#0000ff")";

// Prologs after which a scanner that counts brackets in a declaration reads
// the rest of the text as one declaration, while Qt's reader reads the
// DOCTYPE as XML says and then the elements.
const char* const doctype_prefixes[] = {
    R"(<!DOCTYPE svg SYSTEM "[">)",
    "<!DOCTYPE svg [<!-- [ -->]>",
    "<!DOCTYPE svg [<?x [?>]>",
};

// An <image> whose picture is a PNG of that size in base64, as the system's
// own icons of grabbers embed theirs.
std::string embedded_picture(QSize size)
{
    QImage picture(size, QImage::Format_Mono);
    picture.fill(0);
    QByteArray png;
    QBuffer buffer(&png);
    buffer.open(QIODevice::WriteOnly);
    picture.save(&buffer, "PNG");
    return R"(<image width="8" height="8" xlink:href="data:image/png;base64,)" +
           png.toBase64().toStdString() + "\"/>";
}

// Flat icons within the size, depth and attribute bounds whose drawing costs
// far more than their size (the review's shapes).
std::string many_rects(std::size_t count)
{
    std::string text = svg_open;
    for (std::size_t i = 0; i < count; ++i)
        text += R"(<rect x="0" width="64" height="64"/>)";
    return text + "</svg>";
}
std::string dashed_paths(std::size_t count)
{
    std::string text = svg_open;
    for (std::size_t i = 0; i < count; ++i)
        text += R"(<path d="M0 0L64 64L0 64Z" stroke="#00f" stroke-dasharray="0.001"/>)";
    return text + "</svg>";
}
// Each <use> shows the one before it.
std::string use_chain(std::size_t count)
{
    std::string text = xlink_open + R"(<rect id="u0" width="64" height="64" fill="#0000ff"/>)";
    for (std::size_t i = 1; i < count; ++i)
        text += "<use id=\"u" + std::to_string(i) + "\" xlink:href=\"#u" + std::to_string(i - 1) + "\"/>";
    return text + "</svg>";
}
// Each gradient inherits the one before it.
std::string gradient_chain(std::size_t count)
{
    std::string text = xlink_open + R"(<linearGradient id="g0"><stop offset="0" stop-color="#00f"/>)"
                                    R"(<stop offset="1" stop-color="#00f"/></linearGradient>)";
    for (std::size_t i = 1; i < count; ++i)
        text += "<linearGradient id=\"g" + std::to_string(i) + "\" xlink:href=\"#g" + std::to_string(i - 1) +
                "\"/>";
    return text + "<rect width=\"64\" height=\"64\" fill=\"url(#g" + std::to_string(count - 1) +
           ")\"/></svg>";
}

// An icon with many attributes on one element, nested deep or with more
// elements and references than an icon needs (as a service or a plugin may
// describe a component) costs Qt's readers and renderer time and memory far
// beyond its size: icons beyond the bounds, as Qt's XML reader counts them,
// are refused and drawn as nothing, and the icons within them are drawn.
TEST_F(Svg_image_provider_test, icons_beyond_the_bounds_as_the_reader_counts_them_are_refused)
{
    const auto attributes = [](std::size_t count, const std::string& value)
    {
        std::string text;
        for (std::size_t i = 0; i < count; ++i)
            text += " a" + std::to_string(i) + "=" + value;
        return text;
    };
    const std::string open = svg_open;
    const std::string square = blue_square;
    struct Case
    {
        std::string name;
        std::string svg;
        bool drawn;
    };
    std::vector<Case> cases = {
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
        {"an entity of a DTD", "<!DOCTYPE svg [<!ENTITY e \"x\">]>" + open + square + "/>&e;</svg>", false},
        {"the plain SVG 1.1 DOCTYPE of exported icons",
         "<?xml version=\"1.0\"?>\n<!DOCTYPE svg PUBLIC \"-//W3C//DTD SVG 1.1//EN\" "
         "\"http://www.w3.org/Graphics/SVG/1.1/DTD/svg11.dtd\">\n" +
             open + square + "/></svg>",
         true},
        {"the SVG 1.1 DOCTYPE with an internal subset",
         "<!DOCTYPE svg PUBLIC \"-//W3C//DTD SVG 1.1//EN\" "
         "\"http://www.w3.org/Graphics/SVG/1.1/DTD/svg11.dtd\" [<!-- x -->]>" +
             open + square + "/></svg>",
         false},
        {"larger than the size bound",
         open + square + "/><!--" + std::string(svg_icon_max_bytes, ' ') + "--></svg>", false},
        {"values holding '>' and quotes", open + square + R"( id="a>b" class='c"d'/></svg>)", true},
        // The root is the first level, the square the last.
        {"at the depth bound", open + nested_groups(svg_icon_max_depth - 2, square) + "</svg>", true},
        {"one level beyond", open + nested_groups(svg_icon_max_depth - 1, square) + "</svg>", false},
        {"the review's icon: 20,000 nested groups, 140 KB", open + nested_groups(20000, square) + "</svg>",
         false},
        {"end tags in a comment and in character data close nothing",
         open + "<!-- </g></g> --><![CDATA[</g></g>]]>" + nested_groups(svg_icon_max_depth - 1, square) +
             "</svg>",
         false},
        {"a '/>' in a quoted value ends no group",
         open + "<g id='/>'>" + nested_groups(svg_icon_max_depth - 2, square) + "</g></svg>", false},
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
        {"at the element bound", open + empty_groups(svg_icon_max_elements - 2) + square + "/></svg>", true},
        {"one element beyond", open + empty_groups(svg_icon_max_elements - 1) + square + "/></svg>", false},
        {"the review's <use> chain: 6,000, 220 KB", use_chain(6000), false},
        {"the review's gradient chain: 3,000, 142 KB", gradient_chain(3000), false},
        {"a gradient chain within the reference bound", gradient_chain(svg_icon_max_references - 1), true},
        {"an <image> naming a file",
         xlink_open + R"(<image width="64" height="64" xlink:href="/dev/zero"/>)" + square + "/></svg>",
         false},
        {"an <image> embedding a small picture",
         xlink_open + embedded_picture(QSize(8, 8)) + square + "/></svg>", true},
        {"an <image> embedding a picture beyond the pixel bound",
         xlink_open + embedded_picture(QSize(4097, 4097)) + square + "/></svg>", false},
        {"references in style text count",
         xlink_open + "<style>" +
             []
             {
                 std::string css;
                 for (std::size_t i = 0; i <= svg_icon_max_references; ++i)
                     css += "rect{fill:URL(#g)}";
                 return css;
             }() +
             "</style>" + square + "/></svg>",
         false},
    };
    for (const char* prefix : doctype_prefixes)
    {
        cases.push_back({std::string(prefix) + " then 65 levels",
                         prefix + open + nested_groups(svg_icon_max_depth - 1, square) + "</svg>", false});
        cases.push_back({std::string(prefix) + " then 20,001 levels",
                         prefix + open + nested_groups(20000, square) + "</svg>", false});
        cases.push_back({std::string(prefix) + " then a square", prefix + open + square + "/></svg>", false});
    }
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(svg_icon_within_bounds(c.svg), c.drawn);
        EXPECT_EQ(Svg_image_provider::is_valid_svg(c.svg), c.drawn);
        provider.add_image(c.name, c.svg);
        EXPECT_EQ(request(QString::fromStdString(c.name)).pixel(32, 32) == qRgb(0, 0, 255), c.drawn);
        EXPECT_EQ(render_svg_text(c.svg, 64, 64).toImage().pixel(32, 32) == qRgb(0, 0, 255), c.drawn);
    }
}

// The review's icons within the text bounds: QML's asynchronous request
// ends with the picture or, at the deadline, with the placeholder (or a
// transparent image where the icon is refused), and the GUI thread neither
// waits nor draws meanwhile. What an icon costs ends with its deadline: no
// icon takes more CPU than that, and a plain icon asked right after it is
// drawn (a drawing that went on held a worker, two of them both, and every
// icon after them was the placeholder).
TEST_F(Svg_image_provider_test, costly_icons_end_drawn_or_as_the_placeholder_by_the_deadline)
{
    const struct
    {
        const char* name;
        std::string svg;
        // Drawn within the deadline however loaded the machine; the others may be given up.
        bool drawn_in_time;
    } cases[] = {
        // First, while the workers are free.
        {"a plain square", svg_open + blue_square + "/></svg>", true},
        {"6,300 rects", many_rects(6300), false},
        {"2,000 finely dashed paths", dashed_paths(2000), false},
        {"a <use> chain within the reference bound", use_chain(svg_icon_max_references), false},
        {"the review's <use> chain", use_chain(6000), false},
        {"the review's gradient chain", gradient_chain(3000), false},
        {"a <use> tree of 4 levels of 100 over a rect", test::qt::use_tree(4, 100, test::qt::rect_leaf()),
         false},
        {"a <use> tree of 4 levels of 100 over a 1,000-segment path",
         test::qt::use_tree(4, 100, test::qt::path_leaf()), false},
    };
    const QRgb magenta = QColor("magenta").rgb();
    const auto deadline = std::chrono::duration_cast<std::chrono::milliseconds>(svg_icon_deadline).count();
    // Asks for the icon as QML does; its picture, or a null image when none came.
    const auto ask = [&](const std::string& id, QElapsedTimer& elapsed)
    {
        std::unique_ptr<QQuickImageResponse> response(
            provider.requestImageResponse(QString::fromStdString(id), QSize(48, 48)));
        bool finished = false;
        QObject::connect(response.get(), &QQuickImageResponse::finished, [&] { finished = true; });
        if (!wait_until([&] { return finished; }, 10000))
            return QImage();
        EXPECT_LE(elapsed.elapsed(), deadline + 1000) << "ms until the picture or the placeholder";
        std::unique_ptr<QQuickTextureFactory> texture(response->textureFactory());
        return texture ? texture->image() : QImage();
    };
    // What the workers and their drawers cost: the test's own thread waits
    // by running the events.
    const auto drawing_cpu = []
    { return test::cpu_seconds_with_children() - test::this_thread_cpu_seconds(); };
    int row = 0;
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        ASSERT_LE(c.svg.size(), svg_icon_max_bytes);
        provider.add_image(c.name, c.svg);
        const double cpu_before = drawing_cpu();
        test::qt::Tick_gaps gaps;
        QElapsedTimer elapsed;
        elapsed.start();
        QSize size;
        // On the GUI thread, as a widget asks: at once, drawn later.
        (void)provider.requestImage(QString::fromUtf8(c.name), &size, QSize(48, 48));
        EXPECT_LT(elapsed.elapsed(), 50) << "ms the GUI thread's request took";
        const QImage image = ask(c.name, elapsed);
        EXPECT_LT(gaps.longest(), 100) << "ms the GUI thread's timer waited";
        ASSERT_EQ(image.size(), QSize(48, 48));
        const QRgb centre = image.pixel(24, 24);
        EXPECT_TRUE(centre == qRgb(0, 0, 255) || centre == magenta || qAlpha(centre) == 0 ||
                    opaque_pixels(image) > 0)
            << std::hex << centre;
        if (c.drawn_in_time)
        {
            EXPECT_EQ(centre, qRgb(0, 0, 255));
        }

        // A plain icon of its own, asked right after: a worker is free for it.
        const std::string plain = "plain after " + std::to_string(++row);
        provider.add_image(plain, svg_open + blue_square + R"( id=")" + plain + "\"/></svg>");
        QElapsedTimer plain_elapsed;
        plain_elapsed.start();
        const QImage plain_image = ask(plain, plain_elapsed);
        ASSERT_EQ(plain_image.size(), QSize(48, 48));
        EXPECT_EQ(plain_image.pixel(24, 24), qRgb(0, 0, 255)) << "the plain icon is not drawn";
        // What the icon still costs a second after its outcome.
        test::qt::wait_with_events([] { return false; }, 1000);
        const double cpu = drawing_cpu() - cpu_before;
        EXPECT_LT(cpu, deadline / 1000.0 + 0.5)
            << "s of CPU beside the test's thread from the request until a second after the plain icon";
        std::cout << c.name << ": " << cpu << " s of CPU\n";
    }
}

// The review's descriptions: 132 components whose icons are each one of
// the costly shapes. Registering them and asking for each row's icon, as the
// GUI thread does when descriptions arrive and the lists show them, costs
// no more than their size; a plain icon beside them is drawn.
TEST_F(Svg_image_provider_test,
       costly_icons_of_many_descriptions_hold_the_gui_thread_no_longer_than_their_size)
{
    const std::string square = blue_square;
    const struct
    {
        const char* name;
        std::string svg;
    } shapes[] = {
        {"20,000 levels after a DOCTYPE",
         doctype_prefixes[0] + svg_open + nested_groups(20000, square) + "</svg>"},
        {"6,300 rects", many_rects(6300)},
        {"2,000 finely dashed paths", dashed_paths(2000)},
        {"the review's <use> chain", use_chain(6000)},
        {"the review's gradient chain", gradient_chain(3000)},
    };
    for (const auto& shape : shapes)
    {
        SCOPED_TRACE(shape.name);
        ASSERT_LE(shape.svg.size(), svg_icon_max_bytes);
        mdl::Component_description_model model;
        QElapsedTimer elapsed;
        elapsed.start();
        for (int i = 0; i < 132; ++i)
        {
            const std::string name = "costly" + std::to_string(i);
            model.add_description(test::qt::description(name, "Costly", {{"k", "K"}}, shape.svg));
            // The lists' icon, and the picture a widget asks for.
            (void)model.index(i, 0).data(Qt::DecorationRole);
            QSize size;
            (void)model.image_provider()->requestImage(QString::fromStdString(name), &size, QSize(48, 48));
        }
        EXPECT_LT(elapsed.elapsed(), 1000) << "ms for 132 registrations and their icons";
        model.add_description(
            test::qt::description("plain", "Plain", {{"k", "K"}}, test::qt::square_svg("#0000ff")));
        EXPECT_EQ(model.rowCount(), 133);
    }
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
                // At least one request each, however soon the resets end.
                for (int i = 0; i == 0 || !stop; ++i)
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

// Qt's SVG renderer draws what an icon asks for, however long that takes:
// an icon from outside is drawn by the icon drawer alone, which is ended at
// the deadline (svg_icon_drawing.h). In the program itself the renderer
// draws only its own pictures (svg_render.cpp: files and literal texts).
TEST(Svg_icon_drawing, no_source_draws_an_svg_in_the_program_but_its_own_pictures)
{
    const std::set<std::string> allowed = {
        "sdk/src/keldo/gui/util/svg_render.cpp",
        "sdk/src/keldo/gui/util/svg_render.h",
        "apps/gui_icon_drawer/main.cpp",
        // Its two icons, literal texts of its own.
        "sdk/src/keldo/gui/mdl/data_content_model.cpp",
    };
    const auto found = test::source_lines_matching(
        test::source_root(__FILE__), {"sdk/src", "apps", "plugins", "extensions"},
        std::regex(R"(QSvgRenderer|QSvgWidget|render_svg_text\s*\()"),
        [&](const std::string& file, const std::string&) { return allowed.count(file) != 0; });
    EXPECT_TRUE(found.empty()) << ::testing::PrintToString(found);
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
