// What every view of a text from a service, a peer or a file must do: show
// it as it stands. The C++ side of PlainText.js, for scenes that a
// GoogleTest program holds.
#pragma once

#include <QObject>
#include <QQuickItem>
#include <QString>
#include <QStringList>
#include <QTextDocument>

#include <set>
#include <vector>

namespace keldo::test::qt
{

// Texts that a rich-text view would read as markup: a tag, a local file's
// image, and an entity that Qt takes for a sign of markup on its own.
inline QStringList markup_texts()
{
    return {QStringLiteral("<b>bold</b> <img src=\"file:///etc/hostname\"> &lt;"),
            QStringLiteral("&lt;i&gt; <i>x</i>")};
}

// Every object under root (QObject children and child items) whose "text"
// is the text.
inline std::vector<QObject*> objects_showing(QObject* root, const QString& text)
{
    std::vector<QObject*> found;
    std::set<QObject*> seen;
    std::vector<QObject*> stack{root};
    while (!stack.empty())
    {
        QObject* object = stack.back();
        stack.pop_back();
        if (object == nullptr || !seen.insert(object).second)
            continue;
        if (object->property("text").toString() == text)
            found.push_back(object);
        for (QObject* child : object->children())
            stack.push_back(child);
        if (auto* item = qobject_cast<QQuickItem*>(object))
            for (QQuickItem* child : item->childItems())
                stack.push_back(child);
    }
    return found;
}

// What would not show the text verbatim; a note when nothing shows it.
// Text fields have no other format than plain text.
inline QStringList markup_problems(QObject* root, const QString& text)
{
    const auto found = objects_showing(root, text);
    if (found.empty())
        return {QStringLiteral("nothing shows ") + text};
    QStringList problems;
    for (QObject* object : found)
    {
        const QVariant format = object->property("textFormat");
        if (format.isValid() && format.toInt() != 0)
            problems << QStringLiteral("%1 reads its text as format %2")
                            .arg(QString::fromUtf8(object->metaObject()->className()))
                            .arg(format.toInt());
    }
    return problems;
}

// What a widget's tool tip shows: Qt reads a tip that looks like markup as
// rich text.
inline QString shown_tool_tip(const QString& tip)
{
    if (!Qt::mightBeRichText(tip))
        return tip;
    QTextDocument shown;
    shown.setHtml(tip);
    return shown.toPlainText();
}

} // namespace keldo::test::qt
