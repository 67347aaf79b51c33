// Encoders that share no code with ours, over the same schema files: protoc
// (--encode from text form, --decode_raw) and Debian's python3-protobuf with
// modules that protoc makes, each run in a temporary folder of its own.
#pragma once

#include "support/file_text.h"
#include "support/temporary_folder.h"

#include <cstdlib>
#include <filesystem>
#include <string>

namespace keldo::test
{

class Schema_peer
{
  public:
    // proto_root: the folder that holds keldo/pb/...; schemas: the folder
    // below it whose schema files (sub-folders included) the peers know.
    Schema_peer(std::string protoc, std::string proto_root, const std::string& schemas)
        : protoc_(std::move(protoc)), root_(std::move(proto_root))
    {
        for (const auto& entry : std::filesystem::recursive_directory_iterator(std::filesystem::path(root_) / schemas))
            if (entry.path().extension() == ".proto")
                files_ += " " + std::filesystem::relative(entry.path(), root_).string();
        std::filesystem::create_directory(folder_.path() / "python");
        python_ready_ = std::filesystem::exists(python) &&
                        shell("cd " + root_ + " && " + protoc_ + " -I . --python_out=" +
                              (folder_.path() / "python").string() + files_) == 0;
    }

    static constexpr const char* python = "/usr/bin/python3";

    const std::filesystem::path& folder() const { return folder_.path(); }
    bool python_ready() const { return python_ready_; }

    // protoc's bytes for the message of the type given in text form; empty
    // (with the reason in error()) when protoc refuses it.
    std::string encode(const std::string& type, const std::string& text)
    {
        write_text(folder_.path() / "in.txt", text);
        return run_protoc("--encode=" + type + files_, "in.txt");
    }

    // protoc's reading of bytes without a schema: field numbers and values.
    std::string decode_raw(const std::string& bytes)
    {
        write_text(folder_.path() / "in.bin", bytes);
        return run_protoc("--decode_raw", "in.bin");
    }

    // Runs the Python program text in the peer's folder with the schema's
    // modules importable; the exit status, with what it wrote to its error
    // output in error().
    int run_python(const std::string& program, const std::string& arguments = "")
    {
        write_text(folder_.path() / "peer.py", program);
        return shell("cd " + folder_.path().string() + " && PYTHONPATH=" + (folder_.path() / "python").string() +
                     " " + python + " peer.py " + arguments + " 2>stderr.txt");
    }

    std::string error() const { return file_text(folder_.path() / "stderr.txt"); }

  private:
    static int shell(const std::string& command) { return std::system(command.c_str()); }

    std::string run_protoc(const std::string& arguments, const std::string& input)
    {
        const std::string folder = folder_.path().string();
        const int status = shell("cd " + root_ + " && " + protoc_ + " -I . " + arguments + " <" + folder + "/" +
                                 input + " >" + folder + "/out.bin 2>" + folder + "/stderr.txt");
        return status == 0 ? file_text(folder_.path() / "out.bin") : std::string();
    }

    std::string protoc_;
    std::string root_;
    std::string files_;
    Temporary_folder folder_;
    bool python_ready_ = false;
};

} // namespace keldo::test
