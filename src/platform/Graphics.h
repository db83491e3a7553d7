// Bitmaps, palettes, canvas, clipboard object and the picture registry: the
// graphics services the capture and the PNG codec build on.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "Exception.h"
#include "SafeFile.h"
#include "Streams.h"
#include "System.h"

namespace pg {

// Colour value: low byte red, then green, then blue.
using TColor = uint32_t;
constexpr TColor RGB(uint8_t r, uint8_t g, uint8_t b) {
    return TColor{r} | (TColor{g} << 8) | (TColor{b} << 16);
}

constexpr uint8_t PC_NOCOLLAPSE = 0x04;

// Multiply, then divide, without overflowing in between. It rounds the way
// the Windows call does (halves away from zero, -1 for a zero divisor) so the
// codec computes the same palette values on every platform.
int32_t MulDiv(int32_t x, int32_t y, int32_t z);

// --- palettes ---------------------------------------------------------------
// Palettes are kept by this library rather than as GDI objects, so the codec
// and its tests work the same off Windows. A handle of 0 means "no palette";
// whoever holds a handle frees it, and a second free is reported, not ignored,
// so double ownership shows up in the tests.
PaletteHandle CreatePalette(const TPaletteEntry* entries, int32_t count);
// Number of entries, as GetObject on a palette reports it; 0 for an unknown handle.
int32_t PaletteEntryCount(PaletteHandle palette);
// Copies up to count entries from start; returns the number copied.
int32_t GetPaletteEntries(PaletteHandle palette, int32_t start, int32_t count, TPaletteEntry* entries);
// Releases the palette; false for 0 or an unknown (already deleted) handle.
bool DeletePalette(PaletteHandle palette);
// Live palette objects in this process (for leak checks in tests).
int32_t LivePaletteCount();

// --- graphics ---------------------------------------------------------------

enum class TPixelFormat { pfDevice, pf1bit, pf4bit, pf8bit, pf15bit, pf16bit, pf24bit, pf32bit, pfCustom };
// Bits per pixel of a bitmap of that format (5-5-5 takes 16 bits, pfCustom
// is held as 32); 0 for pfDevice, whose depth is the screen's.
int BitsPerPixelOf(TPixelFormat format);
enum class TProgressStage { psStarting, psRunning, psEnding };

class TGraphic;
using TProgressEvent = std::function<void(TGraphic& sender, TProgressStage stage, uint8_t percentDone,
                                          bool redrawNow, const TRect& rect, const std::string& message)>;

// What the picture registry knows of a graphic class: its identity and a factory.
struct TGraphicClassInfo {
    const char* ClassName;
    std::unique_ptr<TGraphic> (*Create)();
};
using TGraphicClass = const TGraphicClassInfo*;

class TGraphic {
public:
    virtual ~TGraphic() = default;
    virtual TGraphicClass ClassType() const = 0;
    virtual void Assign(const TGraphic& source) = 0;
    virtual void LoadFromStream(TStream& stream) = 0;
    virtual void SaveToStream(TStream& stream) = 0;
    // Opens the file and reads it through LoadFromStream.
    void LoadFromFile(const std::string& fileName);
    // Creates or replaces the file ("Cannot create file \"%s\". %s") with
    // what SaveToStream writes; a failed save leaves an earlier file of that
    // name as it was. With TExistingFile::Keep an existing file is never
    // replaced and a numbered name is taken instead (WriteFileReplacing).
    // Returns the name written.
    std::string SaveToFile(const std::string& fileName, TExistingFile existing = TExistingFile::Replace);

    TProgressEvent OnProgress;
    void Progress(TProgressStage stage, uint8_t percentDone, bool redrawNow, const TRect& rect,
                  const std::string& message);
};

class TBitmap;

// The bitmap's device context, created on first use.
class TCanvas {
public:
    explicit TCanvas(TBitmap& owner) : owner_(owner) {}
    DCHandle Handle();

private:
    TBitmap& owner_;
};

// A device-independent bitmap in memory, top-down, rows padded to 4 bytes.
// pfDevice bitmaps take the screen's bit depth when they are sized.
class TBitmap : public TGraphic {
public:
    static const TGraphicClassInfo ClassInfo;
    TBitmap();
    ~TBitmap() override;
    TBitmap(const TBitmap&) = delete;
    TBitmap& operator=(const TBitmap&) = delete;

