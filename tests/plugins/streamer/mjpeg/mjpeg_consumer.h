// Independent readers of an MJPEG stream: the npm mjpeg-consumer, which cuts
// JPEGs out of a multipart stream by their Content-Length and markers, and
// djpeg, which decodes them.
#pragma once

#include "support/command_output.h"

#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

namespace keldo::test::mjpeg
{

// Width and height of the picture that djpeg decodes from the bytes.
inline std::optional<std::pair<int, int>> decoded_size(const std::string& jpeg,
                                                       const std::filesystem::path& scratch)
{
    {
        std::ofstream out(scratch, std::ios::binary);
        out.write(jpeg.data(), static_cast<std::streamsize>(jpeg.size()));
    }
    const auto pnm = command_bytes("djpeg -pnm '" + scratch.string() + "' 2>/dev/null");
    std::istringstream in(pnm);
    std::string magic;
    int w = 0;
    int h = 0;
    int depth = 0;
    if (!(in >> magic >> w >> h >> depth) || (magic != "P6" && magic != "P5"))
        return std::nullopt;
    const std::size_t samples = magic == "P6" ? 3U : 1U;
    if (pnm.size() < static_cast<std::size_t>(w) * static_cast<std::size_t>(h) * samples)
        return std::nullopt;
    return std::make_pair(w, h);
}

// The first count frames that mjpeg-consumer takes from the stream at the
// URL, fewer when 20 s pass first; it works in the folder.
inline std::vector<std::string> mjpeg_consumer_frames(const std::string& url,
                                                      const std::filesystem::path& folder, int count)
{
    const auto frames = folder / "consumer";
    std::filesystem::create_directories(frames);
    const auto script = folder / "consume.js";
    std::ofstream(script) << "const http = require('http');\n"
                             "const fs = require('fs');\n"
                             "const MjpegConsumer = require('mjpeg-consumer');\n"
                             "let n = 0;\n"
                             "const request = http.get('"
                          << url
                          << "', (res) => {\n"
                             "  res.pipe(new MjpegConsumer()).on('data', (frame) => {\n"
                             "    fs.writeFileSync('"
                          << frames.string()
                          << "/' + n + '.jpg', frame);\n"
                             "    if (++n === "
                          << count
                          << ") { console.log('frames ' + n); process.exit(0); }\n"
                             "  });\n"
                             "});\n"
                             "request.on('error', () => {});\n"
                             "setTimeout(() => { console.log('frames ' + n); process.exit(0); }, 20000);\n";
    command_bytes("cd '" + folder.string() + "' && NODE_PATH='" +
                  (std::filesystem::path(KELDO_NPM_PEERS_DIR) / "node_modules").string() + "' node '" +
                  script.string() + "' 2>&1");
    std::vector<std::string> taken;
    for (int i = 0; i < count; ++i)
    {
        std::ifstream in(frames / (std::to_string(i) + ".jpg"), std::ios::binary);
        if (!in)
            break;
        taken.emplace_back(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }
    return taken;
}

// Whether the bytes are one whole JPEG of that size: its start and end
// markers, and djpeg decodes it.
inline bool whole_jpeg(const std::string& jpeg, std::pair<int, int> size,
                       const std::filesystem::path& scratch)
{
    return jpeg.size() >= 4 && jpeg.compare(0, 2, "\xff\xd8") == 0 &&
           jpeg.compare(jpeg.size() - 2, 2, "\xff\xd9") == 0 && decoded_size(jpeg, scratch) == size;
}

} // namespace keldo::test::mjpeg
