// pngconv IN OUT: converts a picture file into another format, each format
// chosen by its file extension through the picture registry (BMP to PNG,
// PNG to BMP, ...).
#include <cstdio>
#include <exception>
#include <memory>
#include <string>

#include "PNGImage/PNGImage.h"
#include "platform/Graphics.h"

namespace {

// Links the PNG codec in: its start-up registers the "PNG" format with the
// picture registry, through which this tool finds every format.
pg::TGraphicClass volatile LinkedCodec = &pg::TPNGImage::ClassInfo;

std::string Extension(const std::string& fileName) {
    const size_t slash = fileName.find_last_of("/\\");
    const size_t dot = fileName.find_last_of('.');
    if (dot == std::string::npos || (slash != std::string::npos && dot < slash)) return "";
    return fileName.substr(dot + 1);
}

int Convert(const std::string& input, const std::string& output) {
    const std::string outExtension = Extension(output);
    const pg::TGraphicClass outClass = pg::TPicture::FindGraphicClass(outExtension);
    if (outClass == nullptr) {
        std::fprintf(stderr, "pngconv: unknown picture file extension (.%s) of %s\n", outExtension.c_str(),
                     output.c_str());
        return 1;
    }
    pg::TPicture picture;
    picture.LoadFromFile(input);
    std::unique_ptr<pg::TGraphic> converted = outClass->Create();
    converted->Assign(*picture.Graphic());
    converted->SaveToFile(output);
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: pngconv IN OUT\n"
                             "Converts a picture file; the formats follow the extensions (.bmp, .png).\n");
        return 2;
    }
    try {
        return Convert(argv[1], argv[2]);
    } catch (const pg::Exception& e) {
        std::fprintf(stderr, "pngconv: %s: %s\n", e.ClassName(), e.what());
    } catch (const std::exception& e) {
        std::fprintf(stderr, "pngconv: %s\n", e.what());
    }
    return 1;
}
