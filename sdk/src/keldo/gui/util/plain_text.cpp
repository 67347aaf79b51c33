#include "keldo/gui/util/plain_text.h"

#include <QQmlComponent>
#include <QQmlEngine>
#include <QTextDocument>
#include <QUrl>

#include <memory>

namespace keldo::gui::util
{

QString verbatim(const QString& text)
{
    return text.isEmpty() ? text : Qt::convertFromPlainText(text, Qt::WhiteSpaceNormal);
}

void show_plain_tool_tips(QQmlEngine& engine)
{
    // The shared tool tip is the engine's (made on first use and kept by the
    // engine), so a passing item that reaches it sets it for good.
    QQmlComponent component(&engine);
    component.setData(
        "import QtQuick 2.15\nimport QtQuick.Controls 2.15\n"
        "Item { Component.onCompleted: ToolTip.toolTip.contentItem.textFormat = Text.PlainText }",
        QUrl(QStringLiteral("qrc:/keldo/plain_tool_tips.qml")));
    std::unique_ptr<QObject> item(component.create());
}

} // namespace keldo::gui::util
