// The process-wide list of picture file formats and the graphic classes that
// read and write them.
#include <algorithm>
#include <vector>

#include "Graphics.h"
#include "TextCase.h"

namespace pg {

void LinkBitmapFormat();  // Bitmap.cpp

namespace {

struct TFileFormat {
    std::string Extension;
    std::string Description;
    TGraphicClass GraphicClass;
};

// Constructed on first use, so formats registered by other units' start-up
// code find it ready whatever order the units start in.
std::vector<TFileFormat>& FileFormats() {
    static std::vector<TFileFormat> formats;
    LinkBitmapFormat();
    return formats;
}

std::string WithoutDot(const std::string& extension) {
    return !extension.empty() && extension[0] == '.' ? extension.substr(1) : extension;
}

}  // namespace

void TPicture::RegisterFileFormat(const std::string& extension, const std::string& description,
                                  TGraphicClass graphicClass) {
    if (graphicClass == nullptr) return;
    // The newest registration of an extension wins.
    auto& formats = FileFormats();
    formats.insert(formats.begin(), TFileFormat{UpperAscii(WithoutDot(extension)), description, graphicClass});
}

void TPicture::UnregisterGraphicClass(TGraphicClass graphicClass) {
    auto& formats = FileFormats();
    formats.erase(std::remove_if(formats.begin(), formats.end(),
                                 [&](const TFileFormat& f) { return f.GraphicClass == graphicClass; }),
                  formats.end());
}

TGraphicClass TPicture::FindGraphicClass(const std::string& extension) {
    const std::string wanted = UpperAscii(WithoutDot(extension));
    for (const TFileFormat& f : FileFormats())
        if (f.Extension == wanted) return f.GraphicClass;
    return nullptr;
}

void TPicture::LoadFromFile(const std::string& fileName) {
    const size_t slash = fileName.find_last_of("/\\:");
    const size_t dot = fileName.find_last_of('.');
    const std::string extension =
        dot == std::string::npos || (slash != std::string::npos && dot < slash) ? "" : fileName.substr(dot + 1);
    const TGraphicClass graphicClass = extension.empty() ? nullptr : FindGraphicClass(extension);
    if (graphicClass == nullptr) throw EInvalidGraphic("Unknown picture file extension (." + extension + ")");
    std::unique_ptr<TGraphic> graphic = graphicClass->Create();
    graphic->LoadFromFile(fileName);
    graphic_ = std::move(graphic);
}

void TPicture::SaveToFile(const std::string& fileName) {
    if (graphic_ != nullptr) graphic_->SaveToFile(fileName);
}

}  // namespace pg
