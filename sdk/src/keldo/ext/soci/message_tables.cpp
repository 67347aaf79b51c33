#include "keldo/ext/soci/message_tables.h"

#include "keldo/ext/soci/session.h"
#include "keldo/pb/protobuf_extensions.h"
#include "keldo/util/stored_text.h"

#include <google/protobuf/descriptor.h>
#include <google/protobuf/message.h>

#include <algorithm>
#include <functional>

namespace keldo::ext::soci
{

namespace gp = google::protobuf;

namespace
{

bool is_column(const gp::FieldDescriptor& field)
{
    return !field.is_repeated() && field.cpp_type() != gp::FieldDescriptor::CPPTYPE_MESSAGE;
}

// Texts 1 to 6 of the tables: head, message table, element table, row insert,
// element insert.
std::string table_head(const Driver& driver, const std::string& table, const std::string& parent)
{
    std::string text =
        "create table if not exists " + table + "(\n" + "_id " + driver.key_type() + " PRIMARY KEY";
    if (!parent.empty())
        text += ",\n" + parent + "_id " + driver.key_type() + " REFERENCES " + parent + "(_id)";
    return text;
}

std::string message_create_text(const Driver& driver, const gp::Descriptor& type, const std::string& table,
                                const std::string& parent)
{
    std::string text = table_head(driver, table, parent);
    for (int i = 0; i < type.field_count(); ++i)
    {
        const gp::FieldDescriptor& field = *type.field(i);
        if (is_column(field))
            text += ",\n\"" + field.lowercase_name() + "\" " + driver.type_name(kind_of(field));
    }
    return text + ");";
}

std::string element_create_text(const Driver& driver, const gp::FieldDescriptor& field,
                                const std::string& table, const std::string& parent)
{
    return table_head(driver, table, parent) + ",\n\"" + field.lowercase_name() + "\" " +
           driver.type_name(kind_of(field)) + ");";
}

std::string message_insert_text(const Driver& driver, const gp::Descriptor& type, const std::string& table,
                                const std::string& parent)
{
    std::string columns = "insert into " + table + "(";
    std::string values = "values(";
    bool first = true;
    const auto add = [&](const std::string& column, const std::string& value)
    {
        if (!first)
        {
            columns += ", ";
            values += ", ";
        }
        first = false;
        columns += column;
        values += value;
    };
    if (!parent.empty())
        add(parent + "_id", ":" + parent + "_id");
    for (int i = 0; i < type.field_count(); ++i)
    {
        const gp::FieldDescriptor& field = *type.field(i);
        if (is_column(field))
            add("\"" + field.lowercase_name() + "\"", ":" + field.lowercase_name());
    }
    std::string text = columns + ") " + values + ")";
    if (driver.supports_returning())
        text += " returning _id;";
    return text;
}

std::string element_insert_text(const gp::FieldDescriptor& field, const std::string& table,
                                const std::string& parent)
{
    return "insert into " + table + "(" + parent + "_id" + ", " + "\"" + field.lowercase_name() + "\"" +
           ") " + "values(" + ":" + parent + "_id" + ", " + ":" + field.lowercase_name() + ")";
}

// The name part of a message field's table: an extension's also names its
// type, since several extensions of one message share a field name.
std::string name_part_of(const gp::FieldDescriptor& field)
{
    if (field.is_extension())
        return field.lowercase_name() + "_" + lower_case(field.message_type()->name());
    return field.lowercase_name();
}

} // namespace

std::string lower_case(std::string text)
{
    std::transform(text.begin(), text.end(), text.begin(),
                   [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; });
    return text;
}

std::string table_name(const std::string& prefix, const std::string& parent, const std::string& name_part)
{
    const std::string name = (parent.empty() ? prefix : parent + "_") + name_part;
    if (name.size() > 60)
        return prefix + std::to_string(name.size()) + "_" + name_part;
    return name;
}

std::string enum_table_name(const std::string& prefix, const gp::EnumDescriptor& enumeration)
{
    std::string name = prefix;
    for (const gp::Descriptor* d = enumeration.containing_type(); d; d = d->containing_type())
        name += lower_case(d->name()) + "_";
    return name + lower_case(enumeration.name()) + "_enum";
}

void insert_enum_values(::soci::session& session, const std::string& insert,
                        const gp::EnumDescriptor& enumeration)
{
    int idx = 0;
    std::string name;
    ::soci::statement statement =
        (session.prepare << insert, ::soci::use(idx, "idx"), ::soci::use(name, "name"));
    for (int i = 0; i < enumeration.value_count(); ++i)
    {
        idx = enumeration.value(i)->number();
        name = enumeration.value(i)->name();
        statement.execute(true);
    }
}

std::size_t Message_tables::Key_hash::operator()(const Key& key) const
{
    const std::hash<std::string> hash;
    return hash(key.first) * 31 + hash(key.second);
}

std::size_t
Message_tables::Child_hash::operator()(const std::pair<const Table_statements*, const void*>& key) const
{
    const std::hash<const void*> hash;
    return hash(key.first) * 31 + hash(key.second);
}

Message_tables::Message_tables() : driver_(std::make_shared<Driver>()) {}

Message_tables::~Message_tables() = default;

void Message_tables::reset(std::shared_ptr<Driver> driver)
{
    release_statements();
    driver_ = std::move(driver);
    created_ = false;
    roots_.clear();
    children_.clear();
    statement_cache_.clear();
    enum_fields_.clear();
    new_statements_.clear();
    new_enum_fields_.clear();
}

void Message_tables::release_statements()
{
    prepared_.clear();
    key_query_.reset();
}

void Message_tables::committed()
{
    new_statements_.clear();
    new_enum_fields_.clear();
}

void Message_tables::rolled_back()
{
    if (new_statements_.empty() && new_enum_fields_.empty())
        return;
    // The lookups point into the cache: they are rebuilt as rows need them.
    roots_.clear();
    children_.clear();
    for (const Key& key : new_statements_)
    {
        const auto found = statement_cache_.find(key);
        if (found == statement_cache_.end())
            continue;
        prepared_.erase(&found->second);
        statement_cache_.erase(found);
    }
    for (const std::string& field : new_enum_fields_)
        enum_fields_.erase(field);
    committed();
}

const Table_statements& Message_tables::statements_for_message(const gp::Descriptor& type,
                                                               const std::string& parent,
                                                               const std::string& name_part)
{
    const std::string name = name_part.empty() ? lower_case(type.name()) : name_part;
    Key key(parent, name);
    const auto found = statement_cache_.find(key);
    if (found != statement_cache_.end())
        return found->second;
    Table_statements statements;
    statements.name = name;
    statements.parent = parent;
    statements.full_name = type.full_name();
    statements.table = table_name(prefix_, parent, name);
    statements.create = message_create_text(*driver_, type, statements.table, parent);
    statements.insert = message_insert_text(*driver_, type, statements.table, parent);
    new_statements_.push_back(key);
    return statement_cache_.emplace(std::move(key), std::move(statements)).first->second;
}

const Table_statements& Message_tables::statements_for_field(const gp::FieldDescriptor& field,
                                                             const std::string& parent)
{
    Key key(parent, field.lowercase_name());
    const auto found = statement_cache_.find(key);
    if (found != statement_cache_.end())
        return found->second;
    Table_statements statements;
    statements.name = field.lowercase_name();
    statements.parent = parent;
    statements.full_name = field.full_name();
    statements.table = table_name(prefix_, parent, statements.name);
    statements.create = element_create_text(*driver_, field, statements.table, parent);
    statements.insert = element_insert_text(field, statements.table, parent);
    new_statements_.push_back(key);
    return statement_cache_.emplace(std::move(key), std::move(statements)).first->second;
}

void Message_tables::create_tables(::soci::session& session, const gp::Descriptor& root)
{
    if (created_)
        return;
    keldo::pb::ensure_protobuf_extensions_linked();
    create_tables_of(session, root, std::string(), std::string());
    created_ = true;
}

void Message_tables::create_tables_of(::soci::session& session, const gp::Descriptor& type,
                                      const std::string& parent, const std::string& name_part)
{
    const Table_statements& statements = statements_for_message(type, parent, name_part);
    session << statements.create;
    // The cache's records stay where they are while others are added.
    const std::string table = statements.table;
    for (int i = 0; i < type.field_count(); ++i)
    {
        const gp::FieldDescriptor& field = *type.field(i);
        switch (field.cpp_type())
        {
        case gp::FieldDescriptor::CPPTYPE_MESSAGE:
            // A field of its own message's type (CpuInfo.Cores) would recurse
            // for ever: its tables are made when such a field is first written.
            if (field.message_type()->full_name() != type.full_name())
                create_tables_of(session, *field.message_type(), table, field.lowercase_name());
            break;
        case gp::FieldDescriptor::CPPTYPE_ENUM:
            note_enum_field(session, field);
            // The schema has no repeated enumeration; should one come, its
            // elements get a table like other repeated values.
            if (field.is_repeated())
                session << statements_for_field(field, table).create;
            break;
        default:
            if (field.is_repeated())
                session << statements_for_field(field, table).create;
            break;
        }
    }
}

void Message_tables::note_enum_field(::soci::session& session, const gp::FieldDescriptor& field)
{
    if (enum_fields_.count(field.full_name()))
        return;
    write_enum_table(session, *field.enum_type());
    enum_fields_.insert(field.full_name());
    new_enum_fields_.push_back(field.full_name());
}

void Message_tables::write_enum_table(::soci::session& session, const gp::EnumDescriptor& enumeration)
{
    const std::string table = enum_table_name(prefix_, enumeration);
    session << "create table if not exists " + table + "(idx " + driver_->key_type() + ", name " +
                   driver_->text_type() + ");";
    session << "delete from " + table + ";";
    insert_enum_values(session, "insert into " + table + "(idx, name) values(:idx, :name);", enumeration);
}

void Message_tables::write_message(::soci::session& session, const gp::Message& message)
{
    const gp::Descriptor* type = message.GetDescriptor();
    const auto found = roots_.find(type);
    const Table_statements* root = found != roots_.end() ? found->second : nullptr;
    if (!root)
    {
        root = &statements_for_message(*type, std::string(), std::string());
        roots_.emplace(type, root);
    }
    write_rows(session, message, *root, -1);
}

Message_tables::Prepared_insert& Message_tables::prepared(const Table_statements& statements)
{
    const auto found = prepared_.find(&statements);
    if (found != prepared_.end())
        return found->second;
    Prepared_insert& insert = prepared_[&statements];
    if (!statements.parent.empty())
        insert.entry.parent_column = statements.parent + "_id";
    return insert;
}

long long Message_tables::execute(::soci::session& session, const Table_statements& statements,
                                  Prepared_insert& insert)
{
    // The statement binds the entry (and the key) by reference: it is
    // prepared once, and each row is a new binding and one execution.
    if (!insert.statement)
    {
        auto statement = std::make_unique<::soci::statement>(session);
        statement->exchange(::soci::use(insert.entry));
        if (driver_->supports_returning())
            statement->exchange(::soci::into(insert.key));
        statement->alloc();
        statement->prepare(statements.insert);
        statement->define_and_bind();
        insert.statement = std::move(statement);
    }
    insert.statement->execute(true);
    if (driver_->supports_returning())
        return insert.key;
    if (!key_query_)
    {
        auto query = std::make_unique<::soci::statement>(session);
        query->exchange(::soci::into(last_key_));
        query->alloc();
        query->prepare("select last_insert_rowid();");
        query->define_and_bind();
        key_query_ = std::move(query);
    }
    key_query_->execute(true);
    return last_key_;
}

long long Message_tables::write_rows(::soci::session& session, const gp::Message& message,
                                     const Table_statements& statements, long long parent_key)
{
    Prepared_insert& row = prepared(statements);
    row.entry.message = &message;
    row.entry.parent_key = parent_key;
    row.entry.field = nullptr;
    row.entry.index = -1;
    const long long key = execute(session, statements, row);

    const gp::Reflection& reflection = *message.GetReflection();
    std::vector<const gp::FieldDescriptor*> fields;
    reflection.ListFields(message, &fields);
    for (const gp::FieldDescriptor* field : fields)
    {
        if (field->cpp_type() == gp::FieldDescriptor::CPPTYPE_MESSAGE)
        {
            const Table_statements& child = child_statements(session, statements, *field);
            if (field->is_repeated())
            {
                const int count = reflection.FieldSize(message, field);
                for (int i = 0; i < count; ++i)
                    write_rows(session, reflection.GetRepeatedMessage(message, field, i), child, key);
            }
            else
                write_rows(session, reflection.GetMessage(message, field), child, key);
        }
        else if (field->is_repeated())
        {
            const Table_statements& elements = element_statements(statements, *field);
            Prepared_insert& element = prepared(elements);
            element.entry.message = &message;
            element.entry.parent_key = key;
            element.entry.field = field;
            const int count = reflection.FieldSize(message, field);
            for (int i = 0; i < count; ++i)
            {
                element.entry.index = i;
                execute(session, elements, element);
            }
        }
        // Singular value fields are columns of the row; extension fields of
        // another kind than message do not occur in the schema.
    }
    return key;
}

const Table_statements& Message_tables::child_statements(::soci::session& session,
                                                         const Table_statements& parent,
                                                         const gp::FieldDescriptor& field)
{
    const auto found = children_.find({&parent, &field});
    if (found != children_.end())
        return *found->second;
    const std::string part = name_part_of(field);
    // Extensions, and fields of their own message's type, have no tables
    // yet when they first occur: they are made here, in the running transaction.
    if (!statement_cache_.count(Key(parent.table, part)))
        create_tables_of(session, *field.message_type(), parent.table, part);
    const Table_statements& child = statements_for_message(*field.message_type(), parent.table, part);
    children_.emplace(std::make_pair(&parent, static_cast<const void*>(&field)), &child);
    return child;
}

const Table_statements& Message_tables::element_statements(const Table_statements& parent,
                                                           const gp::FieldDescriptor& field)
{
    const auto found = children_.find({&parent, &field});
    if (found != children_.end())
        return *found->second;
    const Table_statements& elements = statements_for_field(field, parent.table);
    children_.emplace(std::make_pair(&parent, static_cast<const void*>(&field)), &elements);
    return elements;
}

} // namespace keldo::ext::soci

