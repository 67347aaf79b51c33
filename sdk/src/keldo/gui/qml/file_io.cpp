/*
 * Gives QML access to files in two ways. The helpers take a path or URL with each call and leave
 * the stored properties alone, while read and write work on the file of source and use bytes or
 * text as the binary flag says. Whole-content writes of both kinds go through replace, and text
 * passes encoded_text first; copy and move leave the work to QFile.
 */
#include "keldo/gui/qml/file_io.h"

#include "keldo/log/logger.h"
#include "keldo/util/replace_file.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMimeDatabase>
#include <QTextStream>

#include <cstring>
#include <string_view>

namespace keldo::gui::qml
{

namespace
{

// The text in the locale's encoding, without byte-order mark.
QByteArray encoded_text(const QString& text)
{
    QByteArray bytes;
    QTextStream stream(&bytes, QIODevice::WriteOnly);
    stream << text;
    // The stream buffers what it is given; without the flush the returned array could lack some or
    // all of the text.
    stream.flush();
    return bytes;
}

// Set-ups and key files are written here: a failed write must never leave
// a half file where the old one was, nor report a save that did not happen.
bool replace(const QString& path, const QByteArray& bytes)
{
    // An empty path fails without a log line, so a caller that wants one must write it, as write
    // does.
    if (path.isEmpty())
        return false;
    const auto failure =
        util::replace_file(path.toStdString(), std::string_view(bytes.constData(), bytes.size()),
                           util::Replaced_mode::Keep_existing_or_umask);
    // The result is set only on failure and then carries the error number that strerror turns into
    // words.
    if (!failure)
        return true;
    KELDO_LOG(Warning,
              "FileIO: '" + path.toStdString() + "' was not saved: " + std::strerror(failure->error));
    return false;
}

QMimeType mime_type_of(const QUrl& url)
{
    // For a local file the database may look at the content as well as the name; any other URL is
    // judged without fetching it.
    const QMimeDatabase database;
    return url.isLocalFile() ? database.mimeTypeForFile(url.toLocalFile()) : database.mimeTypeForUrl(url);
}

bool both_local(const QUrl& a, const QUrl& b)
{
    // toLocalFile gives an empty path for every other kind of URL, which the file calls could not
    // use.
    return a.isLocalFile() && b.isLocalFile();
}

} // namespace

void FileIO::set_binary(bool binary)
{
    binary_ = binary;
    emit binaryChanged();
}

void FileIO::set_source(const QUrl& source)
{
    // Only stores the URL; text and bytes keep their old content until read is called.
    source_ = source;
    emit sourceChanged();
}

void FileIO::set_text(const QString& text)
{
    text_ = text;
    emit textChanged();
}

void FileIO::set_bytes(const QByteArray& bytes)
{
    bytes_ = bytes;
    emit bytesChanged();
}

QString FileIO::readContents(const QString& filePath)
{
    QFile file(filePath);
    // Text mode turns "\r\n" into "\n". A file that cannot be opened gives the same empty text as
    // an empty file.
    if (!file.open(QIODevice::ReadOnly | QIODevice::Text))
        return QString();
    QTextStream stream(&file);
    return stream.readAll();
}

QByteArray FileIO::readContentsBinary(const QString& filePath)
{
    QFile file(filePath);
    if (!file.open(QIODevice::ReadOnly))
        return QByteArray();
    return file.readAll();
}

void FileIO::writeContents(const QString& contents, const QString& filePath)
{
    // The caller gets no result: a failed save is logged by replace, and an empty path does
    // nothing.
    replace(filePath, encoded_text(contents));
}

void FileIO::writeContentsBinary(const QByteArray& contents, const QString& filePath)
{
    replace(filePath, contents);
}

QString FileIO::getFileNameFromPath(const QString& filePath)
{
    return QFileInfo(filePath).fileName();
}

QString FileIO::getBaseNameFromPath(const QString& filePath)
{
    // Cut at the first dot, whereas getExtension takes what follows the last: "scene.tar.gz" gives
    // "scene" here and "gz" there.
    return QFileInfo(filePath).baseName();
}

bool FileIO::createFolder(const QUrl& path)
{
    const QString local = path.toLocalFile();
    // A URL that is no local file gives an empty path, which QDir takes as the current folder, so
    // the result is false and nothing is made.
    if (QDir(local).exists())
        return false;
    return QDir().mkpath(local);
}

QString FileIO::getPath(const QUrl& path)
{
    return path.toLocalFile();
}

QString FileIO::getExtension(const QUrl& path)
{
    return QFileInfo(path.toLocalFile()).suffix();
}

bool FileIO::isValidUrl(const QString& url)
{
    // Lenient, as for an address typed by hand: a bare host name passes because fromUserInput adds
    // the scheme. getValidUrl returns the completed form.
    return QUrl::fromUserInput(url).isValid();
}

QString FileIO::getValidUrl(const QString& url)
{
    return QUrl::fromUserInput(url).toString();
}

bool FileIO::copy(const QUrl& source, const QUrl& destination)
{
    if (!both_local(source, destination))
        return false;
    const QString from = source.toLocalFile();
    const QString to = destination.toLocalFile();
    if (QFileInfo::exists(to) || !QFileInfo::exists(from))
        return false;
    return QFile::copy(from, to);
}

bool FileIO::move(const QUrl& source, const QUrl& destination)
{
    if (!both_local(source, destination))
        return false;
    const QString from = source.toLocalFile();
    const QString to = destination.toLocalFile();
    // Stricter than copy: the source must be a file, so a folder is refused before rename is
    // tried.
    if (QFileInfo::exists(to) || !QFileInfo(from).isFile())
        return false;
    // Where a plain rename fails, as between file systems, Qt falls back to copying the file and
    // removing the original.
    return QFile::rename(from, to);
}

bool FileIO::exists(const QUrl& url)
{
    return url.isLocalFile() && QFileInfo::exists(url.toLocalFile());
}

bool FileIO::matchMimeType(const QUrl& url, const QString& mimeType)
{
    const QMimeType type = mime_type_of(url);
    // inherits accepts the type itself and its ancestors: a C++ source file matches "text/plain"
    // as well as its own type.
    return type.isValid() && type.inherits(mimeType);
}

QString FileIO::mimeType(const QUrl& url)
{
    const QMimeType type = mime_type_of(url);
    return type.isValid() ? type.name() : QString();
}

void FileIO::read()
{
    if (source_.isEmpty())
        return;
    QFile file(source_.toLocalFile());
    // Opened without Text mode, since the bytes must come unchanged; text read here therefore
    // keeps its "\r\n", unlike in readContents.
    if (!file.open(QIODevice::ReadOnly))
        return;
    // Only the property of the chosen mode is refreshed; the other keeps what it held.
    if (binary_)
    {
        bytes_ = file.readAll();
        emit bytesChanged();
        emit loaded();
        return;
    }
    QTextStream stream(&file);
    // A UTF-16 or UTF-32 byte-order mark at the start switches the decoding to that encoding.
    stream.setAutoDetectUnicode(true);
    text_ = stream.readAll();
    file.close();
    emit loaded();
    emit textChanged();
}

void FileIO::write()
{
    if (source_.isEmpty())
        return;
    const QString path = source_.toLocalFile();
    // Logged here because replace refuses an empty path silently.
    if (path.isEmpty())
    {
        KELDO_LOG(Warning, "FileIO: '" + source_.toString().toStdString() + "' is no local file: not saved.");
        return;
    }
    if (replace(path, binary_ ? bytes_ : encoded_text(text_)))
        emit saved();
}

} // namespace keldo::gui::qml
