// Inputs for a reader of files named by clients, pipelines and options, one
// of each kind, made inside a test's own folder: a regular file holding
// "content" (also through a link), nothing, a folder, a FIFO without a
// writer, one whose writer writes nothing, a link to a FIFO, a socket, a
// sparse file one byte over the reader's bound, and (only as root) a link to
// a zero device node of the test's own. A reader that may wait on any of
// them holds its test for ever; no test hands a reader a system path.
#pragma once

#include "support/file_text.h"
#include "support/special_files.h"
#include "support/temporary_folder.h"

#include "keldo/util/file_bytes.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

namespace keldo::test
{

// A FIFO with both ends held open by the test: a reader of it would get
// nothing and wait for ever.
class Written_fifo
{
  public:
    explicit Written_fifo(const std::filesystem::path& path)
    {
        if (::mkfifo(path.c_str(), 0600) != 0)
            throw std::runtime_error("mkfifo " + path.string());
        descriptor_ = ::open(path.c_str(), O_RDWR | O_NONBLOCK | O_CLOEXEC);
    }
    ~Written_fifo()
    {
        if (descriptor_ >= 0)
            ::close(descriptor_);
    }
    Written_fifo(const Written_fifo&) = delete;
    Written_fifo& operator=(const Written_fifo&) = delete;

  private:
    int descriptor_ = -1;
};

// What keeps an input alive (a FIFO's writer, a bound socket).
using Held_inputs = std::vector<std::shared_ptr<void>>;

struct Read_input
{
    const char* name;
    std::optional<util::File_read_failure::Kind> refused; // nothing: read whole
    // Makes the input at the path; the bound is the reader's.
    std::function<void(const std::filesystem::path&, Held_inputs&, std::uintmax_t bound)> make;
};

inline const std::vector<Read_input>& read_inputs()
{
    namespace fs = std::filesystem;
    using Kind = util::File_read_failure::Kind;
    static const std::vector<Read_input> all{
        {"regular", std::nullopt, [](const fs::path& p, auto&, auto) { write_text(p, "content"); }},
        {"link to a regular file", std::nullopt,
         [](const fs::path& p, auto&, auto)
         {
             write_text(p.parent_path() / "linked", "content");
             fs::create_symlink("linked", p);
         }},
        {"missing", Kind::Missing, [](const fs::path&, auto&, auto) {}},
        {"folder", Kind::Not_regular, [](const fs::path& p, auto&, auto) { fs::create_directory(p); }},
        {"fifo without a writer", Kind::Not_regular,
         [](const fs::path& p, auto&, auto) { ASSERT_EQ(::mkfifo(p.c_str(), 0600), 0); }},
        {"fifo with a writer that writes nothing", Kind::Not_regular,
         [](const fs::path& p, auto& held, auto) { held.push_back(std::make_shared<Written_fifo>(p)); }},
        {"link to a fifo", Kind::Not_regular,
         [](const fs::path& p, auto&, auto)
         {
             ASSERT_EQ(::mkfifo((p.parent_path() / "linked").c_str(), 0600), 0);
             fs::create_symlink("linked", p);
         }},
        {"socket", Kind::Not_regular,
         [](const fs::path& p, auto& held, auto) { held.push_back(std::make_shared<Bound_socket>(p)); }},
        // Sparse: its size tells, and nothing of it needs to be read.
        {"over the bound", Kind::Too_large,
         [](const fs::path& p, auto&, std::uintmax_t bound)
         {
             write_text(p, "x");
             fs::resize_file(p, bound + 1);
         }},
        // A zero device node of the test's own, only as root.
        {"link to a zero device", Kind::Not_regular,
         [](const fs::path& p, auto&, auto)
         {
             if (running_as_root() &&
                 ::mknod((p.parent_path() / "linked").c_str(), S_IFCHR | 0666, ::makedev(1, 5)) == 0)
                 fs::create_symlink("linked", p);
         }},
    };
    return all;
}

// Makes the input at the path; false when it cannot be made here (a device
// node without root), and the case is passed over.
inline bool make_read_input(const Read_input& input, const std::filesystem::path& path, Held_inputs& held,
                            std::uintmax_t bound = util::default_file_size_bound)
{
    input.make(path, held, bound);
    return std::filesystem::exists(std::filesystem::symlink_status(path)) ||
           input.refused == util::File_read_failure::Kind::Missing;
}

// The check once for each input, made under the name in a folder of its own
// (the name's extension may matter to the reader); inputs that cannot be made
// here are passed over.
template <typename Check>
void for_each_read_input(const std::string& name, std::uintmax_t bound, Check check)
{
    for (const auto& input : read_inputs())
    {
        SCOPED_TRACE(input.name);
        Temporary_folder folder;
        const auto path = folder.path() / name;
        Held_inputs held;
        if (make_read_input(input, path, held, bound))
            check(input, path);
    }
}

} // namespace keldo::test
