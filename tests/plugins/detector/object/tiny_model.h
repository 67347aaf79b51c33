// The tiny model of the Object detector's tests: the configuration under
// tiny_model/ and weights written here, with which every 16 x 16 cell that
// holds red gives one box of the chosen class (certainty sigmoid(4)^2).
#pragma once

#include "support/file_text.h"

#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace keldo::test
{

constexpr int tiny_network_size = 128;
constexpr float tiny_certainty = 0.98201379f * 0.98201379f;

// Darknet's weights file: version 0.2.0, 64-bit "seen", then the one
// convolution's biases and kernels.
inline void write_tiny_weights(const std::filesystem::path& file, int lit_class = 0)
{
    std::vector<float> biases = {0, 0, 0, 0, -4, -4, -4, -4};
    biases[5 + lit_class] = 4;
    std::vector<float> kernels(8 * 3, 0.0f);
    kernels[4 * 3 + 0] = 8; // red into the objectness
    std::ofstream out(file, std::ios::binary);
    const std::int32_t version[3] = {0, 2, 0};
    const std::uint64_t seen = 0;
    out.write(reinterpret_cast<const char*>(version), sizeof(version));
    out.write(reinterpret_cast<const char*>(&seen), sizeof(seen));
    out.write(reinterpret_cast<const char*>(biases.data()), std::streamsize(biases.size() * sizeof(float)));
    out.write(reinterpret_cast<const char*>(kernels.data()), std::streamsize(kernels.size() * sizeof(float)));
}

// A model folder: tiny.cfg, tiny.weights, tiny.names.
inline void write_tiny_model(const std::filesystem::path& folder, int lit_class = 0,
                             const std::string& names = "person bicycle car\n")
{
    std::filesystem::create_directories(folder);
    std::filesystem::copy_file(KELDO_TEST_TINY_CFG, folder / "tiny.cfg",
                               std::filesystem::copy_options::overwrite_existing);
    write_tiny_weights(folder / "tiny.weights", lit_class);
    write_text(folder / "tiny.names", names);
}

// An RGB24 frame, black with red squares (x, y, size each).
inline std::string red_squares(int width, int height, const std::vector<std::array<int, 3>>& squares)
{
    std::string frame(std::size_t(width) * height * 3, '\0');
    for (const auto& [x0, y0, size] : squares)
        for (int y = y0; y < y0 + size && y < height; ++y)
            for (int x = x0; x < x0 + size && x < width; ++x)
                frame[(std::size_t(y) * width + x) * 3] = char(255);
    return frame;
}

} // namespace keldo::test
