// Writes the frame of a picture as raw native uint16 codes, computed with one
// named pixel loop, so tests can compare builds and loops with each other.
// Usage: frame_dump PICTURE HEIGHT WIDTH DAC_BITS RATE LOOP > frame
//        frame_dump --loops   (prints the loops this processor runs)
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "encoder/encoder.h"

int main(int argc, char **argv) {
    std::size_t count = 0;
    const rastrum::PixelLoop *loops = rastrum::pixel_loops(count);
    if (argc == 2 && std::strcmp(argv[1], "--loops") == 0) {
        for (std::size_t i = 0; i < count; ++i)
            if (loops[i].supported()) std::printf("%s\n", loops[i].name);
        return 0;
    }
    if (argc != 7) return 2;
    const std::ptrdiff_t height = std::atol(argv[2]), width = std::atol(argv[3]);
    std::vector<unsigned char> rgb(static_cast<std::size_t>(height * width * 3));
    std::FILE *in = std::fopen(argv[1], "rb");
    if (!in || std::fread(rgb.data(), 1, rgb.size(), in) != rgb.size()) return 3;
    std::fclose(in);
    const std::ptrdiff_t shape[3] = {height, width, 3}, strides[3] = {3 * width, 3, 1};
    const rastrum::ImageView view{rgb.data(), 3, shape, strides, 1};
    const rastrum::Encoder encoder(view, static_cast<std::uint32_t>(std::atol(argv[4])), std::atof(argv[5]));
    for (std::size_t i = 0; i < count; ++i) {
        if (std::strcmp(loops[i].name, argv[6]) != 0) continue;
        std::vector<std::uint16_t> frame(encoder.sample_count());
        encoder.synthesize(rastrum::Subcarrier::line_locked, loops[i].encode_row, frame.data());
        std::fwrite(frame.data(), 2, frame.size(), stdout);
        return 0;
    }
    return 4;
}
