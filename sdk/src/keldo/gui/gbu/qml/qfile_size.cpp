/*
 * Keeps a file size as a byte count and leaves both parsing and formatting of its text to the
 * shared property-value functions.
 */
#include "keldo/gui/gbu/qml/qfile_size.h"

#include "keldo/cmp/property_value_text.h"

namespace keldo::gui::gbu::qml
{

QFileSize::QFileSize(QObject* parent) : QObject(parent) {}

void QFileSize::fromStorageString(const QString& text)
{
    if (const auto bytes = keldo::cmp::read_file_size_text(text.toUtf8().toStdString()))
        bytes_ = *bytes;
    emit fileSizeChanged();
}

QString QFileSize::toStorageString() const
{
    // The text is made anew from the byte count, so it need not be spelled as it was entered.
    return QString::fromStdString(keldo::cmp::format_file_size(bytes_));
}

} // namespace keldo::gui::gbu::qml
