// The plain program the whole-process decode benchmark (decode_vs_libpng.sh)
// holds pngconv against: libpng reads a truecolour PNG file and the rows go
// out as a 24-bit bottom-up BMP file, the bytes pngconv writes for it.
//   libpng_to_bmp IN.png OUT.bmp
//   libpng_to_bmp --pictures DIR   writes the benchmark pictures as PNG files
#include <png.h>

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "BenchImages.h"

namespace {

void Put32(uint8_t* p, uint32_t v) {
    for (int i = 0; i < 4; ++i) p[i] = static_cast<uint8_t>(v >> (8 * i));
}

int ToBmp(const char* in, const char* out) {
    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    if (!png_image_begin_read_from_file(&image, in)) return std::fprintf(stderr, "%s\n", image.message), 1;
    image.format = PNG_FORMAT_BGR;
    const uint32_t stride = (image.width * 3 + 3) & ~3u;
    std::vector<uint8_t> pixels(size_t(stride) * image.height);
    // Rows bottom-up, as the BMP file holds them: a negative row stride (in
    // samples, which are bytes here; libpng starts at the buffer's end).
    if (!png_image_finish_read(&image, nullptr, pixels.data(), -int32_t(stride), nullptr))
        return std::fprintf(stderr, "%s\n", image.message), 1;
    uint8_t header[54] = {'B', 'M'};
    Put32(header + 2, uint32_t(54 + pixels.size()));
    Put32(header + 10, 54);
    Put32(header + 14, 40);
    Put32(header + 18, image.width);
    Put32(header + 22, image.height);
    header[26] = 1;
    header[28] = 24;
    Put32(header + 34, uint32_t(pixels.size()));
    std::FILE* file = std::fopen(out, "wb");
    if (file == nullptr) return 1;
    const bool ok = std::fwrite(header, 1, sizeof header, file) == sizeof header &&
                    std::fwrite(pixels.data(), 1, pixels.size(), file) == pixels.size();
    return std::fclose(file) == 0 && ok ? 0 : 1;
}

int Pictures(const std::string& dir) {
    for (const pg::bench::BenchImage& picture :
         {pg::bench::FlatDesktop(), pg::bench::PhotoDesktop(), pg::bench::Photo()}) {
        png_image image{};
        image.version = PNG_IMAGE_VERSION;
        image.width = uint32_t(picture.Width);
        image.height = uint32_t(picture.Height);
        image.format = PNG_FORMAT_BGR;
        const std::string name = dir + "/" + picture.Name + ".png";
        if (!png_image_write_to_file(&image, name.c_str(), 0, picture.Pixels.data(), 0, nullptr)) return 1;
    }
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc == 3 && std::string(argv[1]) == "--pictures") return Pictures(argv[2]);
    if (argc == 3) return ToBmp(argv[1], argv[2]);
    std::fprintf(stderr, "usage: libpng_to_bmp IN.png OUT.bmp | --pictures DIR\n");
    return 2;
}
