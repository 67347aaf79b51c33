// A message carrying one file-system path, for components that act on files.
#pragma once

#include "keldo/cmp/message.h"

#include <filesystem>

namespace keldo::cmp
{

class Path_message : public Message
{
  public:
    explicit Path_message(std::filesystem::path path) : path_(std::move(path)) {}

    // "path"
    static const std::string& type_name()
    {
        static const std::string name = "path";
        return name;
    }
    const std::string& get_type() const override { return type_name(); }
    const std::filesystem::path& get_path() const { return path_; }

  private:
    std::filesystem::path path_;
};

} // namespace keldo::cmp
