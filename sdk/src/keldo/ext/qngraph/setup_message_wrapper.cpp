/*
 * Reads and edits a protobuf Setup through Qt types, finding fields by name with reflection. A
 * root wrapper owns the set-up; a child holds a bare pointer to a message inside it and is listed
 * with the root, however deeply it is nested. Before that pointer is followed, message() checks
 * that the root still exists and has not replaced its set-up since, so field access starts with
 * find(). Input is read into a separate Setup, gathered from its scenes, then merged or put in
 * place of the current one; JSON and KBS output is written from a gathered copy.
 */
#include "keldo/ext/qngraph/setup_message_wrapper.h"

#include "keldo/log/logger.h"
#include "keldo/prj/qt/model/setup.h"
#include "keldo/prj/setup_converter.h"
#include "keldo/prj/setup_file.h"
#include "keldo/prj/setup_message_builder.h"
#include "keldo/prj/setup_reader.h"
#include "keldo/prj/util/pto/pto_import.h"

#include <QUrl>

#include <google/protobuf/descriptor.h>
#include <google/protobuf/message.h>
#include <google/protobuf/reflection.h>

#include <algorithm>
#include <exception>
#include <set>
#include <string>
#include <unordered_set>
#include <utility>

namespace keldo::ext::qngraph
{

namespace gp = google::protobuf;
using Setup = keldo::pb::projection::Setup;

// A root starts with an empty set-up, so fields can be set at once. Being its own root makes the
// checks in message() work for it too.
Setup_message_wrapper::Setup_message_wrapper(QObject* parent) : QObject(parent), root_(this)
{
    own(std::make_shared<Setup>());
}

// Remembers the root's generation at this moment; once the root replaces its set-up, the two
// numbers differ and the child stops answering. The root must not be null, and message must lie in
// the set-up that root holds.
Setup_message_wrapper::Setup_message_wrapper(gp::Message* message, Setup_message_wrapper* root, QObject* parent)
    : QObject(parent), message_(message), root_(root), generation_(root->generation_)
{
    root_->children_.push_back(this);
}

Setup_message_wrapper::~Setup_message_wrapper()
{
    // QObject deletes the remaining child objects only after this body has run, when children_ is
    // already gone. Clearing their root_ here keeps their destructors from touching that list.
    if (root_ == this)
    {
        // Children that outlive their root (moved to another parent) answer
        // like wrappers without a message.
        for (auto* child : children_)
        {
            child->root_ = nullptr;
        }
        return;
    }
    // A child has to leave its root's list, or forget() would later write through a dangling
    // pointer.
    become_root();
}

// Leaves message_ as it was, so a caller that goes on using the wrapper must call own() next, as
// create(), merge() and take() do. The former root keeps its set-up, and wrappers made from this
// one while it was a child still belong to that root.
void Setup_message_wrapper::become_root()
{
    if (root_ != nullptr && root_ != this)
    {
        auto& siblings = root_->children_;
        siblings.erase(std::remove(siblings.begin(), siblings.end(), this), siblings.end());
    }
    root_ = this;
}

namespace
{

// Puts m and the messages below it into out, by address. ListFields gives only fields that are
// present, which is enough here because get() and add() create a message before they wrap it.
void collect(const gp::Message& m, std::unordered_set<const gp::Message*>& out)
{
    out.insert(&m);
    const gp::Reflection& r = *m.GetReflection();
    std::vector<const gp::FieldDescriptor*> fields;
    r.ListFields(m, &fields);
    for (const auto* field : fields)
    {
        if (field->cpp_type() != gp::FieldDescriptor::CPPTYPE_MESSAGE)
            continue;
        if (!field->is_repeated())
        {
            collect(r.GetMessage(m, field), out);
            continue;
        }
        const int size = r.FieldSize(m, field);
        for (int i = 0; i < size; ++i)
            collect(r.GetRepeatedMessage(m, field, i), out);
    }
}

} // namespace

// Must run while the removed message is still whole, since collect() walks through it. Wrappers at
// any depth are detached: removing an element also silences a wrapper over a message nested inside
// it.
void Setup_message_wrapper::forget(const gp::Message& removed)
{
    auto& children = root_->children_;
    if (children.empty())
    {
        return;
    }
    std::unordered_set<const gp::Message*> gone;
    collect(removed, gone);
    for (auto* child : children)
    {
        if (gone.count(child->message_) != 0)
        {
            child->message_ = nullptr;
        }
    }
}

// Null is accepted and leaves the wrapper without a message, as clear() wants. The old set-up may
// be freed here while children still hold addresses into it: a child made at generation 1 gets
// null from message() once the root counts 2, and its old pointer is not followed.
void Setup_message_wrapper::own(std::shared_ptr<Setup> setup)
{
    // Every replacement starts a new generation: children of the old set-up
    // stop answering.
    ++generation_;
    owner_ = std::move(setup);
    message_ = owner_.get();
}

gp::Message* Setup_message_wrapper::message() const
{
    // root_ is tested before it is followed. The pointer returned below may itself be null, after
    // forget() or clear().
    if (root_ == nullptr || root_->generation_ != generation_ || root_->message_ == nullptr)
    {
        return nullptr;
    }
    return message_;
}

void Setup_message_wrapper::create()
{
    // A child that creates becomes a root of its own set-up.
    become_root();
    own(std::make_shared<Setup>());
}

bool Setup_message_wrapper::has_message() const
{
    return message() != nullptr;
}

// A root gives up its set-up, which silences its children too. A child only lets go of its
// pointer; the message stays in the set-up.
void Setup_message_wrapper::clear()
{
    if (root_ == this)
    {
        own(nullptr);
    }
    else
    {
        message_ = nullptr;
    }
}

// Null means either no such field or no message to look in, so callers may dereference message()
// once they have a field. Extensions are found by their full name, and only when asked for: set()
// and the add() that takes a value pass false, so extension values can be read but not assigned.
const gp::FieldDescriptor* Setup_message_wrapper::find(const QString& field_name, bool with_extensions) const
{
    const gp::Message* m = message();
    if (m == nullptr)
    {
        return nullptr;
    }
    const std::string name = field_name.toStdString();
    if (const auto* field = m->GetDescriptor()->FindFieldByName(name))
    {
        return field;
    }
    if (with_extensions)
    {
        return m->GetReflection()->FindKnownExtensionByName(name);
    }
    return nullptr;
}

// Makes a new wrapper at each call, even for a message that is already wrapped. It is a QObject
// child of this wrapper and is deleted with it, unless deleted or moved to another parent before.
QVariant Setup_message_wrapper::child(gp::Message* sub)
{
    auto* wrapper = new Setup_message_wrapper(sub, root_, this);
    return QVariant::fromValue(wrapper);
}

// A singular field counts 1 when present and 0 otherwise. An unknown field or a missing message
// gives 0 as well, so 0 does not tell these cases apart.
uint Setup_message_wrapper::count(const QString& field_name) const
{
    const auto* field = find(field_name, true);
    if (field == nullptr)
    {
        return 0;
    }
    const gp::Message& m = *message();
    if (field->is_repeated())
    {
        return static_cast<uint>(m.GetReflection()->FieldSize(m, field));
    }
    return m.GetReflection()->HasField(m, field) ? 1U : 0U;
}

QVariant Setup_message_wrapper::exists(const QString& field_name, uint index) const
{
    const auto* field = find(field_name, true);
    if (field == nullptr)
    {
        return QVariant(false);
    }
    const gp::Message& m = *message();
    if (field->is_repeated())
    {
        return QVariant(static_cast<uint>(m.GetReflection()->FieldSize(m, field)) >= index);
    }
    return QVariant(m.GetReflection()->HasField(m, field));
}

bool Setup_message_wrapper::is_repeated(const QString& field_name) const
{
    const auto* field = find(field_name, true);
    return field != nullptr && field->is_repeated();
}

// An invalid QVariant stands for an unknown field, a missing message or an index past the end. For
// a singular field the index is ignored, and an unset scalar gives its default value.
QVariant Setup_message_wrapper::get(const QString& field_name, uint index)
{
    const auto* field = find(field_name, true);
    if (field == nullptr)
    {
        return {};
    }
    gp::Message& m = *message();
    const gp::Reflection& r = *m.GetReflection();
    using F = gp::FieldDescriptor;
    if (field->is_repeated())
    {
        const int i = static_cast<int>(index);
        // Reflection does not report a bad index as an error, so it is checked here: with two
        // elements, index 2 ends in the empty result.
        if (index >= static_cast<uint>(r.FieldSize(m, field)))
        {
            return {};
        }
        switch (field->cpp_type())
        {
        case F::CPPTYPE_INT32: return QVariant(static_cast<int>(r.GetRepeatedInt32(m, field, i)));
        case F::CPPTYPE_INT64: return QVariant(static_cast<qlonglong>(r.GetRepeatedInt64(m, field, i)));
        case F::CPPTYPE_UINT32: return QVariant(static_cast<uint>(r.GetRepeatedUInt32(m, field, i)));
        case F::CPPTYPE_UINT64: return QVariant(static_cast<qulonglong>(r.GetRepeatedUInt64(m, field, i)));
        case F::CPPTYPE_DOUBLE: return QVariant(r.GetRepeatedDouble(m, field, i));
        case F::CPPTYPE_FLOAT: return QVariant(r.GetRepeatedFloat(m, field, i));
        case F::CPPTYPE_BOOL: return QVariant(r.GetRepeatedBool(m, field, i));
        case F::CPPTYPE_ENUM: return QVariant(r.GetRepeatedEnumValue(m, field, i));
        case F::CPPTYPE_STRING:
        {
            // Strings and bytes share one C++ type in protobuf, so the declared type decides
            // between QString and QByteArray. The size is passed along so that zero bytes inside
            // the data survive.
            const std::string s = r.GetRepeatedString(m, field, i);
            if (field->type() == F::TYPE_BYTES)
                return QVariant(QByteArray(s.data(), static_cast<int>(s.size())));
            return QVariant(QString::fromStdString(s));
        }
        case F::CPPTYPE_MESSAGE: return child(r.MutableRepeatedMessage(&m, field, i));
        }
        return {};
    }
    switch (field->cpp_type())
    {
    case F::CPPTYPE_INT32: return QVariant(static_cast<int>(r.GetInt32(m, field)));
    case F::CPPTYPE_INT64: return QVariant(static_cast<qlonglong>(r.GetInt64(m, field)));
    case F::CPPTYPE_UINT32: return QVariant(static_cast<uint>(r.GetUInt32(m, field)));
    case F::CPPTYPE_UINT64: return QVariant(static_cast<qulonglong>(r.GetUInt64(m, field)));
    case F::CPPTYPE_DOUBLE: return QVariant(r.GetDouble(m, field));
    case F::CPPTYPE_FLOAT: return QVariant(r.GetFloat(m, field));
    case F::CPPTYPE_BOOL: return QVariant(r.GetBool(m, field));
    case F::CPPTYPE_ENUM: return QVariant(r.GetEnumValue(m, field));
    case F::CPPTYPE_STRING:
    {
        const std::string s = r.GetString(m, field);
        if (field->type() == F::TYPE_BYTES)
            return QVariant(QByteArray(s.data(), static_cast<int>(s.size())));
        return QVariant(QString::fromStdString(s));
    }
    // Reading an unset message field creates it: count() was 0 before and is 1 afterwards. That
    // lets a caller fill a nested message through the returned wrapper, but it also means that a
    // mere look changes the set-up.
    case F::CPPTYPE_MESSAGE: return child(r.MutableMessage(&m, field));
    }
    return {};
}

namespace
{

template <typename T> bool take(const QVariant& value, T& out)
{
    // convert() changes the variant in place, hence the copy. The text "12" gives the int 12;
    // "abc" fails and leaves out untouched.
    QVariant copy = value;
    if (!copy.convert(qMetaTypeId<T>()))
    {
        return false;
    }
    out = copy.value<T>();
    return true;
}

// Stores value into field (element index of a repeated one, or appended when
// append); false when the value does not fit the field.
bool store(gp::Message& m, const gp::FieldDescriptor* field, const QVariant& value, int index, bool append)
{
    const gp::Reflection& r = *m.GetReflection();
    using F = gp::FieldDescriptor;
    const bool repeated = field->is_repeated();
// Every path through the macro returns, so the cases that use it need no break. The value is
// converted before anything is written, so a misfit leaves the field as it was. The index is not
// checked here; the caller must keep it in range.
#define KELDO_STORE(T, Name, Cast)                                                                           \
    {                                                                                                        \
        T v{};                                                                                               \
        if (!take(value, v))                                                                                 \
            return false;                                                                                    \
        if (!repeated)                                                                                       \
            r.Set##Name(&m, field, Cast(v));                                                                 \
        else if (append)                                                                                     \
            r.Add##Name(&m, field, Cast(v));                                                                 \
        else                                                                                                 \
            r.SetRepeated##Name(&m, field, index, Cast(v));                                                  \
        return true;                                                                                         \
    }
    switch (field->cpp_type())
    {
    case F::CPPTYPE_INT32: KELDO_STORE(int, Int32, static_cast<std::int32_t>)
    case F::CPPTYPE_INT64: KELDO_STORE(qlonglong, Int64, static_cast<std::int64_t>)
    case F::CPPTYPE_UINT32: KELDO_STORE(uint, UInt32, static_cast<std::uint32_t>)
    case F::CPPTYPE_UINT64: KELDO_STORE(qulonglong, UInt64, static_cast<std::uint64_t>)
    case F::CPPTYPE_DOUBLE: KELDO_STORE(double, Double, static_cast<double>)
    case F::CPPTYPE_FLOAT: KELDO_STORE(float, Float, static_cast<float>)
    case F::CPPTYPE_BOOL: KELDO_STORE(bool, Bool, static_cast<bool>)
    case F::CPPTYPE_ENUM:
    {
        int v = 0;
        // A number the enum does not declare is refused before any write: with the values 0, 1 and
        // 2, storing 7 returns false.
        if (!take(value, v) || field->enum_type()->FindValueByNumber(v) == nullptr)
            return false;
        if (!repeated)
            r.SetEnumValue(&m, field, v);
        else if (append)
            r.AddEnumValue(&m, field, v);
        else
            r.SetRepeatedEnumValue(&m, field, index, v);
        return true;
    }
    case F::CPPTYPE_STRING:
    {
        std::string s;
        if (field->type() == F::TYPE_BYTES)
        {
            if (value.userType() != QMetaType::QByteArray && !value.canConvert<QByteArray>())
                return false;
            const QByteArray bytes = value.toByteArray();
            s.assign(bytes.constData(), static_cast<std::size_t>(bytes.size()));
        }
        else
        {
            if (value.userType() != QMetaType::QString && !value.canConvert<QString>())
                return false;
            s = value.toString().toStdString();
        }
        if (!repeated)
            r.SetString(&m, field, s);
        else if (append)
            r.AddString(&m, field, s);
        else
            r.SetRepeatedString(&m, field, index, s);
        return true;
    }
    // Whole messages are not assigned from a QVariant; they are filled through the wrapper that
    // get() or add() returns.
    case F::CPPTYPE_MESSAGE: return false;
    }
#undef KELDO_STORE
    return false;
}

} // namespace

// An unknown field, an extension, a message field, an index past the end or a value that does not
// fit is ignored without notice. A repeated field is not lengthened here: with two elements, index
// 2 changes nothing, and add() is needed.
void Setup_message_wrapper::set(const QString& field_name, const QVariant& value, uint index)
{
    const auto* field = find(field_name, false);
    if (field == nullptr || field->cpp_type() == gp::FieldDescriptor::CPPTYPE_MESSAGE)
    {
        return;
    }
    gp::Message& m = *message();
    if (field->is_repeated() && index >= static_cast<uint>(m.GetReflection()->FieldSize(m, field)))
    {
        return;
    }
    store(m, field, value, static_cast<int>(index), false);
}

QVariant Setup_message_wrapper::add(const QString& field_name)
{
    const auto* field = find(field_name, true);
    if (field == nullptr || !field->is_repeated() || field->cpp_type() != gp::FieldDescriptor::CPPTYPE_MESSAGE)
    {
        return {};
    }
    gp::Message& m = *message();
    // Growing a repeated field may move its array of pointers but not the messages they point to,
    // so wrappers over earlier elements stay valid.
    return child(m.GetReflection()->AddMessage(&m, field));
}

void Setup_message_wrapper::add(const QString& field_name, const QVariant& value)
{
    const auto* field = find(field_name, false);
    if (field == nullptr || !field->is_repeated() || field->cpp_type() == gp::FieldDescriptor::CPPTYPE_MESSAGE)
    {
        return;
    }
    // The index 0 is unused when appending. A value that does not fit appends nothing.
    store(*message(), field, value, 0, true);
}

void Setup_message_wrapper::remove(const QString& field_name, uint index)
{
    const auto* field = find(field_name, true);
    if (field == nullptr)
    {
        return;
    }
    gp::Message& m = *message();
    const gp::Reflection& r = *m.GetReflection();
    const bool is_message = field->cpp_type() == gp::FieldDescriptor::CPPTYPE_MESSAGE;
    if (!field->is_repeated())
    {
        if (is_message && r.HasField(m, field))
        {
            // Has to come before the field is cleared, because afterwards the nested messages can
            // no longer be found by walking.
            forget(r.GetMessage(m, field));
        }
        r.ClearField(&m, field);
        return;
    }
    const int size = r.FieldSize(m, field);
    if (index >= static_cast<uint>(size))
    {
        return;
    }
    // Wrappers over the removed element stop answering; the one moved into
    // its place keeps its wrappers.
    if (is_message)
    {
        // Runs before the swap, while index still names the element to go. Protobuf may keep a
        // removed message for reuse, so a wrapper left on it could later show a different element.
        forget(r.GetRepeatedMessage(m, field, static_cast<int>(index)));
    }
    if (size == 1)
    {
        r.ClearField(&m, field);
        return;
    }
    // The last element takes the removed one's place.
    r.SwapElements(&m, field, static_cast<int>(index), size - 1);
    // The order of elements is not kept: removing index 0 from A, B, C swaps them to C, B, A and
    // then drops A, leaving C, B. Indexes held by a caller may name other elements afterwards.
    r.RemoveLast(&m, field);
}

namespace
{

// Appends the elements of from whose uid is not among to's, each once.
template <typename Elements> void keep_unreached(const Elements& from, Elements* to)
{
    // Elements already in the target win over those of the same uid in the source. With a in the
    // target and a, b, b and one without uid in the source, only the first b is added.
    std::set<std::string> present;
    for (const auto& element : *to)
        present.insert(element.uid());
    for (const auto& element : from)
    {
        if (!element.uid().empty() && present.insert(element.uid()).second)
            *to->Add() = element;
    }
}

// The set-up gathered from its scenes: every view kept, uids kept, a new
// set-up uid and version 1.0.0. The set-up's own metadata and the elements
// that no scene reaches yet (what the editor added) are kept, so that
// opening and saving loses none of the user's work.
Setup gathered(const Setup& setup)
{
    keldo::prj::Setup_converter converter;
    const auto model = converter.to_model(setup);
    keldo::prj::Setup_reader reader;
    reader.add_setup(model);
    auto built = reader.build_setup();
    keldo::prj::Setup_message_builder builder;
    Setup out = builder.build(*built);
    // Without metadata in the input, whatever the builder wrote stays.
    if (setup.has_metadata())
        *out.mutable_metadata() = setup.metadata();
    // These steps need the finished output, since its uids decide which elements the scenes have
    // already brought in.
    keep_unreached(setup.cameras(), out.mutable_cameras());
    keep_unreached(setup.intrinsics(), out.mutable_intrinsics());
    keep_unreached(setup.extrinsics(), out.mutable_extrinsics());
    keep_unreached(setup.imageries(), out.mutable_imageries());
    keep_unreached(setup.photometrics(), out.mutable_photometrics());
    return out;
}

} // namespace

// A root that holds a set-up is merged in place; its generation stays, so its children go on
// answering. In the other cases the wrapper becomes a root and adopts the given pointer without
// copying, so the set-up is then shared with whoever else holds it.
void Setup_message_wrapper::merge(std::shared_ptr<Setup> setup)
{
    if (!setup)
    {
        return;
    }
    if (root_ == this && owner_)
    {
        // MergeFrom overwrites singular values that are set in the source and appends repeated
        // ones without comparing uids: two cameras merged with three give five, even when some
        // uids are equal.
        owner_->MergeFrom(*setup);
        message_ = owner_.get();
        return;
    }
    become_root();
    own(std::move(setup));
}

// The gathered result is complete before this wrapper is touched. Merging into a child or a
// cleared root amounts to replacing, by way of merge().
void Setup_message_wrapper::take(const Setup& read, bool merge_into)
{
    auto result = std::make_shared<Setup>(gathered(read));
    if (merge_into)
    {
        // The user's name stays when the merged text brings none of its own.
        const bool keep_metadata = root_ == this && owner_ && owner_->has_metadata() && !read.has_metadata();
        // A copy is needed because merge() changes owner_ in place. The test above asks the text
        // that was read, not the gathered result, into which the builder may have put metadata of
        // its own.
        const auto metadata = keep_metadata ? owner_->metadata() : keldo::pb::projection::metadata::Setup{};
        merge(std::move(result));
        if (keep_metadata)
            *owner_->mutable_metadata() = metadata;
        return;
    }
    become_root();
    own(std::move(result));
}

// Hands over the set-up as it stands, not gathered. A child, a cleared root or a null target does
// nothing.
void Setup_message_wrapper::initializeQSetup(keldo::prj::qt::model::QSetup* qsetup)
{
    if (qsetup == nullptr || root_ != this || !owner_)
    {
        return;
    }
    qsetup->initialize(*owner_);
}

// The text "null" stands both for having no set-up of its own, as with a child, and for a failed
// conversion; only the failure is logged. Writing does not change the set-up held here.
QString Setup_message_wrapper::to_json()
{
    if (root_ != this || !owner_)
    {
        return QStringLiteral("null");
    }
    try
    {
        return QString::fromStdString(keldo::prj::setup_to_json(gathered(*owner_)));
    }
    catch (const std::exception& e)
    {
        KELDO_LOG(Error, std::string("Error writing setup: ") + e.what());
        return QStringLiteral("null");
    }
}

QByteArray Setup_message_wrapper::to_kbs()
{
    if (root_ != this || !owner_)
    {
        return {};
    }
    const std::string bytes = keldo::prj::setup_to_kbs(gathered(*owner_));
    return QByteArray(bytes.data(), static_cast<int>(bytes.size()));
}

// Parses into a local Setup, so text that cannot be parsed leaves the current set-up and its
// wrappers as they were.
void Setup_message_wrapper::fromJson(const QString& json, bool merge_into)
{
    Setup read;
    try
    {
        keldo::prj::setup_from_json(json.toStdString(), read);
    }
    catch (const std::exception&)
    {
        KELDO_LOG(Error, "Error creating setup: Could not parse JSON file.");
        return;
    }
    take(read, merge_into);
}

void Setup_message_wrapper::fromKbs(const QByteArray& kbs, bool merge_into)
{
    Setup read;
    // Bytes that cannot be read leave the current set-up in place, and nothing is logged here.
    if (!keldo::prj::setup_from_kbs(std::string(kbs.constData(), static_cast<std::size_t>(kbs.size())), read))
    {
        return;
    }
    take(read, merge_into);
}

void Setup_message_wrapper::fromPto(const QString& pto, bool merge_into, const QString& path)
{
    std::optional<boost::filesystem::path> script_path;
    if (!path.isEmpty())
    {
        script_path = boost::filesystem::path(QUrl(path).toLocalFile().toStdWString());
    }
    std::unique_ptr<keldo::prj::model::Setup> model;
    try
    {
        // What the importer reports goes to the log as errors but does not by itself end the
        // import here; an exception or a null model does, and then the current set-up stays.
        model = keldo::prj::util::pto::import_pto(
            pto.toStdString(), [](const std::string& report) { KELDO_LOG(Error, report); }, script_path);
    }
    catch (const std::exception& e)
    {
        KELDO_LOG(Error, e.what());
        return;
    }
    if (!model)
    {
        return;
    }
    keldo::prj::Setup_message_builder builder;
    // The imported model is turned into a message first, so that it takes the same way through
    // gathering and merging as the other formats.
    take(builder.build(*model), merge_into);
}

} // namespace keldo::ext::qngraph
