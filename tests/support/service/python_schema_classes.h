// The Python classes of the control-message schemas, made by protoc into a
// temporary folder of their own, for clients that share no code with the
// system.
#pragma once

#include "support/temporary_folder.h"

#include <cstdlib>
#include <filesystem>
#include <string>

namespace keldo::test
{

class Python_schema_classes
{
  public:
    // proto_root: the folder that holds keldo/pb/...; schemas: the folder
    // below it whose schema files (sub-folders included) are made.
    Python_schema_classes(const std::string& protoc, const std::string& proto_root,
                          const std::string& schemas = "keldo/pb/controlmessages/v1")
    {
        const std::filesystem::path root(proto_root);
        std::string files;
        for (const auto& entry : std::filesystem::recursive_directory_iterator(root / schemas))
            if (entry.path().extension() == ".proto")
                files += " " + std::filesystem::relative(entry.path(), root).string();
        ready_ = std::system(("cd " + proto_root + " && " + protoc +
                              " -I . --python_out=" + folder_.path().string() + files)
                                 .c_str()) == 0;
    }

    bool ready() const { return ready_; }
    // The folder to put on the client's module path.
    const std::filesystem::path& path() const { return folder_.path(); }

  private:
    Temporary_folder folder_;
    bool ready_ = false;
};

// One set for the whole test program, made on first use; its folder goes at
// the program's exit.
inline const Python_schema_classes& shared_python_schema_classes(const std::string& protoc,
                                                                 const std::string& proto_root)
{
    static const Python_schema_classes classes(protoc, proto_root);
    return classes;
}

} // namespace keldo::test
