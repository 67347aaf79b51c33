// Writes a stream file of the simulated Ladybug camera, for fixtures:
//   keldo_ladybug_sim_stream <output> [frames] [columns] [rows] [data-format] [calibration]
#include "keldo/ext/pgr/sim/ladybug.h"

#include <cstdio>
#include <cstdlib>
#include <string>

namespace
{

void print_usage(std::FILE* out, const char* program)
{
    std::fprintf(out, "usage: %s <output> [frames] [columns] [rows] [data-format] [calibration]\n", program);
}

} // namespace

int main(int argc, char** argv)
{
    const std::string first = argc > 1 ? argv[1] : std::string();
    if (first == "--help" || first == "-h")
    {
        print_usage(stdout, argv[0]);
        return 0;
    }
    // An option is never taken for the name of the file to write (a file
    // that starts with '-' is named "./-name").
    if (argc < 2 || argc > 7 || first.rfind('-', 0) == 0)
    {
        print_usage(stderr, argv[0]);
        return 2;
    }
    LadybugSimStreamSettings settings{};
    settings.frames = 3;
    settings.columns = 64;
    settings.rows = 48;
    settings.dataFormat = 1;
    settings.resolution = 8;
    settings.stippledFormat = LADYBUG_RGGB;
    settings.serialNumber = 1234567;
    try
    {
        if (argc > 2)
            settings.frames = static_cast<uint32_t>(std::stoul(argv[2]));
        if (argc > 3)
            settings.columns = static_cast<uint32_t>(std::stoul(argv[3]));
        if (argc > 4)
            settings.rows = static_cast<uint32_t>(std::stoul(argv[4]));
        if (argc > 5)
            settings.dataFormat = std::stoi(argv[5]);
    }
    catch (const std::exception&)
    {
        std::fprintf(stderr, "%s: frames, columns, rows and data format are numbers\n", argv[0]);
        return 2;
    }
    if (argc > 6)
        settings.calibrationPath = argv[6];
    LadybugError result = ladybugSimWriteStream(argv[1], &settings);
    if (result != LADYBUG_OK)
    {
        std::fprintf(stderr, "%s: cannot write %s (error %d)\n", argv[0], argv[1], result);
        return 1;
    }
    return 0;
}
