// The model check of the Object detector, run as a child process before a
// model is loaded into the service: loads the configuration and the weights
// with Darknet, checks that the weights file holds every parameter of the
// network (Darknet leaves missing ones at 0) and runs one forward pass on a
// blank input. Darknet ends the
// process on files it cannot read and on malformed configurations, so only
// the line "model ok" on standard output means success.
//
// Usage: keldo_detector_object_probe CFG WEIGHTS
#include "darknet_detector.h"
#include "model_check.h"

#include <cstdio>
#include <exception>
#include <vector>

// Under AddressSanitizer (the sanitizer builds of the tests), a crash inside
// Darknet on a bad model is this program's expected way to fail: it ends by
// the signal, which the caller reports, without a sanitizer report.
extern "C" const char* __asan_default_options()
{
    return "handle_segv=0:handle_sigbus=0:handle_sigfpe=0";
}

int main(int argc, char** argv)
{
    using namespace keldo::cmp::plg::detector::object;
    if (argc != 3)
    {
        std::fprintf(stderr, "usage: %s CFG WEIGHTS\n", argv[0]);
        return 2;
    }
    try
    {
        Detector detector(argv[1], argv[2], 0);
        const int w = detector.get_net_width(), h = detector.get_net_height();
        if (w <= 0 || h <= 0 || detector.get_classes() <= 0)
        {
            std::fprintf(stderr, "The network has no input size or no detection layer.\n");
            return 1;
        }
        if (const auto problem = short_weights_file(argv[2], detector.weight_values()))
        {
            std::fprintf(stderr, "%s\n", problem->c_str());
            return 1;
        }
        std::vector<float> input(std::size_t(w) * std::size_t(h) * 3, 0.0f);
        detector.detect(Image_descriptor{h, w, 3, input.data()}, 0.5f);
    }
    catch (const std::exception& e)
    {
        std::fprintf(stderr, "%s\n", e.what());
        return 1;
    }
    std::printf("model ok\n");
    return 0;
}