    TGraphicClass ClassType() const override { return &ClassInfo; }

    int32_t Width() const { return width_; }
    int32_t Height() const { return height_; }
    void SetWidth(int32_t value);
    void SetHeight(int32_t value);
    void SetSize(int32_t width, int32_t height);

    TPixelFormat PixelFormat() const { return format_; }
    // Converts the picture in place to the new format (row by row).
    void SetPixelFormat(TPixelFormat value);
    // Bits per pixel of the memory layout (the screen's for pfDevice).
    int BitsPerPixel() const;
    // Bytes per row, padding included.
    int32_t RowStride() const { return stride_; }

    PaletteHandle Palette() const { return palette_; }
    // The bitmap owns the palette from now on and frees the one it had
    // (unless handed the same one again). Indexed bitmaps also take its
    // colours as their colour table, which is what a screen copy maps to.
    void SetPalette(PaletteHandle value);

    // Address of a row; row 0 is the top. Raises EInvalidGraphicOperation
    // "Scan line index out of range" outside 0..Height-1.
    uint8_t* ScanLine(int32_t row);
    const uint8_t* ScanLine(int32_t row) const;

    TColor TransparentColor() const { return transparentColor_; }
    void SetTransparentColor(TColor value) { transparentColor_ = value; }
    bool Transparent() const { return transparent_; }
    void SetTransparent(bool value) { transparent_ = value; }

    TCanvas& Canvas() { return canvas_; }

    // An independent copy (pixels, size, format, transparency, a palette of
    // its own), so the two bitmaps can be freed in any order.
    void Assign(const TGraphic& source) override;
    // BMP reading and writing.
    void LoadFromStream(TStream& stream) override;
    void SaveToStream(TStream& stream) override;

    // What the clipboard takes: CF_BITMAP and a device-dependent copy of the
    // pixels, plus a copy of the palette (or 0) that the caller must free.
    void SaveToClipboardFormat(uint16_t& format, BitmapHandle& data, PaletteHandle& palette);

private:
    friend class TCanvas;
    void Reallocate(int32_t width, int32_t height, int bitsPerPixel);
    void ApplyColorTable();
    // Converts the pixels to the layout of format (deviceBits for pfDevice).
    void ConvertTo(TPixelFormat format, int deviceBits);
    // Takes over everything of other (a freshly read picture) but its transparency.
    void TakeOver(TBitmap& other);

    int32_t width_ = 0;
    int32_t height_ = 0;
    TPixelFormat format_ = TPixelFormat::pfDevice;
    int deviceBits_ = 0;  // depth of a pfDevice bitmap, fixed when it is first sized
    int32_t stride_ = 0;
    PaletteHandle palette_ = 0;
    TColor transparentColor_ = 0;
    bool transparent_ = false;
    std::unique_ptr<TPixelStore> pixels_;
    TCanvas canvas_{*this};
};

// The process-wide clipboard object.
class TClipboard {
public:
    // Opens, trying for most of a second while another program holds it (else
    // EClipboardException "Cannot open clipboard"), empties, hands over the
    // handle, closes.
    void SetAsHandle(uint16_t format, intptr_t handle);
    // The same, and beside the handle, in the same opening, the bytes in the
    // format registered under formatName ("PNG"): both go on or neither
    // counts (EClipboardException).
    void SetAsHandle(uint16_t format, intptr_t handle, const char* formatName, const uint8_t* data, size_t size);
};
TClipboard& Clipboard();

// The process-wide list of file formats and the graphic classes serving them.
class TPicture {
public:
    static void RegisterFileFormat(const std::string& extension, const std::string& description,
                                   TGraphicClass graphicClass);
    static void UnregisterGraphicClass(TGraphicClass graphicClass);
    // Graphic class registered for an extension (without the dot, any case), or null.
    static TGraphicClass FindGraphicClass(const std::string& extension);

    // Reads a file through the class registered for its extension
    // (EInvalidGraphic "Unknown picture file extension (.%s)" otherwise).
    void LoadFromFile(const std::string& fileName);
    // Writes the graphic through its own SaveToFile.
    void SaveToFile(const std::string& fileName);
    TGraphic* Graphic() const { return graphic_.get(); }
    void SetGraphic(std::unique_ptr<TGraphic> graphic) { graphic_ = std::move(graphic); }

private:
    std::unique_ptr<TGraphic> graphic_;
};

}  // namespace pg
