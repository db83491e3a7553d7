/*
 * Loads a whole file into memory and walks it by offset, with every read checked against the
 * file's size and any failure thrown with the path in front. ReadPeVersionInfo first collects the
 * section table, because the headers and the resource data entry give memory addresses that
 * FileOffset must turn into file positions. DirectoryEntry then steps down the three resource
 * levels to the version block. ReadNode parses one node of that block and ForEachChild walks its
 * children, both aligning from the block's start, which is passed along as base.
 */
#include "PeVersionInfo.h"

#include <algorithm>
#include <fstream>
#include <iterator>
#include <stdexcept>
#include <vector>

namespace pg::release {
namespace {

constexpr uint32_t kResourceDirectoryIndex = 2;
constexpr uint32_t kRtVersion = 16;
constexpr uint32_t kSubdirectoryFlag = 0x80000000u;
constexpr uint32_t kFixedFileInfoSignature = 0xFEEF04BDu;

class TImage {
public:
    explicit TImage(const std::string& path) : path_(path) {
        std::ifstream in(path, std::ios::binary);
        if (!in) Fail("cannot be opened");
        // An empty file passes here and fails at the first read as cut short.
        bytes_.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }

    uint16_t U16(uint64_t at) const {
        Need(at, 2);
        return static_cast<uint16_t>(bytes_[at] | bytes_[at + 1] << 8);
    }
    uint32_t U32(uint64_t at) const { return U16(at) | static_cast<uint32_t>(U16(at + 2)) << 16; }
    void Need(uint64_t at, uint64_t count) const {
        // The order matters: once at is known not to exceed the size, the subtraction cannot wrap.
        // With 10 bytes, at 8 and count 2 pass, at 9 and count 2 fail.
        if (at > bytes_.size() || count > bytes_.size() - at) Fail("is cut short");
    }
    [[noreturn]] void Fail(const std::string& what) const {
        throw std::runtime_error(path_ + ": " + what);
    }

private:
    std::string path_;
    std::vector<uint8_t> bytes_;
};

struct TSection {
    uint32_t VirtualAddress, Extent, RawOffset;
};

uint64_t FileOffset(const TImage& image, const std::vector<TSection>& sections, uint32_t rva) {
    for (const TSection& section : sections) {
        // Comparing the difference avoids adding address and extent, which could overflow 32 bits.
        // A section at 0x5000 with raw offset 0x3000 maps 0x5010 to 0x3010.
        if (rva >= section.VirtualAddress && rva - section.VirtualAddress < section.Extent)
            return uint64_t{section.RawOffset} + (rva - section.VirtualAddress);
    }
    image.Fail("has an address outside its sections");
}

// The entry of a resource directory with this id, or the first one when id is 0.
uint32_t DirectoryEntry(const TImage& image, uint64_t directory, uint32_t id) {
    const uint32_t named = image.U16(directory + 12);
    const uint32_t total = named + image.U16(directory + 14);
    for (uint32_t i = 0; i < total; ++i) {
        const uint64_t entry = directory + 16 + 8ull * i;
        const uint32_t name = image.U32(entry);
        // Named entries come before those with ids, and their first field is no id, so a search by
        // id skips them. The result keeps its top bit, which the caller must test and clear.
        if (id == 0 || (i >= named && name == id)) return image.U32(entry + 4);
    }
    image.Fail("has no version resource");
}

std::string Utf8(const TImage& image, uint64_t at, uint64_t units, uint64_t* end = nullptr) {
    std::string text;
    uint64_t i = 0;
    for (; i < units; ++i) {
        const uint16_t c = image.U16(at + 2 * i);
        if (c == 0) break;
        if (c < 0x80) {
            text += static_cast<char>(c);
        } else if (c < 0x800) {
            text += static_cast<char>(0xC0 | c >> 6);
            text += static_cast<char>(0x80 | (c & 0x3F));
        } else {
            text += static_cast<char>(0xE0 | c >> 12);
            text += static_cast<char>(0x80 | (c >> 6 & 0x3F));
            text += static_cast<char>(0x80 | (c & 0x3F));
        }
    }
    // Points past the terminator: "ab" at 100 stops with i = 2 and gives 106.
    if (end) *end = at + 2 * (i + 1);
    return text;
}

// Rounds the distance from base, not the file position itself: base 0x102 and at 0x107 give 0x10A.
uint64_t Align4(uint64_t at, uint64_t base) { return base + ((at - base + 3) & ~uint64_t{3}); }

// One node of the version block: wLength, wValueLength, wType, a key, the
// value, then child nodes up to wLength, each part aligned to 4 bytes.
struct TNode {
    std::string Key;
    // Value, Children and End are file positions; ValueLength counts 16-bit units when Text is
    // set, otherwise bytes.
    uint64_t Value, ValueLength, Children, End;
    bool Text;
};

TNode ReadNode(const TImage& image, uint64_t at, uint64_t base) {
    TNode node;
    const uint16_t length = image.U16(at);
    // Anything shorter than the three header fields would make the key's unit count below
    // negative, and so huge once unsigned.
    if (length < 6) image.Fail("has a malformed version block");
    node.End = at + length;
    node.Text = image.U16(at + 4) == 1;
    uint64_t keyEnd = 0;
    node.Key = Utf8(image, at + 6, (length - 6) / 2, &keyEnd);
    node.Value = Align4(keyEnd, base);
    node.ValueLength = image.U16(at + 2);
    // For a root at 0 with the key VS_VERSION_INFO, the key ends at 38, the value starts at 40,
    // and 52 bytes of value put the children at 92.
    node.Children = Align4(node.Value + node.ValueLength * (node.Text ? 2 : 1), base);
    image.Need(at, length);
    return node;
}

template <typename Visit>
void ForEachChild(const TImage& image, const TNode& parent, uint64_t base, Visit visit) {
    // Fewer than 6 bytes left cannot hold a node header, so trailing padding ends the walk. A node
    // without children gives no visits.
    for (uint64_t at = parent.Children; at + 6 <= parent.End;) {
        const TNode child = ReadNode(image, at, base);
        if (child.End <= at) break;
        visit(child);
        at = Align4(child.End, base);
    }
}

}  // namespace

TPeVersionInfo ReadPeVersionInfo(const std::string& path) {
    const TImage image(path);
    TPeVersionInfo info;
    const uint32_t pe = image.U32(0x3C);
    if (image.U32(pe) != 0x00004550u) image.Fail("is no PE image");
    const uint64_t coff = pe + 4;
    const uint32_t sectionCount = image.U16(coff + 2);
    const uint64_t optional = coff + 20;
    const uint16_t magic = image.U16(optional);
    if (magic != 0x10B && magic != 0x20B) image.Fail("has an unknown optional header");
    info.Pe32Plus = magic == 0x20B;
    // The directories start later in PE32+, whose optional header has wider fields; their count is
    // the 4 bytes just before them.
    const uint64_t directories = optional + (info.Pe32Plus ? 112 : 96);
    const uint32_t directoryCount = image.U32(optional + (info.Pe32Plus ? 108 : 92));
    if (directoryCount <= kResourceDirectoryIndex) image.Fail("has no resource directory");
    const uint32_t resourceRva = image.U32(directories + 8 * kResourceDirectoryIndex);
    if (resourceRva == 0) image.Fail("has no resources");

    std::vector<TSection> sections;
    // The optional header's recorded size, not a fixed one, locates the section table.
    const uint64_t table = optional + image.U16(coff + 16);
    for (uint32_t i = 0; i < sectionCount; ++i) {
        const uint64_t header = table + 40ull * i;
        const uint32_t virtualSize = image.U32(header + 8);
        const uint32_t rawSize = image.U32(header + 16);
        sections.push_back({image.U32(header + 12), std::max(virtualSize, rawSize), image.U32(header + 20)});
    }

    // Type RT_VERSION, then its first name and first language, then the data entry.
    const uint64_t resources = FileOffset(image, sections, resourceRva);
    uint32_t entry = DirectoryEntry(image, resources, kRtVersion);
    for (int level = 0; level < 2; ++level) {
        if (!(entry & kSubdirectoryFlag)) image.Fail("has a malformed resource directory");
        // Subdirectory offsets count from the start of the resources: 0x80000018 means resources +
        // 0x18.
        entry = DirectoryEntry(image, resources + (entry & ~kSubdirectoryFlag), 0);
    }
    if (entry & kSubdirectoryFlag) image.Fail("has a malformed resource directory");
    // The data entry is found by an offset within the resources, but its first field is a memory
    // address, so it needs the section lookup again.
    const uint64_t block = FileOffset(image, sections, image.U32(resources + entry));

    const TNode root = ReadNode(image, block, block);
    // The length test comes first so that the signature is read only from a value large enough for
    // the fixed information.
    if (root.Key != "VS_VERSION_INFO" || root.ValueLength < 52 || image.U32(root.Value) != kFixedFileInfoSignature)
        image.Fail("has no fixed file information in its version block");
    // Each 32-bit half holds two numbers, the upper first: 0x00010002 and 0x00030000 give 1, 2, 3,
    // 0.
    auto split = [&](uint64_t at) {
        const uint32_t high = image.U32(at), low = image.U32(at + 4);
        return std::array<uint16_t, 4>{static_cast<uint16_t>(high >> 16), static_cast<uint16_t>(high),
                                       static_cast<uint16_t>(low >> 16), static_cast<uint16_t>(low)};
    };
    info.FileVersion = split(root.Value + 8);
    info.ProductVersion = split(root.Value + 16);

    // ForEachChild cannot stop early, so this flag makes later tables be ignored. It also tells an
    // empty table, which is accepted, from none at all.
    bool tableRead = false;
    ForEachChild(image, root, block, [&](const TNode& child) {
        if (child.Key != "StringFileInfo") return;
        ForEachChild(image, child, block, [&](const TNode& stringTable) {
            if (tableRead) return;
            tableRead = true;
            ForEachChild(image, stringTable, block, [&](const TNode& string) {
                // Utf8 stops at the terminator, so a stored value never includes it; a repeated
                // key keeps its last value.
                info.Strings[string.Key] = Utf8(image, string.Value, string.ValueLength);
            });
        });
    });
    if (!tableRead) image.Fail("has no string table in its version block");
    return info;
}

}  // namespace pg::release
