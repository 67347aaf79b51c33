// Texts from a service, a peer or a file shown by widgets: as they stand,
// never as markup (Qt reads a tool tip, a label or a message box text that
// looks like markup as rich text, which loads the images it names).
#pragma once

#include <QString>

class QQmlEngine;

namespace keldo::gui::util
{

// The text as rich text that shows it verbatim, for widget texts that Qt
// always reads as possible markup (tool tips, message box texts); empty
// stays empty (no tool tip).
QString verbatim(const QString& text);

// Makes the engine's shared tool tip (the one behind every attached
// ToolTip.text of its scenes) read its texts as plain text. Every QML engine
// of the program gets this once it is made; the rest of a scene's texts
// follow the scenes' own rule (Text.PlainText, PlainButtonText).
void show_plain_tool_tips(QQmlEngine& engine);

} // namespace keldo::gui::util
