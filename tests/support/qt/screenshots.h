// Pictures of what a test shows, for a person to look at: PNG files in the
// test's output folder (build/tests/output/<test program>/).
#pragma once

#include <QString>

class QQuickWindow;
class QWidget;
class QImage;

namespace keldo::test::qt
{

// The path written; empty when the picture could not be saved.
QString save_screenshot(const QImage& image, const QString& name);
QString save_screenshot(QQuickWindow& window, const QString& name);
QString save_screenshot(QWidget& widget, const QString& name);

} // namespace keldo::test::qt