namespace soci
{

namespace
{

namespace gp = google::protobuf;

void set_null(values& v, const gp::FieldDescriptor& field)
{
    const std::string& name = field.lowercase_name();
    switch (field.cpp_type())
    {
    case gp::FieldDescriptor::CPPTYPE_INT32:
    case gp::FieldDescriptor::CPPTYPE_BOOL:
    case gp::FieldDescriptor::CPPTYPE_ENUM:
        v.set(name, 0, i_null);
        break;
    case gp::FieldDescriptor::CPPTYPE_INT64:
    case gp::FieldDescriptor::CPPTYPE_UINT32:
    case gp::FieldDescriptor::CPPTYPE_UINT64:
        v.set(name, 0LL, i_null);
        break;
    case gp::FieldDescriptor::CPPTYPE_DOUBLE:
    case gp::FieldDescriptor::CPPTYPE_FLOAT:
        v.set(name, 0.0, i_null);
        break;
    case gp::FieldDescriptor::CPPTYPE_STRING:
        v.set(name, std::string(), i_null);
        break;
    default:
        break;
    }
}

// The value of a singular field (index < 0) or of one element. Each column
// keeps one exchange type, so that a prepared statement binds it again.
void set_value(values& v, const gp::Message& message, const gp::FieldDescriptor& field, int index)
{
    const gp::Reflection& r = *message.GetReflection();
    const std::string& name = field.lowercase_name();
    const bool element = index >= 0;
    switch (field.cpp_type())
    {
    case gp::FieldDescriptor::CPPTYPE_INT32:
        v.set(name, static_cast<int>(element ? r.GetRepeatedInt32(message, &field, index)
                                             : r.GetInt32(message, &field)));
        break;
    case gp::FieldDescriptor::CPPTYPE_INT64:
        v.set(name, static_cast<long long>(element ? r.GetRepeatedInt64(message, &field, index)
                                                   : r.GetInt64(message, &field)));
        break;
    case gp::FieldDescriptor::CPPTYPE_UINT32:
        // SOCI has no unsigned 32-bit exchange type.
        v.set(name, static_cast<long long>(element ? r.GetRepeatedUInt32(message, &field, index)
                                                   : r.GetUInt32(message, &field)));
        break;
    case gp::FieldDescriptor::CPPTYPE_UINT64:
        v.set(name, keldo::ext::soci::stored_integer(element ? r.GetRepeatedUInt64(message, &field, index)
                                                             : r.GetUInt64(message, &field)));
        break;
    case gp::FieldDescriptor::CPPTYPE_DOUBLE:
        v.set(name, element ? r.GetRepeatedDouble(message, &field, index) : r.GetDouble(message, &field));
        break;
    case gp::FieldDescriptor::CPPTYPE_FLOAT:
        v.set(name, static_cast<double>(element ? r.GetRepeatedFloat(message, &field, index)
                                                : r.GetFloat(message, &field)));
        break;
    case gp::FieldDescriptor::CPPTYPE_BOOL:
        v.set(name,
              (element ? r.GetRepeatedBool(message, &field, index) : r.GetBool(message, &field)) ? 1 : 0);
        break;
    case gp::FieldDescriptor::CPPTYPE_ENUM:
        v.set(name, static_cast<int>(element ? r.GetRepeatedEnumValue(message, &field, index)
                                             : r.GetEnumValue(message, &field)));
        break;
    case gp::FieldDescriptor::CPPTYPE_STRING:
    {
        std::string scratch;
        const std::string& text = element ? r.GetRepeatedStringReference(message, &field, index, &scratch)
                                          : r.GetStringReference(message, &field, &scratch);
        // Texts (and bytes, stored as text) by the back-ends' one rule.
        if (keldo::util::is_stored_unchanged(text))
            v.set(name, text);
        else
            v.set(name, keldo::util::stored_text(text));
        break;
    }
    default:
        break;
    }
}

} // namespace

void type_conversion<keldo::ext::soci::Message_entry>::from_base(const values&, indicator,
                                                                 keldo::ext::soci::Message_entry&)
{
}

void type_conversion<keldo::ext::soci::Message_entry>::to_base(const keldo::ext::soci::Message_entry& entry,
                                                               values& v, indicator& ind)
{
    ind = i_ok;
    if (!entry.parent_column.empty())
        v.set(entry.parent_column, entry.parent_key);
    if (entry.index >= 0)
    {
        set_value(v, *entry.message, *entry.field, entry.index);
        return;
    }
    const gp::Descriptor& type = *entry.message->GetDescriptor();
    const gp::Reflection& reflection = *entry.message->GetReflection();
    for (int i = 0; i < type.field_count(); ++i)
    {
        const gp::FieldDescriptor& field = *type.field(i);
        if (field.is_repeated() || field.cpp_type() == gp::FieldDescriptor::CPPTYPE_MESSAGE)
            continue;
        if (reflection.HasField(*entry.message, &field))
            set_value(v, *entry.message, field, -1);
        else
            set_null(v, field);
    }
}

} // namespace soci
