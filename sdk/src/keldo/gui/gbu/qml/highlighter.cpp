/*
 * Colours a document one block at a time, in two passes. The first applies the single-line rules
 * in the order the constructor added them; the second marks block comments, which may run over
 * several blocks, and uses the block state to carry an open comment onward. A later format
 * replaces an earlier one where they overlap, so the order of rules is their precedence.
 * Highlight_component connects this to QML by finding the document of its parent.
 */
#include "keldo/gui/gbu/qml/highlighter.h"

#include "keldo/gui/util/qt_boundary.h"

#include <QQuickTextDocument>

namespace keldo::gui::gbu::qml
{

Highlighter::Highlighter(QTextDocument* document)
    : QSyntaxHighlighter(document), comment_start_(QStringLiteral("/\\*")),
      comment_end_(QStringLiteral("\\*/"))
{
    keyword_format_.setForeground(Qt::darkBlue);
    keyword_format_.setFontWeight(QFont::Bold);
    // The word boundaries keep a keyword from matching inside a longer name: "int" matches in "int
    // x" but not in "print".
    for (const char* keyword :
         {"char",    "class",    "const",     "double",   "enum",     "explicit",  "friend",  "inline",
          "int",     "long",     "namespace", "operator", "private",  "protected", "public",  "short",
          "signals", "signed",   "slots",     "static",   "struct",   "template",  "typedef", "typename",
          "union",   "unsigned", "virtual",   "void",     "volatile", "bool"})
        rules_.push_back(
            {QRegularExpression(QStringLiteral("\\b%1\\b").arg(QLatin1String(keyword))), keyword_format_});

    class_format_.setForeground(Qt::darkMagenta);
    class_format_.setFontWeight(QFont::Bold);
    // Only letters may follow the Q, so QString matches while QVector3D does not.
    rules_.push_back({QRegularExpression(QStringLiteral("\\bQ[A-Za-z]+\\b")), class_format_});

    single_line_comment_format_.setForeground(Qt::red);
    // Added after keywords and class names, so that those words inside a line comment take the
    // comment's format.
    rules_.push_back({QRegularExpression(QStringLiteral("//[^\n]*")), single_line_comment_format_});

    // This format has no entry in the rules, because a pattern sees one block only; highlightBlock
    // applies it separately.
    multi_line_comment_format_.setForeground(Qt::red);

    quotation_format_.setForeground(Qt::darkGreen);
    rules_.push_back({QRegularExpression(QStringLiteral("\".*\"")), quotation_format_});

    function_format_.setFontItalic(true);
    function_format_.setForeground(Qt::blue);
    // The lookahead requires the parenthesis without including it: in "run(x)" only "run" is
    // formatted.
    rules_.push_back({QRegularExpression(QStringLiteral("\\b[A-Za-z0-9_]+(?=\\()")), function_format_});
}

void Highlighter::highlightBlock(const QString& text)
{
    util::guarded("Highlighter::highlightBlock",
                  [&]
                  {
                      for (const auto& rule : rules_)
                      {
                          auto matches = rule.pattern.globalMatch(text);
                          while (matches.hasNext())
                          {
                              const auto match = matches.next();
                              setFormat(match.capturedStart(), match.capturedLength(), rule.format);
                          }
                      }
                      // State 0 means that no comment is open at the end of this block; it is
                      // raised to 1 below. Qt highlights the next block again when this state
                      // changes, so opening a comment recolours the text that follows.
                      setCurrentBlockState(0);
                      // A block that continues a comment starts at 0 without looking for an
                      // opener. The first block has the previous state -1 and so searches
                      // normally.
                      int start = previousBlockState() == 1 ? 0 : text.indexOf(comment_start_);
                      while (start >= 0)
                      {
                          const auto end = comment_end_.match(text, start);
                          int length = 0;
                          if (!end.hasMatch())
                          {
                              setCurrentBlockState(1);
                              length = text.length() - start;
                          }
                          else
                              length = end.capturedEnd() - start;
                          setFormat(start, length, multi_line_comment_format_);
                          // The search resumes after the coloured part, so a block may hold
                          // several comments; -1 ends the loop.
                          start = text.indexOf(comment_start_, start + length);
                      }
                  });
}

Highlight_component::Highlight_component(QObject* parent) : QObject(parent) {}

void Highlight_component::set_text(const QString& text)
{
    if (text == text_)
        return;
    text_ = text;
    emit text_changed();
}

void Highlight_component::onCompleted()
{
    util::guarded("Highlight_component::onCompleted",
                  [&]
                  {
                      if (parent() == nullptr)
                          return;
                      // A parent without this property, or with another type in it, gives null
                      // here and is left without highlighting.
                      auto* document = parent()->property("textDocument").value<QQuickTextDocument*>();
                      // No pointer is kept, because the document owns the highlighter. Each
                      // successful call adds another one, so a single call per document is enough.
                      if (document != nullptr && document->textDocument() != nullptr)
                          new Highlighter(document->textDocument());
                  });
}

} // namespace keldo::gui::gbu::qml
