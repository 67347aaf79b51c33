// The meta file of a Recording Directory of the image writer: one JSON
// object with the definitions of the coordinate types and, per data file,
// the coordinates of its data item and of the message it came from.
#pragma once

#include "keldo/util/rec/recording_file_claim.h"

#include <cstdio>
#include <filesystem>
#include <map>
#include <set>
#include <string>

namespace google::protobuf
{
class Descriptor;
}

namespace keldo::pb::container::v1
{
class BaseType;
namespace data
{
class Data;
}
} // namespace keldo::pb::container::v1

namespace keldo::xtn::diskio
{

// Type full name to the entry texts of its definition, both in byte order.
using Definitions_table = std::map<std::string, std::set<std::string>>;

void describe_message_type(const google::protobuf::Descriptor& type, Definitions_table& table);
std::string render_definitions(const Definitions_table& table);

// A text as a JSON string literal, quotes included.
std::string json_string(const std::string& text);

class Meta_file_writer
{
  public:
    // Values of open and add_entry.
    static constexpr int ok = 0;
    static constexpr int already_open = 1;
    static constexpr int not_open = 2;
    static constexpr int cannot_open = 3;

    Meta_file_writer();
    // Finishes an open file, so that what was written stays valid JSON.
    ~Meta_file_writer();
    Meta_file_writer(const Meta_file_writer&) = delete;
    Meta_file_writer& operator=(const Meta_file_writer&) = delete;

    // Creates the file and writes the head. Only a file that the writer
    // creates: when something is at the name (another writer's meta file, a
    // FIFO, a device), the file takes a name of its own (see
    // recording_file_claim.h; the writer's names and the stamp they carry
    // when it has none yet) and what is there stays as it is. cannot_open
    // when it cannot be created.
    int open(const std::filesystem::path& path, const std::string& stamp, util::rec::Name_choice& names);
    // The same for a meta file that belongs to no writer's other files.
    int open(const std::filesystem::path& path);
    // One entry: the data file's stem with the item's coordinates, then the message's.
    int add_entry(const std::string& stem, const pb::container::v1::data::Data& item,
                  const pb::container::v1::BaseType& message);
    // Writes the tail of an open file and closes it; always 0.
    int close();

    bool is_open() const { return file_ != nullptr; }
    const std::string& definitions() const { return definitions_; }

  private:
    std::FILE* file_ = nullptr;
    std::string definitions_;
    bool first_entry_ = true;
    std::string scratch_;
};

} // namespace keldo::xtn::diskio
