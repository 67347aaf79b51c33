// Universally unique identifiers for QML (type "QUuid" of "Keldo" 1.0): new
// elements of a projection set-up get their uid from it.
#pragma once

#include <QByteArray>
#include <QObject>
#include <QString>

#include <boost/random/mersenne_twister.hpp>
#include <boost/uuid/random_generator.hpp>
#include <boost/uuid/uuid.hpp>

namespace keldo::ext::qt::uuid
{

class QUuid : public QObject
{
    Q_OBJECT

  public:
    explicit QUuid(QObject* parent = nullptr);

    // Takes the 36-character text form (either case); any other text keeps
    // the current value.
    Q_INVOKABLE void fromString(const QString& uuid_string);
    Q_INVOKABLE QString getString() const;
    Q_INVOKABLE QByteArray getQByteArray() const;
    Q_INVOKABLE void generate();
    Q_INVOKABLE QByteArray generateQByteArray();

  private:
    boost::uuids::uuid value{};
    // Seeded once, from the operating system's random source.
    boost::uuids::basic_random_generator<boost::random::mt19937> generator;
};

} // namespace keldo::ext::qt::uuid
