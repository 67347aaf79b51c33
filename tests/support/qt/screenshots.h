// Pictures of what a test shows, for a person to look at: PNG files in the
// test program's output folder (build/tests/output/<test program>/, given at
// compile time by keldo_add_qt_test; KELDO_TEST_OUTPUT_DIR overrides it).
#pragma once

#include <QDir>
#include <QImage>
#include <QPixmap>
#include <QQuickWindow>
#include <QString>
#include <QWidget>

#include <cstdlib>

namespace keldo::test::qt
{

inline QString output_folder()
{
    const char* folder = std::getenv("KELDO_TEST_OUTPUT_DIR");
#ifdef KELDO_TEST_OUTPUT_DIR
    const QString fallback = QStringLiteral(KELDO_TEST_OUTPUT_DIR);
#else
    const QString fallback = QDir::current().filePath("output");
#endif
    const QString path = folder != nullptr ? QString::fromLocal8Bit(folder) : fallback;
    QDir().mkpath(path);
    return path;
}

// The path written; empty when the picture could not be saved.
inline QString save_screenshot(const QImage& image, const QString& name)
{
    const QString path = QDir(output_folder()).filePath(name + QStringLiteral(".png"));
    return !image.isNull() && image.save(path, "PNG") ? path : QString();
}

inline QString save_screenshot(QQuickWindow& window, const QString& name)
{
    return save_screenshot(window.grabWindow(), name);
}

inline QString save_screenshot(QWidget& widget, const QString& name)
{
    return save_screenshot(widget.grab().toImage(), name);
}

} // namespace keldo::test::qt
