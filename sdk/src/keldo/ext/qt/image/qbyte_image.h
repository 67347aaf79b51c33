// A file's bytes for QML (type "QByteImage" of "Keldo" 1.0): raw, as Base64
// text and by length; the set-up editor embeds and previews images with it.
#pragma once

#include <QByteArray>
#include <QObject>
#include <QString>

namespace keldo::ext::qt::image
{

class QByteImage : public QObject
{
    Q_OBJECT
    Q_PROPERTY(QByteArray image READ image WRITE setImage NOTIFY dataChanged)
    Q_PROPERTY(QString path READ path WRITE setPath NOTIFY pathChanged)
    Q_PROPERTY(QString data64 READ data64 NOTIFY data64Changed)
    Q_PROPERTY(int length READ length NOTIFY lengthChanged)

  public:
    explicit QByteImage(QObject* parent = nullptr) : QObject(parent) {}

    QByteArray image() const { return bytes; }
    void setImage(const QByteArray& value);
    QString path() const { return current_path; }
    // Loads the file (a "file:///" URL or a local path) when the path changes;
    // a file that does not open keeps the bytes.
    void setPath(const QString& value);
    QString data64() const { return QString::fromLatin1(bytes.toBase64()); }
    int length() const { return bytes.size(); }

    Q_INVOKABLE void clear();

  signals:
    void dataChanged();
    void pathChanged(const QString& path);
    void data64Changed();
    void lengthChanged();

  private:
    void announce_bytes();

    QByteArray bytes;
    QString current_path;
};

} // namespace keldo::ext::qt::image
