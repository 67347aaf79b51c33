/*
 * Checks small value types offered to QML: a key and value pair, a file size, an enumeration
 * looked up by name, number or index, and a syntax highlighter with the component that attaches
 * it. Text goes in through properties or storage strings and is read back together with change
 * signals and log lines. The highlighter tests let the event loop run and then read the colour of
 * single characters.
 */
#include "keldo/gui/gbu/qml/enum_wrapper.h"
#include "keldo/gui/gbu/qml/highlighter.h"
#include "keldo/gui/gbu/qml/qfile_size.h"
#include "keldo/gui/gbu/qml/qkey_value_pair.h"

#include "keldo/pb/container/v1/units/Unit.pb.h"
#include "support/captured_log.h"
#include "support/qt/qt_test.h"

#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickTextDocument>
#include <QSignalSpy>
#include <QSyntaxHighlighter>
#include <QTextBlock>
#include <QTextDocument>
#include <QTextLayout>

namespace keldo::gui::gbu::qml
{
namespace
{

class Value_types_test : public test::qt::Qt_test
{
};

TEST_F(Value_types_test, key_value_pair_texts_and_its_two_log_lines)
{
    QKeyValuePair pair;
    QSignalSpy changed(&pair, &QKeyValuePair::keyValueStringChanged);
    pair.setProperty("keyValueString", "Name,Key,Value");
    EXPECT_EQ(pair.getKey(), "Key");
    EXPECT_EQ(pair.property("keyValueString"), QVariant("Name,Key,Value"));
    EXPECT_EQ(changed.count(), 1);

    test::Captured_log log;
    // Two parts instead of three are refused as a whole: the name from the earlier valid text
    // stays and one line is logged.
    pair.setProperty("keyValueString", "two,parts");
    EXPECT_EQ(pair.getName(), "Name");
    EXPECT_TRUE(log.contains("keldo::gui:gbu::qml::QKeyValuePair could not set,  invalid string."));
    // The comma is the separator of the combined text, so a name that contains one makes the pair
    // invalid and the property reads as an empty string.
    pair.setName("a,b");
    EXPECT_FALSE(pair.isValid());
    EXPECT_EQ(pair.property("keyValueString"), QVariant(QString()));
    EXPECT_TRUE(log.contains("keldo::gui:gbu::qml::QKeyValuePair could not get. Did you set?"));
}

TEST_F(Value_types_test, file_size_texts)
{
    QFileSize size;
    QSignalSpy changed(&size, &QFileSize::fileSizeChanged);
    // A bare number counts bytes: 1536 / 1024 = 1.5, shown as "1.5KB".
    size.fromStorageString("1536");
    EXPECT_EQ(size.toStorageString(), "1.5KB");
    // This text leaves the size at 1.5KB, yet the signal count stands at two after both calls.
    size.fromStorageString("1 kb");
    EXPECT_EQ(size.toStorageString(), "1.5KB");
    EXPECT_EQ(changed.count(), 2);
    // Units are powers of 1024: 2 * 1024 * 1024 = 2097152 bytes.
    size.fromStorageString("2 MB");
    EXPECT_EQ(size.bytes(), 2097152u);
}

TEST_F(Value_types_test, an_enumeration_of_a_message_type)
{
    const Enum_wrapper units(std::make_shared<keldo::pb::container::v1::units::Unit>(), "UnitType");
    // An index is a position in the enumeration, not its number: number 22 sits at position 6.
    EXPECT_EQ(units.getIndexByNumber(22), 6);
    EXPECT_EQ(units.getNameByNumber(22), "Degree_sec");
    // A failed lookup of a number gives -99999, while a failed lookup of an index gives -1.
    EXPECT_EQ(units.getNumberByName("nope"), -99999);
    EXPECT_EQ(units.getNumberByName("kmph"), 40);
    EXPECT_EQ(units.getIndexByName("Unknown"), 1);
    EXPECT_EQ(units.getNames().value(0), "UNKNOWN_UNITTYPE");
    EXPECT_EQ(units.getIndexByNumber(21), -1);
    // An enumeration name the message does not have yields an empty wrapper whose lookups fail in
    // the usual way.
    const Enum_wrapper none(std::make_shared<keldo::pb::container::v1::units::Unit>(), "Nope");
    EXPECT_TRUE(none.getNames().isEmpty());
    EXPECT_EQ(none.getIndexByName("Unknown"), -1);
}

// The foreground of each character of a block.
QVector<QColor> colours(const QTextBlock& block)
{
    // QTextBlock::length() counts the block separator, hence the minus one. Characters that no
    // format covers keep an invalid QColor, which is how a test recognises plain text.
    QVector<QColor> result(block.length() - 1);
    for (const auto& range : block.layout()->formats())
        for (int i = range.start; i < range.start + range.length && i < result.size(); ++i)
            result[i] = range.format.foreground().color();
    return result;
}

TEST_F(Value_types_test, highlighter_colours_classes_comments_and_comment_blocks)
{
    // As a QML editor's document: its text first, then the highlighter,
    // which formats it from the event loop.
    QTextDocument document;
    // Block 0 has the class name at 0 to 6, plain text from 8 and the comment from 14. The block
    // comment opens in block 1, fills block 2 and closes in block 3 at index 8, so "int" at 10 is
    // coloured as code again.
    document.setPlainText("QString name; // the name\nint a; /* opened\nall of this\nclosed */ int b;");
    new Highlighter(&document);
    process_events();
    const auto first = colours(document.findBlockByNumber(0));
    EXPECT_EQ(first[0], QColor(Qt::darkMagenta));
    EXPECT_EQ(first[6], QColor(Qt::darkMagenta));
    EXPECT_EQ(first[14], QColor(Qt::red));
    EXPECT_EQ(first.last(), QColor(Qt::red));
    EXPECT_FALSE(first[8].isValid());
    const auto middle = colours(document.findBlockByNumber(2));
    for (const auto& c : middle)
        EXPECT_EQ(c, QColor(Qt::red));
    const auto last = colours(document.findBlockByNumber(3));
    EXPECT_EQ(last[0], QColor(Qt::red));
    EXPECT_EQ(last[10], QColor(Qt::darkBlue));
    // The block state carries an open comment to the next block: 1 while it is still open at the
    // end of the block, 0 once it has closed.
    EXPECT_EQ(document.findBlockByNumber(2).userState(), 1);
    EXPECT_EQ(document.findBlockByNumber(3).userState(), 0);

    QTextDocument quotes;
    quotes.setPlainText("f(\"a\", x, \"b\");");
    new Highlighter(&quotes);
    process_events();
    const auto q = colours(quotes.firstBlock());
    // Indices 2 to 12 run from the first quote to the last, so the x at 7 between the two strings
    // has the string colour as well.
    for (int i = 2; i <= 12; ++i)
        EXPECT_EQ(q[i], QColor(Qt::darkGreen)) << i;
    EXPECT_EQ(q[0], QColor(Qt::blue));
}

TEST_F(Value_types_test, highlight_component_attaches_to_the_text_document_of_its_parent)
{
    QQmlEngine engine;
    QQmlComponent component(&engine);
    component.setData("import QtQuick 2.15\nTextEdit { text: \"QString a;\" }", QUrl());
    std::unique_ptr<QObject> editor(component.create());
    ASSERT_NE(editor, nullptr) << component.errorString().toStdString();
    Highlight_component highlight(editor.get());
    // Called by hand, because this object is built in C++ and not by a QML engine.
    highlight.onCompleted();
    auto* document = editor->property("textDocument").value<QQuickTextDocument*>();
    ASSERT_NE(document, nullptr);
    EXPECT_NE(document->textDocument()->findChild<QSyntaxHighlighter*>(), nullptr);

    QObject plain;
    Highlight_component nothing(&plain);
    // A plain QObject has no textDocument property, so this call has to cope with finding nothing
    // to attach to.
    nothing.onCompleted();
    QSignalSpy text(&highlight, &Highlight_component::text_changed);
    highlight.set_text("a");
    // Setting an equal text again emits nothing, so the count stays at one.
    highlight.set_text("a");
    EXPECT_EQ(text.count(), 1);
}

} // namespace
} // namespace keldo::gui::gbu::qml
