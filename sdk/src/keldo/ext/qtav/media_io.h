// The input of a player that is not a file or URL: the player pulls the
// stream's bytes through read from its reading thread. Subclasses say
// whether and how the stream seeks and how long it is.
#pragma once

#include <QObject>
#include <QString>
#include <QStringList>

namespace keldo::ext::qtav
{

class MediaIO : public QObject
{
    Q_OBJECT
  public:
    explicit MediaIO(QObject* parent = nullptr) : QObject(parent) {}

    virtual QString name() const = 0;
    virtual bool isSeekable() const = 0;
    virtual bool isWritable() const { return false; }
    // Up to maxSize bytes into data; 0 ends the stream, a negative value is an error.
    virtual qint64 read(char* data, qint64 maxSize) = 0;
    virtual qint64 write(const char* data, qint64 maxSize);
    // from: SEEK_SET, SEEK_CUR or SEEK_END.
    virtual bool seek(qint64 offset, int from) = 0;
    virtual qint64 position() const = 0;
    // 0 when unknown.
    virtual qint64 size() const = 0;
    // The stream grows while it is read (a live stream).
    virtual bool isVariableSize() const { return false; }
    virtual QStringList protocols() const { return {}; }
};

} // namespace keldo::ext::qtav
