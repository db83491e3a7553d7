// pngconv [--max-pixels N] IN OUT: converts a picture file into another
// format, each format chosen by its file extension through the picture
// registry (BMP to PNG, PNG to BMP, ...). The output replaces an earlier file
// only once it is complete, keeping its mode and, where the process may, its
// owner; an interrupted run leaves the earlier file and no temporary file.
#include <charconv>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <exception>
#include <memory>
#include <string>

#include "PNGImage/PNGImage.h"
#include "platform/Graphics.h"
#include "platform/Interrupt.h"
#include "platform/SafeFile.h"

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

int Convert(const std::string& input, const std::string& output, uint64_t maxPixels) {
    const std::string outExtension = Extension(output);
    const pg::TGraphicClass outClass = pg::TPicture::FindGraphicClass(outExtension);
    if (outClass == nullptr) {
        std::fprintf(stderr, "pngconv: unknown picture file extension (.%s) of %s\n", outExtension.c_str(),
                     output.c_str());
        return 1;
    }
    const pg::TGraphicClass inClass = pg::TPicture::FindGraphicClass(Extension(input));
    if (inClass == nullptr) throw pg::EInvalidGraphic("Unknown picture file extension (." + Extension(input) + ")");
    std::unique_ptr<pg::TGraphic> converted = outClass->Create();
    // A BMP is read straight into the picture that is written, when that is
    // a bitmap (a PNG image is one): the file's rows land in the pixel memory
    // the encoder reads, with no copy of the whole picture in between.
    if (auto* target = dynamic_cast<pg::TBitmap*>(converted.get()); inClass == &pg::TBitmap::ClassInfo && target) {
        pg::TFileStream stream(input, pg::fmOpenRead);
        target->TBitmap::LoadFromStream(stream);
        converted->SaveToFile(output);
        return 0;
    }
    std::unique_ptr<pg::TGraphic> picture = inClass->Create();
    if (auto* png = dynamic_cast<pg::TPNGImage*>(picture.get())) png->SetMaxPixels(maxPixels);
    picture->LoadFromFile(input);
    // A BMP is written straight from the rows just read (a PNG image is a
    // bitmap too): a copy would double the memory of a large picture.
    auto* bitmap = dynamic_cast<pg::TBitmap*>(picture.get());
    if (outClass == &pg::TBitmap::ClassInfo && bitmap != nullptr) {
        pg::WriteFileReplacing(output, [bitmap](pg::TStream& stream) { bitmap->TBitmap::SaveToStream(stream); });
        return 0;
    }
    converted->Assign(*picture);
    converted->SaveToFile(output);
    return 0;
}

// A pixel count: decimal digits only (no sign, no blanks), from 1 to 2^40,
// far beyond any bitmap the codec can make; anything else is no limit at all
// and gives the usage text rather than an image without one.
bool ParsePixelCount(const char* text, uint64_t& value) {
    const char* end = text + std::strlen(text);
    const auto [stop, error] = std::from_chars(text, end, value);
    return error == std::errc() && stop == end && stop != text && value >= 1 && value <= (uint64_t{1} << 40);
}

}  // namespace

int main(int argc, char** argv) {
    uint64_t maxPixels = pg::TPNGImage::DefaultMaxPixels;
    int first = 1;
    if (argc == 5 && std::strcmp(argv[1], "--max-pixels") == 0) {
        if (!ParsePixelCount(argv[2], maxPixels)) argc = 0;  // the usage text
        first = 3;
    }
    if (argc - first != 2) {
        std::fprintf(stderr, "usage: pngconv [--max-pixels N] IN OUT\n"
                             "Converts a picture file; the formats follow the extensions (.bmp, .png).\n"
                             "A PNG of more than N pixels (1 to 2^40, default %llu, 16384 x 16384) is refused.\n",
                     static_cast<unsigned long long>(pg::TPNGImage::DefaultMaxPixels));
        return 2;
    }
    // Ctrl+C or SIGTERM during the write removes the temporary file; OUT stays as it was.
    pg::WatchInterrupts();
    try {
        return Convert(argv[first], argv[first + 1], maxPixels);
    } catch (const pg::Exception& e) {
        std::fprintf(stderr, "pngconv: %s: %s\n", e.ClassName(), e.what());
    } catch (const std::exception& e) {
        std::fprintf(stderr, "pngconv: %s\n", e.what());
    }
    return 1;
}
