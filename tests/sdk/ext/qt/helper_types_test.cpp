// The QML helper types: UUID generation, text form and parsing (checked
// against python3's uuid module), and file bytes loaded once per path.
#include "keldo/ext/qt/image/qbyte_image.h"
#include "keldo/ext/qt/uuid/quuid.h"

#include "support/qt/qt_test.h"

#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QUrl>

#include <gtest/gtest.h>

#include <set>

namespace keldo::test::helper_types
{

using ext::qt::image::QByteImage;
using ext::qt::uuid::QUuid;

// Holds no state, so the tests share nothing and each builds the helper objects it needs.
class HelperTypesTest : public qt::Qt_test
{
};

TEST_F(HelperTypesTest, GeneratedUuidsAreVersionFourAndPythonReadsThemAlike)
{
    QUuid uuid;
    // A new QUuid is the nil UUID until something is generated or parsed.
    EXPECT_EQ(uuid.getString(), "00000000-0000-0000-0000-000000000000");
    std::set<QByteArray> seen;
    for (int i = 0; i < 20; ++i)
    {
        // Generating both returns the bytes and stores them in the object, which the comparison
        // with getQByteArray relies on.
        const QByteArray bytes = uuid.generateQByteArray();
        ASSERT_EQ(bytes.size(), 16);
        // The high half of byte 6 is the version, as in 0x4A >> 4 = 4. The top two bits of byte 8
        // are the variant, as in 0x9C & 0xC0 = 0x80.
        EXPECT_EQ(static_cast<unsigned char>(bytes[6]) >> 4, 4);
        EXPECT_EQ(static_cast<unsigned char>(bytes[8]) & 0xC0, 0x80);
        EXPECT_EQ(uuid.getQByteArray(), bytes);
        seen.insert(bytes);
    }
    EXPECT_EQ(seen.size(), 20u);

    // python3 reads the bytes and prints version, variant and text.
    QProcess python;
    // The bytes travel as hex because a program argument cannot carry a zero byte.
    python.start(KELDO_TEST_PYTHON,
                 {"-c", "import sys, uuid; u = uuid.UUID(bytes=bytes.fromhex(sys.argv[1])); "
                        "print(u.version, u.variant == uuid.RFC_4122, u)",
                  QString::fromLatin1(uuid.getQByteArray().toHex())});
    ASSERT_TRUE(python.waitForFinished(60000));
    EXPECT_EQ(QString::fromLatin1(python.readAllStandardOutput()).trimmed(), "4 True " + uuid.getString());
}

TEST_F(HelperTypesTest, FromStringTakesOnlyTheTextForm)
{
    QUuid uuid;
    // Upper and lower case digits are both read, and the text form comes back in lower case.
    uuid.fromString(QStringLiteral("0123ABCD-89ef-4A5b-9C0d-FEDCBA987654"));
    EXPECT_EQ(uuid.getString(), "0123abcd-89ef-4a5b-9c0d-fedcba987654");
    EXPECT_EQ(uuid.getQByteArray().toHex(), "0123abcd89ef4a5b9c0dfedcba987654");
    // Most entries break one thing: one digit too few or too many, a plus for a dash, a g among
    // the digits. The braced one has the right length of 36, so a length check alone would let it
    // through.
    for (const char* bad : {"", "not a uuid", "0123abcd-89ef-4a5b-9c0d-fedcba98765",
                            "0123abcd-89ef-4a5b-9c0d-fedcba9876543", "0123abcd+89ef-4a5b-9c0d-fedcba987654",
                            "0123abcd-89ef-4a5b-9c0d-fedcba98765g", "{123abcd-89ef-4a5b-9c0d-fedcba98765}"})
    {
        uuid.fromString(QString::fromLatin1(bad));
        // A refused text leaves the last good value in place and does not reset it to nil.
        EXPECT_EQ(uuid.getString(), "0123abcd-89ef-4a5b-9c0d-fedcba987654") << bad;
    }
}

TEST_F(HelperTypesTest, ByteImageLoadsOncePerPathAndKeepsBytesOnFailure)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString file = dir.filePath(QStringLiteral("picture.bin"));
    {
        QFile out(file);
        ASSERT_TRUE(out.open(QIODevice::WriteOnly));
        out.write("\x89PNG\r\n", 6);
    }
    QByteImage image;
    int loads = 0;
    // Counts path changes, including those whose file cannot be read.
    QObject::connect(&image, &QByteImage::pathChanged, [&loads] { ++loads; });
    int data_signals = 0;
    QObject::connect(&image, &QByteImage::lengthChanged, [&data_signals] { ++data_signals; });

    const QString url = QUrl::fromLocalFile(file).toString();
    ASSERT_TRUE(url.startsWith("file:///"));
    image.setPath(url);
    image.setPath(url);
    EXPECT_EQ(loads, 1);
    EXPECT_EQ(image.length(), 6);
    // Six bytes are two full groups of three, so the base64 text has eight characters and no
    // padding.
    EXPECT_EQ(image.data64(), "iVBORw0K");
    EXPECT_EQ(image.path(), url);

    // Rewritten on disk: the same path does not read it again.
    {
        QFile out(file);
        ASSERT_TRUE(out.open(QIODevice::WriteOnly));
        out.write("x", 1);
    }
    image.setPath(url);
    EXPECT_EQ(image.length(), 6);

    image.setPath(dir.filePath(QStringLiteral("missing.bin")));
    EXPECT_EQ(image.length(), 6);
    image.setPath(QString());
    EXPECT_EQ(image.length(), 6);
    // The same file as before, but as a plain path and not a URL. The text differs from the
    // current path, so the file is read again and the rewritten byte shows.
    image.setPath(file);
    EXPECT_EQ(image.image(), QByteArray("x"));
    // One each for the URL, the missing file, the empty path and the plain path; repeating the URL
    // added none.
    EXPECT_EQ(loads, 4);
    EXPECT_EQ(data_signals, 4);

    image.setImage("x");
    // Setting bytes equal to the current ones still signals, while the clear below empties bytes
    // and path without a length signal.
    EXPECT_EQ(data_signals, 5);
    image.clear();
    EXPECT_EQ(data_signals, 5);
    EXPECT_TRUE(image.image().isEmpty());
    EXPECT_TRUE(image.path().isEmpty());
}

} // namespace keldo::test::helper_types
