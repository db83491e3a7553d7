// The yardstick that bench/encode_vs_libpng.sh holds pngconv's BMP to PNG
// against: a plain program that reads a 24-bit bottom-up BMP (the form
// libpng_to_bmp writes) and writes it with libpng at its default settings,
// the rows handed to libpng where the file's bytes were read.
#include <png.h>

#include <cstdint>
#include <cstdio>
#include <vector>

namespace {

uint32_t Get32(const uint8_t* p) { return p[0] | (uint32_t{p[1]} << 8) | (uint32_t{p[2]} << 16) | (uint32_t{p[3]} << 24); }

int ToPng(const char* in, const char* out) {
    std::FILE* file = std::fopen(in, "rb");
    if (file == nullptr) return std::fprintf(stderr, "cannot open %s\n", in), 1;
    uint8_t header[54];
    if (std::fread(header, 1, sizeof header, file) != sizeof header || header[0] != 'B' || header[1] != 'M' ||
        header[28] != 24)
        return std::fprintf(stderr, "%s: not a 24-bit BMP\n", in), 1;
    const uint32_t width = Get32(header + 18), height = Get32(header + 22), offset = Get32(header + 10);
    const size_t stride = (size_t(width) * 3 + 3) & ~size_t{3};
    std::vector<uint8_t> pixels(stride * height);
    if (std::fseek(file, long(offset), SEEK_SET) != 0 || std::fread(pixels.data(), 1, pixels.size(), file) != pixels.size())
        return std::fprintf(stderr, "%s: truncated\n", in), 1;
    std::fclose(file);

    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    image.width = width;
    image.height = height;
    image.format = PNG_FORMAT_BGR;
    // Bottom-up rows: a negative row stride starts at the buffer's end.
    if (!png_image_write_to_file(&image, out, 0, pixels.data(), -int32_t(stride), nullptr))
        return std::fprintf(stderr, "%s\n", image.message), 1;
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc == 3) return ToPng(argv[1], argv[2]);
    std::fprintf(stderr, "usage: bmp_to_libpng IN.bmp OUT.png\n");
    return 2;
}
