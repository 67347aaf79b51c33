/*
 * Loads the GUI's text and icon fonts from the Qt resources and returns their database ids.
 */
#include "keldo/gui/util/application_fonts.h"

#include <QFontDatabase>
#include <QString>

namespace keldo::gui::util
{

QVector<int> add_source_sans_pro_fonts()
{
    QVector<int> ids;
    // "Bold" becomes "SourceSansPro-Bold.ttf"; a style that fails still takes its place, so the
    // result has twelve entries.
    for (const char* style : {"Bold", "BoldItalic", "ExtraLight", "ExtraLightItalic", "Italic", "Light",
                              "LightItalic", "Regular", "SemiBold", "SemiBoldItalic", "Black", "BlackItalic"})
        ids << QFontDatabase::addApplicationFont(
            QStringLiteral(":/font/SourceSansPro/SourceSansPro-%1.ttf").arg(QLatin1String(style)));
    return ids;
}

int add_icon_font()
{
    return QFontDatabase::addApplicationFont(QStringLiteral(":/fonts/materialdesignicons-webfont.ttf"));
}

} // namespace keldo::gui::util
