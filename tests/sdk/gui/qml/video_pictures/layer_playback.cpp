#include "layer_playback.h"

#include "keldo/lyr/prs/clock.h"
#include "keldo/lyr/prs/folder_scanner.h"
#include "keldo/lyr/prs/playback_manager.h"
#include "keldo/lyr/prs/prs_layer.h"

#include <chrono>

namespace keldo::test
{

namespace prs = keldo::lyr::prs;

void scan_recordings(prs::Prs_layer& layer, const std::filesystem::path& folder)
{
    layer.folder_scanner()->add_playback_path(folder.string());
}

std::size_t playback_categories(prs::Prs_layer& layer)
{
    return layer.playback_manager()->categories().size();
}

void play_from(prs::Prs_layer& layer, std::uint64_t start_us)
{
    const auto start = prs::clock_time(prs::Seekable::Time(std::chrono::microseconds(start_us)));
    layer.playback_manager()->seek(start);
    layer.clock()->set_time(start);
    layer.clock()->set_speed(1, 1);
}

} // namespace keldo::test
