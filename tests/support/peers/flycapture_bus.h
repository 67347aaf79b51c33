// The simulated FlyCapture camera bus of a test: a JSON bus file in a folder
// of its own, named by KELDO_FLYCAPTURE_SIM_BUS for the life of the object,
// with the write log cleared at the start.
#pragma once

#include "keldo/ext/flir/flycapture/api/flycapture_api.h"
#include "support/environment_variable.h"
#include "support/file_text.h"
#include "support/temporary_folder.h"

#include <algorithm>
#include <string>
#include <vector>

namespace keldo::test
{

class Flycapture_bus
{
  public:
    // The text of the "cameras" list, e.g. R"({"serial": 7})".
    explicit Flycapture_bus(const std::string& cameras = {})
        : file_(folder_.path() / "flycapture_bus.json"),
          variable_(ext::flir::flycapture::api::simulated_bus_variable(), file_.string())
    {
        write(cameras);
        ext::flir::flycapture::api::clear_write_log();
    }

    void write(const std::string& cameras) { write_text(file_, "{\"cameras\": [" + cameras + "]}"); }
    const std::filesystem::path& file() const { return file_; }

  private:
    Temporary_folder folder_;
    std::filesystem::path file_;
    Environment_variable variable_;
};

// The write log lines that contain the text.
inline std::vector<std::string> flycapture_writes(const std::string& text)
{
    std::vector<std::string> lines;
    for (const auto& line : ext::flir::flycapture::api::write_log())
        if (line.find(text) != std::string::npos)
            lines.push_back(line);
    return lines;
}

} // namespace keldo::test
