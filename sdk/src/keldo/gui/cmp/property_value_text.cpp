#include "keldo/gui/cmp/property_value_text.h"

#include "keldo/cmp/property_value_text.h"
#include "keldo/exception.h"

namespace keldo::gui::cmp
{
namespace
{

namespace kc = keldo::cmp;

QString utf8(const std::string& text)
{
    return QString::fromUtf8(text.data(), static_cast<int>(text.size()));
}

struct To_text
{
    QString operator()(bool v) const { return v ? QStringLiteral("true") : QStringLiteral("false"); }
    QString operator()(std::int32_t v) const { return QString::number(v); }
    QString operator()(std::uint32_t v) const { return QString::number(v); }
    QString operator()(double v) const { return QString::number(v, 'g', 6); }
    QString operator()(const std::string& v) const { return utf8(v); }
    QString operator()(const kc::File_path& v) const { return utf8(v.path.string()); }
    QString operator()(const kc::Directory_path& v) const { return utf8(v.path.string()); }
    QString operator()(const kc::Sensor_configuration& v) const
    {
        return utf8(kc::property_value_to_string(kc::Property_value(v)));
    }
    QString operator()(const kc::Key_value& v) const
    {
        return utf8(kc::property_value_to_string(kc::Property_value(v)));
    }
    QString operator()(const kc::File_size& v) const { return utf8(kc::format_file_size(v.bytes)); }
    QString operator()(const keldo::auth::Secret& v) const { return utf8(v.text()); }
};

} // namespace

QString value_to_text(const kc::Property_value& value)
{
    return std::visit(To_text{}, value);
}

QStringList values_to_text_list(const std::vector<kc::Property_value>& values)
{
    QStringList texts;
    for (const auto& value : values)
        texts << value_to_text(value);
    return texts;
}

std::vector<kc::Property_value> text_list_to_values(std::int32_t value_type, const QStringList& texts)
{
    namespace t = kc::property_value_type;
    std::vector<kc::Property_value> values;
    for (const QString& text : texts)
    {
        const std::string bytes = text.toUtf8().toStdString();
        switch (value_type)
        {
        case t::Bool:
            values.emplace_back(text.compare(QLatin1String("true"), Qt::CaseInsensitive) == 0);
            break;
        case t::Int:
            values.emplace_back(std::int32_t{text.toInt(nullptr, 10)});
            break;
        case t::Unsigned_int:
        {
            const int v = text.toInt(nullptr, 10);
            if (v < 0)
                throw Bad_cast_to();
            values.emplace_back(static_cast<std::uint32_t>(v));
            break;
        }
        case t::Double:
            values.emplace_back(text.toDouble());
            break;
        case t::String:
            values.emplace_back(bytes);
            break;
        case t::Secret:
            values.emplace_back(keldo::auth::Secret(bytes));
            break;
        case t::File_path:
            values.emplace_back(kc::File_path{std::filesystem::u8path(bytes)});
            break;
        case t::Directory_path:
            values.emplace_back(kc::Directory_path{std::filesystem::u8path(bytes)});
            break;
        case t::Sensor_configuration:
        case t::Key_value:
            values.push_back(kc::property_value_from_string(bytes, value_type));
            break;
        case t::File_size:
            values.emplace_back(kc::File_size{kc::parse_file_size(bytes)});
            break;
        default:
            break;
        }
    }
    return values;
}

bool is_secret_property(const keldo::cmp::Property& property)
{
    return property.is_secret() || property.value_type() == keldo::cmp::property_value_type::Secret;
}

} // namespace keldo::gui::cmp
