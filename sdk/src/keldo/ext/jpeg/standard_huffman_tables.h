// The Huffman tables of ITU-T T.81 Annex K.3, which Motion-JPEG frames use
// without writing them out.
#pragma once

#include <cstdint>

namespace keldo::ext::jpeg::detail
{

struct Standard_huffman_table
{
    // bits[0] is unused; bits[k] counts the codes of length k.
    std::uint8_t bits[17];
    std::uint8_t values[162];
    int value_count;
};

extern const Standard_huffman_table luminance_dc;
extern const Standard_huffman_table luminance_ac;
extern const Standard_huffman_table chrominance_dc;
extern const Standard_huffman_table chrominance_ac;

} // namespace keldo::ext::jpeg::detail
