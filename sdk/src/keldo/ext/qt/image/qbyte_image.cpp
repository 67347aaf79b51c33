/*
 * Holds image bytes that come either straight from setImage or from a file named by setPath. Both
 * setters finish in announce_bytes, so the views derived from the bytes refresh together.
 */
#include "keldo/ext/qt/image/qbyte_image.h"

#include <QDir>
#include <QFile>
#include <QUrl>

namespace keldo::ext::qt::image
{

void QByteImage::setImage(const QByteArray& value)
{
    bytes = value;
    announce_bytes();
}

void QByteImage::setPath(const QString& value)
{
    if (value == current_path)
        return;
    current_path = value;
    if (!current_path.isEmpty())
    {
        QString local = current_path;
        if (local.startsWith(QLatin1String("file:///")))
            local = QDir::toNativeSeparators(QUrl(local).toLocalFile());
        QFile file(local);
        if (file.open(QIODevice::ReadOnly))
            bytes = file.readAll();
    }
    // Emitted even when the file did not open, since the path itself has changed.
    emit pathChanged(current_path);
    announce_bytes();
}

void QByteImage::clear()
{
    bytes.clear();
    current_path.clear();
}

void QByteImage::announce_bytes()
{
    emit dataChanged();
    emit data64Changed();
    emit lengthChanged();
}

} // namespace keldo::ext::qt::image
