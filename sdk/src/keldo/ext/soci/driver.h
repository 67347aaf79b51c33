// The SQL dialect of a database back-end as the schema-derived tables need
// it: type words, the key type and how a new row's key is learnt. Driver is
// SQLite's, Pg_driver PostgreSQL's.
#pragma once

#include <string>

namespace google::protobuf
{
class FieldDescriptor;
}

namespace keldo::ext::soci
{

// The kind of value a protobuf field holds, numbered as protobuf numbers its
// C++ types: fixed-width, zigzag and signed-fixed types fall into the kind of
// their width and sign.
namespace value_kind
{
enum : int
{
    int32 = 1,
    int64 = 2,
    uint32 = 3,
    uint64 = 4,
    double_value = 5,
    float_value = 6,
    bool_value = 7,
    enum_value = 8,
    string = 9, // also bytes
    message = 10,
};
} // namespace value_kind

int kind_of(const google::protobuf::FieldDescriptor& field);

class Driver
{
  public:
    virtual ~Driver();

    // The column type of a value kind; empty for a kind without column.
    virtual std::string type_name(int kind) const;
    // The type of the "_id", parent and "idx" columns.
    virtual const std::string& key_type() const;
    virtual std::string text_type() const;
    // Whether an insert can hand back the new row's key itself.
    virtual bool supports_returning() const;
};

class Pg_driver : public Driver
{
  public:
    std::string type_name(int kind) const override;
    const std::string& key_type() const override;
    bool supports_returning() const override;
};

} // namespace keldo::ext::soci
