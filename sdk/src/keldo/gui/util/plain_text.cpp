#include "keldo/gui/util/plain_text.h"

#include <QTextDocument>

namespace keldo::gui::util
{

QString verbatim(const QString& text)
{
    return text.isEmpty() ? text : Qt::convertFromPlainText(text, Qt::WhiteSpaceNormal);
}

} // namespace keldo::gui::util
