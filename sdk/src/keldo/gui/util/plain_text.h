// Texts from a service, a peer or a file shown by widgets: as they stand,
// never as markup (Qt reads a tool tip, a label or a message box text that
// looks like markup as rich text, which loads the images it names).
#pragma once

#include <QString>

namespace keldo::gui::util
{

// The text as rich text that shows it verbatim, for widget texts that Qt
// always reads as possible markup (tool tips, message box texts); empty
// stays empty (no tool tip).
QString verbatim(const QString& text);

} // namespace keldo::gui::util
