// What the GUI's control node does with a recordings folder, for tests whose
// Qt headers must not meet the layer's adapter headers (Qt's `emit` macro):
// the folder scanned, and "play" from a time at speed 1/1.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>

namespace keldo::lyr::prs
{
class Prs_layer;
}

namespace keldo::test
{

void scan_recordings(keldo::lyr::prs::Prs_layer& layer, const std::filesystem::path& folder);
// The recordings the playback manager knows.
std::size_t playback_categories(keldo::lyr::prs::Prs_layer& layer);
// A seek of every recording to the UTC time (microseconds) and the clock running from it.
void play_from(keldo::lyr::prs::Prs_layer& layer, std::uint64_t start_us);

} // namespace keldo::test
