// A file-size property value for QML editors, read and written as the text
// people write ("1.5KB").
#pragma once

#include <QObject>
#include <QString>

#include <cstdint>

namespace keldo::gui::gbu::qml
{

class QFileSize : public QObject
{
    Q_OBJECT

  public:
    explicit QFileSize(QObject* parent = nullptr);

    // A text that is no size leaves the value as it was; the signal comes either way.
    Q_INVOKABLE void fromStorageString(const QString& text);
    Q_INVOKABLE QString toStorageString() const;

    std::uint64_t bytes() const { return bytes_; }

  signals:
    void fileSizeChanged();

  private:
    std::uint64_t bytes_ = 0;
};

} // namespace keldo::gui::gbu::qml
