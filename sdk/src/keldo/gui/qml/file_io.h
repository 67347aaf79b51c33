// "FileIO" of the GUI's QML scenes: reads and writes one local file (the
// file of `source`) as text or bytes, and offers the file, URL and MIME
// helpers that QML lacks. Failures show in results and missing signals,
// never as exceptions. Writes replace the file atomically: a reader sees the
// old content or the whole new one, and a failed write leaves the old file.
#pragma once

#include <QByteArray>
#include <QObject>
#include <QString>
#include <QUrl>

namespace keldo::gui::qml
{

class FileIO : public QObject
{
    Q_OBJECT
    Q_PROPERTY(bool binary READ binary WRITE set_binary NOTIFY binaryChanged)
    Q_PROPERTY(QUrl source READ source WRITE set_source NOTIFY sourceChanged)
    Q_PROPERTY(QString text READ text WRITE set_text NOTIFY textChanged)
    Q_PROPERTY(QByteArray bytes READ bytes WRITE set_bytes NOTIFY bytesChanged)

  public:
    explicit FileIO(QObject* parent = nullptr) : QObject(parent) {}

    // Each write emits the change signal, also when the value is the same.
    bool binary() const { return binary_; }
    void set_binary(bool binary);
    QUrl source() const { return source_; }
    void set_source(const QUrl& source);
    QString text() const { return text_; }
    void set_text(const QString& text);
    QByteArray bytes() const { return bytes_; }
    void set_bytes(const QByteArray& bytes);

    Q_INVOKABLE QString readContents(const QString& filePath);
    Q_INVOKABLE QByteArray readContentsBinary(const QString& filePath);
    Q_INVOKABLE void writeContents(const QString& contents, const QString& filePath);
    Q_INVOKABLE void writeContentsBinary(const QByteArray& contents, const QString& filePath);
    Q_INVOKABLE QString getFileNameFromPath(const QString& filePath);
    Q_INVOKABLE QString getBaseNameFromPath(const QString& filePath);
    // False when the folder exists already; otherwise makes it with its parents.
    Q_INVOKABLE bool createFolder(const QUrl& path);
    Q_INVOKABLE QString getPath(const QUrl& path);
    Q_INVOKABLE QString getExtension(const QUrl& path);
    Q_INVOKABLE bool isValidUrl(const QString& url);
    Q_INVOKABLE QString getValidUrl(const QString& url);
    // Local-file URLs only; never over an existing destination.
    Q_INVOKABLE bool copy(const QUrl& source, const QUrl& destination);
    Q_INVOKABLE bool move(const QUrl& source, const QUrl& destination);
    Q_INVOKABLE bool exists(const QUrl& url);
    Q_INVOKABLE bool matchMimeType(const QUrl& url, const QString& mimeType);
    Q_INVOKABLE QString mimeType(const QUrl& url);

    // Text: loaded, then textChanged; binary: bytesChanged, then loaded.
    // Nothing when the file cannot be read.
    Q_INVOKABLE void read();
    // saved only when the new content replaced the file; otherwise a Warning
    // names the file and the old content stays.
    Q_INVOKABLE void write();

  signals:
    void binaryChanged();
    void textChanged();
    void sourceChanged();
    void bytesChanged();
    void loaded();
    void saved();
    void moved();

  private:
    QUrl source_;
    QString text_;
    QByteArray bytes_;
    bool binary_ = false;
};

} // namespace keldo::gui::qml
