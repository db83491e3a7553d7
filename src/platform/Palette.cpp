// The program's own logical palettes: handles to entry lists kept in one
// process-wide table, so palettes behave the same on every backend and tests
// can count them. Like the rest of the program, used from the main thread only.
#include <algorithm>
#include <map>
#include <vector>

#include "Graphics.h"

namespace pg {

namespace {

struct TPaletteTable {
    std::map<PaletteHandle, std::vector<TPaletteEntry>> palettes;
    PaletteHandle next = 0x7A000;
};

TPaletteTable& Table() {
    static TPaletteTable table;
    return table;
}

}  // namespace

PaletteHandle CreatePalette(const TPaletteEntry* entries, int32_t count) {
    if (count < 0 || count > 65535 || (count > 0 && entries == nullptr)) return 0;
    TPaletteTable& table = Table();
    const PaletteHandle handle = table.next;
    table.next += 4;
    table.palettes.emplace(handle, std::vector<TPaletteEntry>(entries, entries + count));
    return handle;
}

int32_t PaletteEntryCount(PaletteHandle palette) {
    TPaletteTable& table = Table();
    const auto it = table.palettes.find(palette);
    return it == table.palettes.end() ? 0 : static_cast<int32_t>(it->second.size());
}

int32_t GetPaletteEntries(PaletteHandle palette, int32_t start, int32_t count, TPaletteEntry* entries) {
    TPaletteTable& table = Table();
    const auto it = table.palettes.find(palette);
    if (it == table.palettes.end() || start < 0 || count <= 0 || entries == nullptr) return 0;
    const auto size = static_cast<int32_t>(it->second.size());
    if (start >= size) return 0;
    const int32_t n = std::min(count, size - start);
    std::copy_n(it->second.begin() + start, n, entries);
    return n;
}

bool DeletePalette(PaletteHandle palette) {
    TPaletteTable& table = Table();
    return table.palettes.erase(palette) != 0;
}

int32_t LivePaletteCount() {
    TPaletteTable& table = Table();
    return static_cast<int32_t>(table.palettes.size());
}

}  // namespace pg
