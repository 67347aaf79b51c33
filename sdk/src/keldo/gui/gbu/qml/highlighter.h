// Colours program source in a text document: C++ keywords, Qt class names,
// comments, string literals and function names.
#pragma once

#include <QRegularExpression>
#include <QSyntaxHighlighter>
#include <QTextCharFormat>
#include <QVector>

namespace keldo::gui::gbu::qml
{

class Highlighter : public QSyntaxHighlighter
{
    Q_OBJECT

  public:
    // Installs itself on the document, which owns it.
    explicit Highlighter(QTextDocument* document);

  protected:
    void highlightBlock(const QString& text) override;

  private:
    struct Rule
    {
        QRegularExpression pattern;
        QTextCharFormat format;
    };

    QVector<Rule> rules_;
    QRegularExpression comment_start_;
    QRegularExpression comment_end_;
    QTextCharFormat keyword_format_;
    QTextCharFormat class_format_;
    QTextCharFormat single_line_comment_format_;
    QTextCharFormat multi_line_comment_format_;
    QTextCharFormat quotation_format_;
    QTextCharFormat function_format_;
};

// Lets a QML text editor attach a Highlighter to its text document.
class Highlight_component : public QObject
{
    Q_OBJECT
    Q_PROPERTY(QString text READ text WRITE set_text NOTIFY text_changed)

  public:
    explicit Highlight_component(QObject* parent = nullptr);

    QString text() const { return text_; }
    void set_text(const QString& text);

    // Attaches a Highlighter to the "textDocument" of the parent, when it has one.
    Q_INVOKABLE void onCompleted();

  signals:
    void text_changed();

  private:
    QString text_;
};

} // namespace keldo::gui::gbu::qml
