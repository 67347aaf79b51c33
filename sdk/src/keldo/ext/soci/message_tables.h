// Tables derived from a protobuf message type and the writing of whole
// messages into them by reflection: one table per message type per place
// where it is reached, one element table per repeated value field, one
// enumeration table per enumeration field. The caller brings an open session
// and brackets the work in its own transaction.
#pragma once

#include "keldo/ext/soci/driver.h"

#include <soci/soci.h>

#include <cstddef>
#include <functional>
#include <memory>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

namespace google::protobuf
{
class Descriptor;
class EnumDescriptor;
class FieldDescriptor;
class Message;
} // namespace google::protobuf

namespace keldo::ext::soci
{

// The texts of one table, built once per table and start.
struct Table_statements
{
    // The table's own name part: the field name, the extension name with its
    // type's, or the message name for the root (all lower case).
    std::string name;
    // The parent table; empty for the root.
    std::string parent;
    // The message type's full name (message tables) or the field's (element tables).
    std::string full_name;
    std::string table;
    std::string create;
    std::string insert;
};

// What one insert binds: a whole row of the message (no field, index -1) or
// the element at the index of its repeated field.
struct Message_entry
{
    const google::protobuf::Message* message = nullptr;
    // The parent table plus "_id"; empty for the root.
    std::string parent_column;
    long long parent_key = -1;
    const google::protobuf::FieldDescriptor* field = nullptr;
    int index = -1;
};

// ASCII lower case.
std::string lower_case(std::string text);
// base = parent + "_" (or the prefix for the root) + the name part; a name of
// more than 60 characters becomes the prefix, its length, "_" and the name part.
std::string table_name(const std::string& prefix, const std::string& parent, const std::string& name_part);
// The prefix, the enclosing message names innermost first each with "_",
// the enumeration's name and "_enum".
std::string enum_table_name(const std::string& prefix, const google::protobuf::EnumDescriptor& enumeration);

// Runs the insert (binding :idx and :name) once for every value of the
// enumeration, in declaration order: the value's number and its name.
void insert_enum_values(::soci::session& session, const std::string& insert,
                        const google::protobuf::EnumDescriptor& enumeration);

class Message_tables
{
  public:
    Message_tables();
    ~Message_tables();
    Message_tables(const Message_tables&) = delete;
    Message_tables& operator=(const Message_tables&) = delete;

    // For a new session: the driver's dialect, the created flag cleared and
    // every cache emptied (prepared statements included, so call it before
    // the previous session closes).
    void reset(std::shared_ptr<Driver> driver);

    // Creates the tables of the root type once per reset.
    void create_tables(::soci::session& session, const google::protobuf::Descriptor& root);
    // Inserts the rows of the message and of everything it holds; tables of
    // extensions (and of fields of their own message's type) are made when
    // they first occur.
    void write_message(::soci::session& session, const google::protobuf::Message& message);

    // The caller's transaction has committed: what was made in it stays.
    void committed();
    // The caller's transaction was rolled back, taking the tables made in it
    // along: their statements and the enumeration fills made since the last
    // commit are forgotten, so that they are made again when next needed.
    void rolled_back();

    // The prepared statements belong to the session they were prepared on.
    void release_statements();

    const Driver& driver() const { return *driver_; }
    const std::string& prefix() const { return prefix_; }

    // The texts of a message table (built and cached on first use).
    const Table_statements& statements_for_message(const google::protobuf::Descriptor& type,
                                                   const std::string& parent, const std::string& name_part);
    // The texts of the element table of a repeated value field under the parent.
    const Table_statements& statements_for_field(const google::protobuf::FieldDescriptor& field,
                                                 const std::string& parent);

  private:
    using Key = std::pair<std::string, std::string>;
    struct Key_hash
    {
        std::size_t operator()(const Key& key) const;
    };
    struct Child_hash
    {
        std::size_t operator()(const std::pair<const Table_statements*, const void*>& key) const;
    };
    // A table's prepared insert with the entry it binds.
    struct Prepared_insert
    {
        Message_entry entry;
        long long key = -1;
        std::unique_ptr<::soci::statement> statement;
    };

    void create_tables_of(::soci::session& session, const google::protobuf::Descriptor& type,
                          const std::string& parent, const std::string& name_part);
    void write_enum_table(::soci::session& session, const google::protobuf::EnumDescriptor& enumeration);
    void note_enum_field(::soci::session& session, const google::protobuf::FieldDescriptor& field);
    long long write_rows(::soci::session& session, const google::protobuf::Message& message,
                         const Table_statements& statements, long long parent_key);
    const Table_statements& child_statements(::soci::session& session, const Table_statements& parent,
                                             const google::protobuf::FieldDescriptor& field);
    const Table_statements& element_statements(const Table_statements& parent,
                                               const google::protobuf::FieldDescriptor& field);
    Prepared_insert& prepared(const Table_statements& statements);
    long long execute(::soci::session& session, const Table_statements& statements, Prepared_insert& insert);

    bool created_ = false;
    std::unordered_map<Key, Table_statements, Key_hash> statement_cache_;
    std::unordered_set<std::string> enum_fields_;
    std::string prefix_ = "kld_";
    std::shared_ptr<Driver> driver_;

    // Lookups by descriptor over the cache, so that a row needs no name texts.
    std::unordered_map<const void*, const Table_statements*> roots_;
    std::unordered_map<std::pair<const Table_statements*, const void*>, const Table_statements*, Child_hash>
        children_;
    std::unordered_map<const Table_statements*, Prepared_insert> prepared_;
    // SQLite: "select last_insert_rowid();" prepared once per session.
    std::unique_ptr<::soci::statement> key_query_;
    long long last_key_ = -1;
    // Made since the last commit.
    std::vector<Key> new_statements_;
    std::vector<std::string> new_enum_fields_;
};

} // namespace keldo::ext::soci

namespace soci
{

template <> struct type_conversion<keldo::ext::soci::Message_entry>
{
    typedef values base_type;
    // Nothing is read back into an entry.
    static void from_base(const values& v, indicator ind, keldo::ext::soci::Message_entry& entry);
    // The parent key, then the row's columns or the one element, each under
    // its lower-case field name; an unset field as a NULL of its column's type.
    static void to_base(const keldo::ext::soci::Message_entry& entry, values& v, indicator& ind);
};

} // namespace soci
