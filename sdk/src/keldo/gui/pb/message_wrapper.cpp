/*
 * Reads and writes protobuf messages by field name through reflection, translating between
 * protobuf's field types and QVariant. A named access resolves the name with find_field, checks
 * repetition and index where they matter, and then goes through scalar, write_scalar or a new
 * wrapper around a sub-message. The writable wrapper changes its message, descriptor and
 * reflection pointers together, so a field that was found also proves there is a message to
 * dereference. The read-only wrapper sets the same three pointers once, in its constructor.
 */
#include "keldo/gui/pb/message_wrapper.h"

#include "keldo/exception.h"
#include "keldo/ext/jsn/protobuf_json.h"
#include "keldo/gui/util/qt_boundary.h"

#include <google/protobuf/descriptor.h>

#include <mutex>

namespace keldo::gui::pb
{
namespace
{

namespace gp = google::protobuf;
using Field = gp::FieldDescriptor;

// The field of that name, or (where extensions count) the known extension of
// that full name.
const Field* find_field(const gp::Descriptor* descriptor, const gp::Reflection* reflection,
                        const QString& name, bool extensions)
{
    // A wrapper without a message has both pointers null. Stopping here is what lets callers
    // dereference message_ as soon as they get a field back.
    if (descriptor == nullptr || reflection == nullptr)
        return nullptr;
    const std::string text = name.toUtf8().toStdString();
    // FindFieldByName knows the message's own fields by short name and does not find extensions,
    // so an ordinary field wins over an extension.
    if (const Field* field = descriptor->FindFieldByName(text))
        return field;
    // The callers that write a scalar pass false, so an extension can be read, counted or, if it
    // is a repeated message, appended to, but its name finds nothing in set or in add with a
    // value.
    return extensions ? reflection->FindKnownExtensionByName(text) : nullptr;
}

// For a singular field the count is its presence. A proto3 scalar without explicit presence that
// holds 0 therefore counts 0, and counts 1 once it holds 5.
uint field_count(const gp::Message& message, const gp::Reflection& reflection, const Field& field)
{
    // Protobuf treats FieldSize on a singular field and HasField on a repeated one as usage
    // errors, so the kind has to be settled first.
    if (field.is_repeated())
        return static_cast<uint>(reflection.FieldSize(message, &field));
    return reflection.HasField(message, &field) ? 1u : 0u;
}

QString utf8(const std::string& text)
{
    // The explicit length keeps embedded zero bytes, where a plain char pointer would end the text
    // at the first one.
    return QString::fromUtf8(text.data(), static_cast<int>(text.size()));
}

// A scalar field's value (element index of a repeated field).
QVariant scalar(const gp::Message& m, const gp::Reflection& r, const Field& f, int i)
{
    // The index counts for repeated fields alone. It has to be below FieldSize already, which both
    // get methods check before they call.
    const bool rep = f.is_repeated();
    switch (f.cpp_type())
    {
    case Field::CPPTYPE_INT32:
        return rep ? r.GetRepeatedInt32(m, &f, i) : r.GetInt32(m, &f);
    case Field::CPPTYPE_INT64:
        // The braces give QVariant exactly qlonglong. Where int64_t is long, passing it directly
        // would leave the choice of QVariant constructor ambiguous.
        return qlonglong{rep ? r.GetRepeatedInt64(m, &f, i) : r.GetInt64(m, &f)};
    case Field::CPPTYPE_UINT32:
        return rep ? r.GetRepeatedUInt32(m, &f, i) : r.GetUInt32(m, &f);
    case Field::CPPTYPE_UINT64:
        return qulonglong{rep ? r.GetRepeatedUInt64(m, &f, i) : r.GetUInt64(m, &f)};
    case Field::CPPTYPE_DOUBLE:
        return rep ? r.GetRepeatedDouble(m, &f, i) : r.GetDouble(m, &f);
    case Field::CPPTYPE_FLOAT:
        return rep ? r.GetRepeatedFloat(m, &f, i) : r.GetFloat(m, &f);
    case Field::CPPTYPE_BOOL:
        return rep ? r.GetRepeatedBool(m, &f, i) : r.GetBool(m, &f);
    case Field::CPPTYPE_ENUM:
        // Enumerations travel as their number, not their name, which is also what write_scalar
        // expects back.
        return rep ? r.GetRepeatedEnumValue(m, &f, i) : r.GetEnumValue(m, &f);
    case Field::CPPTYPE_STRING:
        // CPPTYPE_STRING stands for both string and bytes fields, so both come out decoded as
        // UTF-8.
        return utf8(rep ? r.GetRepeatedString(m, &f, i) : r.GetString(m, &f));
    // Message fields are what remains here; both get methods turn them into wrappers before
    // calling scalar.
    default:
        return QVariant();
    }
}

// Writes (or with append adds) a scalar when the QVariant's type converts to
// the field's; true when something was written.
bool write_scalar(gp::Message& m, const gp::Reflection& r, const Field& f, int i, const QVariant& v,
                  bool append)
{
    // canConvert compares types and does not look at the value. A string "12" passes for an int32
    // field, and toInt then supplies the 12 that is written.
    const auto can = [&](QMetaType::Type type) { return v.canConvert(static_cast<int>(type)); };
    switch (f.cpp_type())
    {
    case Field::CPPTYPE_INT32:
        if (!can(QMetaType::Int))
            return false;
        // append is tested before is_repeated because both are true when adding: the other order
        // would overwrite element i instead of growing the list. The remaining scalar cases follow
        // the same pattern.
        append            ? r.AddInt32(&m, &f, v.toInt())
        : f.is_repeated() ? r.SetRepeatedInt32(&m, &f, i, v.toInt())
                          : r.SetInt32(&m, &f, v.toInt());
        return true;
    case Field::CPPTYPE_INT64:
        if (!can(QMetaType::LongLong))
            return false;
        append            ? r.AddInt64(&m, &f, v.toLongLong())
        : f.is_repeated() ? r.SetRepeatedInt64(&m, &f, i, v.toLongLong())
                          : r.SetInt64(&m, &f, v.toLongLong());
        return true;
    case Field::CPPTYPE_UINT32:
        if (!can(QMetaType::UInt))
            return false;
        append            ? r.AddUInt32(&m, &f, v.toUInt())
        : f.is_repeated() ? r.SetRepeatedUInt32(&m, &f, i, v.toUInt())
                          : r.SetUInt32(&m, &f, v.toUInt());
        return true;
    case Field::CPPTYPE_UINT64:
        if (!can(QMetaType::ULongLong))
            return false;
        append            ? r.AddUInt64(&m, &f, v.toULongLong())
        : f.is_repeated() ? r.SetRepeatedUInt64(&m, &f, i, v.toULongLong())
                          : r.SetUInt64(&m, &f, v.toULongLong());
        return true;
    case Field::CPPTYPE_DOUBLE:
        if (!can(QMetaType::Double))
            return false;
        append            ? r.AddDouble(&m, &f, v.toDouble())
        : f.is_repeated() ? r.SetRepeatedDouble(&m, &f, i, v.toDouble())
                          : r.SetDouble(&m, &f, v.toDouble());
        return true;
    case Field::CPPTYPE_FLOAT:
        if (!can(QMetaType::Float))
            return false;
        append            ? r.AddFloat(&m, &f, v.toFloat())
        : f.is_repeated() ? r.SetRepeatedFloat(&m, &f, i, v.toFloat())
                          : r.SetFloat(&m, &f, v.toFloat());
        return true;
    case Field::CPPTYPE_BOOL:
        if (!can(QMetaType::Bool))
            return false;
        append            ? r.AddBool(&m, &f, v.toBool())
        : f.is_repeated() ? r.SetRepeatedBool(&m, &f, i, v.toBool())
                          : r.SetBool(&m, &f, v.toBool());
        return true;
    case Field::CPPTYPE_ENUM:
    {
        if (!can(QMetaType::Int))
            return false;
        // In an enumeration with the values 0 and 1, a 7 converts to int without trouble but is
        // refused below, and the field keeps what it had.
        const int number = v.toInt();
        // Only numbers that name a value of the enumeration.
        if (f.enum_type()->FindValueByNumber(number) == nullptr)
            return false;
        append            ? r.AddEnumValue(&m, &f, number)
        : f.is_repeated() ? r.SetRepeatedEnumValue(&m, &f, i, number)
                          : r.SetEnumValue(&m, &f, number);
        return true;
    }
    case Field::CPPTYPE_STRING:
    {
        if (!can(QMetaType::QString))
            return false;
        // One branch of the conditional below runs, so the text is moved from once even though
        // std::move appears three times.
        std::string text = v.toString().toUtf8().toStdString();
        append            ? r.AddString(&m, &f, std::move(text))
        : f.is_repeated() ? r.SetRepeatedString(&m, &f, i, std::move(text))
                          : r.SetString(&m, &f, std::move(text));
        return true;
    }
    default:
        return false;
    }
}

// Takes a reference, so a caller that may have no message must test for null first, as the
// writable toJson does.
QString json_of(const gp::Message& message)
{
    const std::string text = keldo::ext::jsn::message_to_json_or_empty(message);
    return utf8(text);
}

} // namespace

void register_message_wrapper_types()
{
    // Both wrapper constructors come through here, so this runs for every wrapper made. The flag
    // turns repeats into a cheap check and makes a thread that arrives during the first
    // registration wait until it is done.
    static std::once_flag once;
    std::call_once(once,
                   []
                   {
                       qRegisterMetaType<Message_wrapper_base*>("keldo::gui::pb::Message_wrapper_base*");
                       qRegisterMetaType<Const_message_wrapper_base*>(
                           "keldo::gui::pb::Const_message_wrapper_base*");
                   });
}

Message_wrapper_base::Message_wrapper_base(gp::Message* message, QObject* parent) : QObject(parent)
{
    register_message_wrapper_types();
    set_message(message);
}

// The three pointers must change together, since find_field looks at two of them and its callers
// then dereference the third. The previous message is not deleted here; that is up to its owner.
void Message_wrapper_base::set_message(gp::Message* message)
{
    message_ = message;
    descriptor_ = message != nullptr ? message->GetDescriptor() : nullptr;
    reflection_ = message != nullptr ? message->GetReflection() : nullptr;
}

void Message_wrapper_base::create() {}

bool Message_wrapper_base::hasMessage() const
{
    return message_ != nullptr;
}

// Going through set_message also drops descriptor and reflection. From then on names resolve to
// nothing: count gives 0, get an invalid QVariant, and set and add do nothing.
void Message_wrapper_base::clear()
{
    set_message(nullptr);
}

QString Message_wrapper_base::toJson() const
{
    // The text null is itself valid JSON, so a script can parse the result without treating a
    // missing message separately.
    return util::guarded("Message_wrapper_base::toJson", QString(),
                         [&] { return message_ != nullptr ? json_of(*message_) : QStringLiteral("null"); });
}

// A 0 does not tell an unknown name from an empty list or an unset field.
uint Message_wrapper_base::count(const QString& field_name) const
{
    return util::guarded("Message_wrapper_base::count", 0u,
                         [&]
                         {
                             const Field* field = find_field(descriptor_, reflection_, field_name, true);
                             return field != nullptr ? field_count(*message_, *reflection_, *field) : 0u;
                         });
}

bool Message_wrapper_base::isRepeated(const QString& field_name) const
{
    if (message_ == nullptr)
        return false;
    const Field* field = find_field(descriptor_, reflection_, field_name, true);
    return field != nullptr && field->is_repeated();
}

// Not const, because reaching a sub-message uses reflection's mutable accessors, which can change
// the message.
QVariant Message_wrapper_base::get(const QString& field_name, uint index)
{
    return util::guarded(
        "Message_wrapper_base::get", QVariant(),
        [&]() -> QVariant
        {
            const Field* field = find_field(descriptor_, reflection_, field_name, true);
            if (field == nullptr)
                return QVariant();
            // With three elements, indexes 0 to 2 pass and 3 gives an invalid QVariant. For a
            // singular field the index is ignored.
            if (field->is_repeated() && index >= field_count(*message_, *reflection_, *field))
                return QVariant();
            // An index that passed the check is below FieldSize, which is an int, so the cast
            // keeps its value.
            const int i = static_cast<int>(index);
            if (field->cpp_type() != Field::CPPTYPE_MESSAGE)
                return scalar(*message_, *reflection_, *field, i);
            // MutableMessage creates a singular sub-message that is not set yet. Scripts can thus
            // fill nested messages straight from get, but the call itself makes count go from 0 to
            // 1 for that field.
            gp::Message* sub = field->is_repeated() ? reflection_->MutableRepeatedMessage(message_, field, i)
                                                    : reflection_->MutableMessage(message_, field);
            // Every call makes a new wrapper, so two gets of one field give two objects over the
            // same sub-message. As children they are deleted with this wrapper at the latest.
            return QVariant::fromValue(new Message_wrapper_base(sub, this));
        });
}

QVariant Message_wrapper_base::get(const QString& field_name)
{
    // On a repeated field this is the first element; on an empty list index 0 is already out of
    // range and the result is invalid.
    return get(field_name, 0);
}

void Message_wrapper_base::set(const QString& field_name, const QVariant& value, uint index)
{
    util::guarded("Message_wrapper_base::set",
                  [&]
                  {
                      const Field* field = find_field(descriptor_, reflection_, field_name, false);
                      // A message field cannot be assigned as a value; scripts fetch its wrapper
                      // with get and fill that.
                      if (field == nullptr || field->cpp_type() == Field::CPPTYPE_MESSAGE)
                          return;
                      // Setting does not grow a list: with two elements, index 2 is refused, and
                      // appending is left to add.
                      if (field->is_repeated() && index >= field_count(*message_, *reflection_, *field))
                          return;
                      // The result is dropped, so a value that does not convert leaves the field
                      // unchanged without any sign to the caller.
                      write_scalar(*message_, *reflection_, *field, static_cast<int>(index), value, false);
                  });
}

// On a repeated field this overwrites element 0, and does nothing while the list is empty.
void Message_wrapper_base::set(const QString& field_name, const QVariant& value)
{
    set(field_name, value, 0);
}

QVariant Message_wrapper_base::add(const QString& field_name)
{
    return util::guarded("Message_wrapper_base::add", QVariant(),
                         [&]() -> QVariant
                         {
                             const Field* field = find_field(descriptor_, reflection_, field_name, true);
                             if (field == nullptr || !field->is_repeated() ||
                                 field->cpp_type() != Field::CPPTYPE_MESSAGE)
                                 return QVariant();
                             // The empty element is in the list as soon as AddMessage returns,
                             // even if the caller ignores the wrapper. The message owns it, and
                             // later appends do not move it, because repeated messages are held by
                             // pointer.
                             return QVariant::fromValue(
                                 new Message_wrapper_base(reflection_->AddMessage(message_, field), this));
                         });
}

void Message_wrapper_base::add(const QString& field_name, const QVariant& value)
{
    util::guarded("Message_wrapper_base::add",
                  [&]
                  {
                      const Field* field = find_field(descriptor_, reflection_, field_name, false);
                      if (field == nullptr || !field->is_repeated() ||
                          field->cpp_type() == Field::CPPTYPE_MESSAGE)
                          return;
                      // The 0 merely fills the index parameter, which write_scalar does not use
                      // when appending.
                      write_scalar(*message_, *reflection_, *field, 0, value, true);
                  });
}

Const_message_wrapper_base::Const_message_wrapper_base(const gp::Message* message, QObject* parent)
    : QObject(parent), message_(message)
{
    // Testing once here lets the other methods dereference message_ without a check, as there is
    // no setter that could change it later.
    if (message_ == nullptr)
        throw Invalid_pointer();
    register_message_wrapper_types();
    descriptor_ = message_->GetDescriptor();
    reflection_ = message_->GetReflection();
}

QString Const_message_wrapper_base::toJson() const
{
    return util::guarded("Const_message_wrapper_base::toJson", QString(), [&] { return json_of(*message_); });
}

uint Const_message_wrapper_base::count(const QString& field_name) const
{
    return util::guarded("Const_message_wrapper_base::count", 0u,
                         [&]
                         {
                             const Field* field = find_field(descriptor_, reflection_, field_name, true);
                             return field != nullptr ? field_count(*message_, *reflection_, *field) : 0u;
                         });
}

QVariant Const_message_wrapper_base::get(const QString& field_name, uint index)
{
    return util::guarded("Const_message_wrapper_base::get", QVariant(),
                         [&]() -> QVariant
                         {
                             const Field* field = find_field(descriptor_, reflection_, field_name, true);
                             if (field == nullptr)
                                 return QVariant();
                             if (field->is_repeated() &&
                                 index >= field_count(*message_, *reflection_, *field))
                                 return QVariant();
                             const int i = static_cast<int>(index);
                             if (field->cpp_type() != Field::CPPTYPE_MESSAGE)
                                 return scalar(*message_, *reflection_, *field, i);
                             // Unlike the mutable accessors of the writable wrapper, GetMessage
                             // returns the default instance for an unset sub-message and alters
                             // nothing, so count stays 0.
                             const gp::Message& sub =
                                 field->is_repeated() ? reflection_->GetRepeatedMessage(*message_, field, i)
                                                      : reflection_->GetMessage(*message_, field);
                             // The child holds a bare pointer and no lock of its own. Under a
                             // Safe_message_wrapper this still works out, because the QObject
                             // base, which deletes the children, is destroyed before the base that
                             // holds the read lock.
                             return QVariant::fromValue(new Const_message_wrapper_base(&sub, this));
                         });
}

QVariant Const_message_wrapper_base::get(const QString& field_name)
{
    return get(field_name, 0);
}

bool Const_message_wrapper_base::isRepeated(const QString& field_name) const
{
    // No null test is needed before this, since the constructor refuses a null message.
    const Field* field = find_field(descriptor_, reflection_, field_name, true);
    return field != nullptr && field->is_repeated();
}

} // namespace keldo::gui::pb
