#include "pixel_converter.h"

#include <array>
#include <utility>

#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
#define KELDO_RGBA_SSSE3 1
#endif

namespace keldo::xtn::tsf::rgba
{

namespace
{

// Where a layout keeps each channel of a pixel; -1 when it has none.
template <int Value, int Bytes, int R, int G, int B, int A, int X> struct Layout
{
    static constexpr int value = Value;
    static constexpr int bytes = Bytes;
    static constexpr int r = R;
    static constexpr int g = G;
    static constexpr int b = B;
    static constexpr int a = A;
    static constexpr int x = X;
};

using Rgb24 = Layout<2, 3, 0, 1, 2, -1, -1>;
using Bgr24 = Layout<3, 3, 2, 1, 0, -1, -1>;
using Argb = Layout<27, 4, 1, 2, 3, 0, -1>;
using Rgba = Layout<28, 4, 0, 1, 2, 3, -1>;
using Abgr = Layout<29, 4, 3, 2, 1, 0, -1>;
using Bgra = Layout<30, 4, 2, 1, 0, 3, -1>;
using Xrgb = Layout<295, 4, 1, 2, 3, -1, 0>;
using Rgbx = Layout<296, 4, 0, 1, 2, -1, 3>;
using Xbgr = Layout<297, 4, 3, 2, 1, -1, 0>;
using Bgrx = Layout<298, 4, 2, 1, 0, -1, 3>;

template <typename... Layouts> struct Layout_list
{
};

using Kernel = void (*)(const std::uint8_t* input, std::uint8_t* output, std::size_t pixels);
using All_layouts = Layout_list<Rgb24, Bgr24, Argb, Rgba, Abgr, Bgra, Xrgb, Rgbx, Xbgr, Bgrx>;

// Decodes each input pixel into (r, g, b, a) and encodes it in the output layout.
template <typename In, typename Out>
void convert_pixels(const std::uint8_t* __restrict input, std::uint8_t* __restrict output, std::size_t pixels)
{
    for (std::size_t i = 0; i < pixels; ++i, input += In::bytes, output += Out::bytes)
    {
        const std::uint8_t r = input[In::r];
        const std::uint8_t g = input[In::g];
        const std::uint8_t b = input[In::b];
        output[Out::r] = r;
        output[Out::g] = g;
        output[Out::b] = b;
        if constexpr (Out::a >= 0)
        {
            if constexpr (In::a >= 0)
                output[Out::a] = input[In::a];
            else
                output[Out::a] = 255;
        }
        if constexpr (Out::x >= 0)
            output[Out::x] = 0;
    }
}

#ifdef KELDO_RGBA_SSSE3

// The same conversion of four pixels at a time as one byte shuffle: output
// byte j of a block takes input byte mask[j], or 0 (mask -128), ORed with
// the constant alpha where the input has none. Blocks load and store 16
// bytes, more than four 3-byte pixels fill; the loop stops while two whole
// pixels are left beyond the block, so that every access stays inside the
// buffers, and the bytes a 3-byte block writes beyond itself are written
// again by the next block or the last pixels.
template <typename In, typename Out> struct Block
{
    static constexpr std::array<std::int8_t, 16> mask = []
    {
        std::array<std::int8_t, 16> m{};
        for (auto& byte : m)
            byte = -128;
        for (int p = 0; p < 4; ++p)
            for (const auto& [to, from] : {std::pair{Out::r, In::r}, std::pair{Out::g, In::g},
                                           std::pair{Out::b, In::b}, std::pair{Out::a, In::a}})
                if (to >= 0 && from >= 0)
                    m[static_cast<std::size_t>(p * Out::bytes + to)] =
                        static_cast<std::int8_t>(p * In::bytes + from);
        return m;
    }();
    static constexpr std::array<std::uint8_t, 16> constants = []
    {
        std::array<std::uint8_t, 16> c{};
        if (Out::a >= 0 && In::a < 0)
            for (int p = 0; p < 4; ++p)
                c[static_cast<std::size_t>(p * Out::bytes + Out::a)] = 255;
        return c;
    }();
};

template <typename In, typename Out>
__attribute__((target("ssse3"))) void shuffle_pixels(const std::uint8_t* __restrict input,
                                                     std::uint8_t* __restrict output, std::size_t pixels)
{
    const __m128i mask = _mm_loadu_si128(reinterpret_cast<const __m128i*>(Block<In, Out>::mask.data()));
    const __m128i constants =
        _mm_loadu_si128(reinterpret_cast<const __m128i*>(Block<In, Out>::constants.data()));
    std::size_t i = 0;
    for (; i + 6 <= pixels; i += 4)
    {
        const __m128i block = _mm_loadu_si128(reinterpret_cast<const __m128i*>(input + i * In::bytes));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(output + i * Out::bytes),
                         _mm_or_si128(_mm_shuffle_epi8(block, mask), constants));
    }
    convert_pixels<In, Out>(input + i * In::bytes, output + i * Out::bytes, pixels - i);
}

#endif

// The block kernel where the processor has it, else the one of single pixels.
template <typename In, typename Out> Kernel kernel_of()
{
#ifdef KELDO_RGBA_SSSE3
    static const bool has_shuffle = __builtin_cpu_supports("ssse3");
    if (has_shuffle)
        return &shuffle_pixels<In, Out>;
#endif
    return &convert_pixels<In, Out>;
}

struct Choice
{
    int bytes_in = -1;
    int bytes_out = -1;
    Kernel kernel = nullptr;
};

// The kernel of the pair of layouts whose values are the two formats; none
// when either is no layout's value.
template <typename In, typename Out> void offer(int input_format, int output_format, Choice& choice)
{
    if (In::value == input_format && Out::value == output_format)
        choice = {In::bytes, Out::bytes, kernel_of<In, Out>()};
}

template <typename In, typename... Outs>
void offer_outputs(Layout_list<Outs...>, int input_format, int output_format, Choice& choice)
{
    (offer<In, Outs>(input_format, output_format, choice), ...);
}

template <typename... Ins> Choice choose(Layout_list<Ins...>, int input_format, int output_format)
{
    Choice choice;
    (offer_outputs<Ins>(All_layouts(), input_format, output_format, choice), ...);
    return choice;
}

template <typename... Layouts> std::set<int> values(Layout_list<Layouts...>)
{
    return {Layouts::value...};
}

} // namespace

const std::set<int>& supported_pixel_formats()
{
    static const std::set<int> formats = values(All_layouts());
    return formats;
}

std::unique_ptr<Pixel_converter> Pixel_converter::create(int input_format, int output_format)
{
    const Choice choice = choose(All_layouts(), input_format, output_format);
    if (!choice.kernel)
        return nullptr;
    return std::unique_ptr<Pixel_converter>(
        new Pixel_converter(input_format, output_format, choice.bytes_in, choice.bytes_out, choice.kernel));
}

std::string Pixel_converter::convert(const std::string& input) const
{
    const std::size_t pixels = input.size() / static_cast<std::size_t>(input_bytes_);
    std::string output(pixels * static_cast<std::size_t>(output_bytes_), '\0');
    kernel_(reinterpret_cast<const std::uint8_t*>(input.data()),
            reinterpret_cast<std::uint8_t*>(output.data()), pixels);
    return output;
}

} // namespace keldo::xtn::tsf::rgba
