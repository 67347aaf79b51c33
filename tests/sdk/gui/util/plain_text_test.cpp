// Texts from outside as widgets show them: verbatim, whatever markup they hold.
#include "keldo/gui/util/plain_text.h"

#include "support/qt/plain_text.h"
#include "support/qt/qt_test.h"

#include <QTextDocument>

#include <gtest/gtest.h>

namespace keldo::gui::util
{
namespace
{

using Plain_text = test::qt::Qt_test;

TEST_F(Plain_text, markup_and_line_breaks_read_back_as_they_stand)
{
    QStringList texts = test::qt::markup_texts();
    texts << QStringLiteral("two\nlines & an ampersand") << QStringLiteral("plain");
    for (const QString& text : texts)
    {
        QTextDocument shown;
        // setHtml() parses its input, so the text comes back unchanged only if verbatim() has
        // escaped the markup and kept the line break.
        shown.setHtml(verbatim(text));
        EXPECT_EQ(shown.toPlainText(), text) << text.toStdString();
        // Holds for "plain" too, so even a text without markup must come out in a form that Qt
        // takes for rich text.
        EXPECT_TRUE(Qt::mightBeRichText(verbatim(text))) << "a tool tip reads it as the markup it is";
    }
    EXPECT_TRUE(verbatim(QString()).isEmpty()) << "no text, no tool tip";
}

} // namespace
} // namespace keldo::gui::util
