// Any bytes, in pieces, to the NGIMU's SLIP and OSC decoder, also framed as
// SLIP so that the OSC walk sees them whole: no crash, and the samples
// become sensors of a message.
#include "ngimu_handler.h"

#include "keldo/cmp/builtin/base_type_builder.h"

#include <cstddef>
#include <cstdint>
#include <iostream>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    // The handler prints its errors; the fuzzer has no use for them.
    std::cout.setstate(std::ios::failbit);
    keldo::cmp::plg::imu::reader::Ngimu_handler handler;
    const char* bytes = reinterpret_cast<const char*>(data);
    for (std::size_t done = 0; done < size; done += 10)
        handler.process_bytes(bytes + done, static_cast<std::uint32_t>(size - done < 10 ? size - done : 10));
    std::vector<char> framed;
    for (std::size_t i = 0; i < size; ++i)
    {
        const auto b = static_cast<std::uint8_t>(data[i]);
        if (b == 0xC0)
            framed.insert(framed.end(), {'\xDB', '\xDC'});
        else if (b == 0xDB)
            framed.insert(framed.end(), {'\xDB', '\xDD'});
        else
            framed.push_back(static_cast<char>(b));
    }
    framed.push_back('\xC0');
    handler.process_bytes(framed.data(), static_cast<std::uint32_t>(framed.size()));
    keldo::cmp::builtin::Base_type_builder builder{std::string()};
    handler.fill_message(builder);
    return 0;
}
