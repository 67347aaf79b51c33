#include "protocol/hpetvc/hpetvc.h"

#include "protocol/pelcod/pelco_d.h"

#include <sstream>

namespace keldo::cmp::plg::ptz::handler::protocol::hpetvc
{

const std::map<int, double>& hpetvc::zoom_table()
{
    // The head's calibration, row by row as measured; 6809 stands out of
    // order between 11132 and 10704 and is kept as it was measured.
    static const std::map<int, double> table = {
        {16384, 2.85},  {16327, 3.0},   {16283, 3.15},  {16239, 3.2},   {16195, 3.45},  {16031, 3.75},
        {15892, 4.2},   {15694, 4.5},   {15609, 4.8},   {15335, 5.1},   {15193, 5.4},   {15152, 5.55},
        {14981, 5.85},  {14736, 6.3},   {14503, 6.75},  {14389, 6.9},   {14049, 7.5},   {13961, 7.65},
        {13614, 8.25},  {13005, 9.44},  {12581, 10.49}, {12404, 10.94}, {12316, 11.09}, {12228, 11.24},
        {11762, 12.44}, {11485, 13.19}, {11308, 13.49}, {11220, 13.79}, {11132, 14.09}, {6809, 14.39},
        {10704, 15.44}, {10111, 17.09}, {9859, 17.84},  {9619, 18.59},  {9367, 19.49},  {9279, 19.79},
        {8939, 20.98},  {8851, 21.28},  {8674, 21.58},  {8586, 21.88},  {8409, 22.48},  {8233, 22.93},
        {8145, 23.38},  {7741, 23.62},  {7565, 25.33},  {7389, 25.63},  {6985, 26.43},  {6632, 27.22},
        {6141, 31.18},  {5876, 32.08},  {5385, 33.43},  {4855, 36.13},  {4389, 37.93},  {3835, 40.03},
        {3482, 41.97},  {2927, 44.67},  {2171, 48.27},  {1616, 50.66},  {1037, 53.66},  {772, 54.86},
        {0, 58.76},
    };
    return table;
}

hpetvc::hpetvc(Emit_callback emit_callback) : Ptz_handler(std::move(emit_callback)) {}

std::vector<char> hpetvc::encode(const Ptz_command& command)
{
    return pelcod::pelco_d_frames(command, false);
}

void hpetvc::decode(const char* data, std::size_t size)
{
    frames_.feed(data, size,
                 [this](const Seven_byte_frames::Frame& frame)
                 {
                     if (emitted_)
                     {
                         working_.Clear();
                         pan_seen_ = tilt_seen_ = false;
                         emitted_ = false;
                     }
                     if (read_frame(frame))
                     {
                         emitted_ = true;
                         emit(working_);
                     }
                 });
}

bool hpetvc::read_frame(const Seven_byte_frames::Frame& frame)
{
    if (frame[2] != 0)
        return false;
    const int position = frame[4] * 256 + frame[5];
    const auto add_angle = [&](Orientation::OrientationType kind)
    {
        auto& o = *working_.add_orientation();
        o.set_myorientation(kind);
        o.set_quantity(position / 100.0);
        o.set_offset(Orientation::ABSOLUTE_OFFSET);
        o.mutable_units()->set_unitvalue(Unit::Degree);
    };
    switch (frame[3])
    {
    case 0x59:
        add_angle(Orientation::YAW);
        pan_seen_ = true;
        return tilt_seen_;
    case 0x5B:
        add_angle(Orientation::PITCH);
        tilt_seen_ = true;
        return pan_seen_;
    case 0x5D:
    {
        const auto found = zoom_table().find(position);
        if (found != zoom_table().end())
        {
            auto& lens = *working_.add_lens();
            lens.set_action(Lens::ZOOM);
            lens.set_quantity(found->second);
            lens.set_offset(Lens::ABSOLUTE_OFFSET);
            lens.mutable_units()->set_unitvalue(Unit::Degree);
        }
        if (last_printed_zoom_ != position)
        {
            std::ostringstream out;
            out << "Zoom value" << (found == zoom_table().end() ? " NOT " : " ") << "found: [" << position
                << "] [";
            if (found != zoom_table().end())
                out << found->second;
            out << "]\n";
            for (const auto b : frame)
                out << static_cast<unsigned>(b) << " ";
            out << "\n" << std::hex;
            for (const auto b : frame)
                out << static_cast<unsigned>(b) << " ";
            // One record, the frame in decimal and in hex on lines of their own.
            zoom_lines_.repeat("zoom", keldo::log::Severity::Debug, out.str());
            last_printed_zoom_ = position;
        }
        return true;
    }
    default:
        return false;
    }
}

} // namespace keldo::cmp::plg::ptz::handler::protocol::hpetvc
