/*
 * Wraps a Boost UUID for QML and converts it to and from text and raw bytes. Parsing fills a local
 * copy and assigns value only once the whole text has passed.
 */
#include "keldo/ext/qt/uuid/quuid.h"

#include <boost/uuid/uuid_io.hpp>

namespace keldo::ext::qt::uuid
{

namespace
{
int hex_digit(QChar c)
{
    const ushort u = c.unicode();
    if (u >= '0' && u <= '9')
        return u - '0';
    if (u >= 'a' && u <= 'f')
        return u - 'a' + 10;
    if (u >= 'A' && u <= 'F')
        return u - 'A' + 10;
    return -1;
}
} // namespace

QUuid::QUuid(QObject* parent) : QObject(parent) {}

void QUuid::fromString(const QString& uuid_string)
{
    // 32 hex digits and four hyphens make 36 characters.
    if (uuid_string.size() != 36)
        return;
    boost::uuids::uuid parsed{};
    int byte = 0;
    for (int i = 0; i < 36;)
    {
        if (i == 8 || i == 13 || i == 18 || i == 23)
        {
            if (uuid_string[i] != QLatin1Char('-'))
                return;
            ++i;
            continue;
        }
        // The groups between hyphens have even lengths (8, 4, 4, 4, 12), so i + 1 stays inside the
        // group and the string.
        const int high = hex_digit(uuid_string[i]);
        const int low = hex_digit(uuid_string[i + 1]);
        if (high < 0 || low < 0)
            return;
        // "3f" gives 3 * 16 + 15 = 63.
        parsed.data[byte++] = static_cast<boost::uuids::uuid::value_type>(high * 16 + low);
        i += 2;
    }
    value = parsed;
}

QString QUuid::getString() const { return QString::fromStdString(boost::uuids::to_string(value)); }

QByteArray QUuid::getQByteArray() const
{
    // Copies the 16 raw bytes, not the text form.
    return QByteArray(reinterpret_cast<const char*>(value.data), static_cast<int>(value.size()));
}

void QUuid::generate() { value = generator(); }

QByteArray QUuid::generateQByteArray()
{
    generate();
    return getQByteArray();
}

} // namespace keldo::ext::qt::uuid
