// The simulated Ladybug camera bus of a test: a bus file in a folder of its
// own, named by KELDO_LADYBUG_SIM_BUS for the life of the object, and the
// library's call log as lines.
#pragma once

#include "keldo/ext/pgr/sim/ladybug.h"
#include "support/environment_variable.h"
#include "support/file_text.h"
#include "support/temporary_folder.h"

#include <algorithm>
#include <sstream>
#include <string>
#include <vector>

namespace keldo::test
{

class Ladybug_bus
{
  public:
    // Lines such as "camera serial=7 kind=3", "gpu=1" or
    // "fail ladybugLoadConfig times=1 after=0".
    explicit Ladybug_bus(const std::string& lines = {})
        : file_(folder_.path() / "ladybug_bus.txt"), variable_("KELDO_LADYBUG_SIM_BUS", file_.string())
    {
        write(lines);
        ladybugSimClearCallLog();
    }

    void write(const std::string& lines) { write_text(file_, lines); }
    const std::filesystem::path& folder() const { return folder_.path(); }

  private:
    Temporary_folder folder_;
    std::filesystem::path file_;
    Environment_variable variable_;
};

inline std::vector<std::string> ladybug_calls()
{
    std::string text(ladybugSimCallLog(nullptr, 0) + 1, '\0');
    ladybugSimCallLog(text.data(), text.size());
    std::vector<std::string> lines;
    std::istringstream in(text.c_str());
    for (std::string line; std::getline(in, line);)
        lines.push_back(line);
    return lines;
}

// "0x40" for 64, as the call log writes numbers of flags.
inline std::string hex_of(uint32_t value)
{
    std::ostringstream text;
    text << "0x" << std::hex << value;
    return text.str();
}

// The calls whose line starts with the name, in order.
inline std::vector<std::string> ladybug_calls_of(const std::string& name)
{
    auto lines = ladybug_calls();
    std::vector<std::string> found;
    std::copy_if(lines.begin(), lines.end(), std::back_inserter(found),
                 [&](const std::string& line) { return line == name || line.rfind(name + " ", 0) == 0; });
    return found;
}

} // namespace keldo::test
