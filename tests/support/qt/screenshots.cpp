/*
 * Saves pictures as PNG files in the output folder. The window and widget overloads grab an image
 * and pass it to the first one, which returns an empty string for a null image or failed write.
 */
#include "support/qt/screenshots.h"

#include "support/qt/qt_test_environment.h"

#include <QDir>
#include <QImage>
#include <QPixmap>
#include <QQuickWindow>
#include <QWidget>

namespace keldo::test::qt
{

QString save_screenshot(const QImage& image, const QString& name)
{
    const QString path = QDir(output_folder()).filePath(name + QStringLiteral(".png"));
    return !image.isNull() && image.save(path, "PNG") ? path : QString();
}

QString save_screenshot(QQuickWindow& window, const QString& name)
{
    return save_screenshot(window.grabWindow(), name);
}

QString save_screenshot(QWidget& widget, const QString& name)
{
    return save_screenshot(widget.grab().toImage(), name);
}

} // namespace keldo::test::qt
