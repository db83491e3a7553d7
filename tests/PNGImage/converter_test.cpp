// pngconv: its pixel limit, and a conversion that fails leaves the earlier
// output file whole; what it writes passes pngcheck.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <cstdlib>
#include <filesystem>
#include <set>

#include "decode_helpers.h"

namespace pg::decodetest {
namespace {

class ConverterTest : public ::testing::Test {
protected:
    void SetUp() override {
        tool_ = ConverterPath();
        if (tool_.empty()) GTEST_SKIP() << "pngconv is not built";
        std::string pattern = testing::TempDir() + "pg_conv_XXXXXX";
        dir_ = mkdtemp(pattern.data());
    }
    void TearDown() override {
        if (!dir_.empty()) std::filesystem::remove_all(dir_);
    }
    std::string File(const std::string& name) const { return dir_ + "/" + name; }
    void Write(const std::string& name, const Bytes& bytes) const {
        std::ofstream(File(name), std::ios::binary)
            .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    }
    int Run(const std::string& arguments) const {
        return std::system(("'" + tool_ + "' " + arguments + " >/dev/null 2>&1").c_str());
    }
    std::set<std::string> Names() const {
        std::set<std::string> names;
        for (const auto& entry : std::filesystem::directory_iterator(dir_)) names.insert(entry.path().filename());
        return names;
    }

    std::string tool_, dir_;
};

TEST_F(ConverterTest, MaxPixelsRaisesTheLimit) {
    // 3 x 3 grey pixels: over a limit of 8, within one of 9.
    Write("in.png", Stream({Chunk("IHDR", IHDRBody(3, 3, 8, 0)), Chunk("IDAT", Deflate(Bytes(12, 0))),
                            Chunk("IEND", {})}));
    EXPECT_NE(Run("--max-pixels 8 '" + File("in.png") + "' '" + File("out.bmp") + "'"), 0);
    EXPECT_FALSE(std::filesystem::exists(File("out.bmp")));
    EXPECT_EQ(Run("--max-pixels 9 '" + File("in.png") + "' '" + File("out.bmp") + "'"), 0);
    EXPECT_EQ(ReadFile(File("out.bmp")).size(), 54u + 1024u + 3u * 4u) << "8-bit BMP with its grey colour table";
}

// Only a decimal count from 1 to 2^40 is a pixel limit; anything else (a
// sign, a value past 64 bits that would have been taken as no limit at all,
// blanks, another base) gives the usage text and exit code 2.
TEST_F(ConverterTest, MaxPixelsTakesOnlyACount) {
    Write("in.png", Stream({Chunk("IHDR", IHDRBody(3, 3, 8, 0)), Chunk("IDAT", Deflate(Bytes(12, 0))),
                            Chunk("IEND", {})}));
    const std::string files = " '" + File("in.png") + "' '" + File("out.bmp") + "'";
    for (const char* value : {"-1", "0", "18446744073709551617", "99999999999999999999999", "1099511627777", "+9",
                              " 9", "9 ", "0x10", "1e3", "", "9.0"}) {
        SCOPED_TRACE(std::string("'") + value + "'");
        const std::string errors = File("errors.txt");
        const std::string command = "'" + tool_ + "' --max-pixels '" + value + "'" + files + " 2>'" + errors + "'";
        const int status = std::system(command.c_str());
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 2);
        const Bytes text = ReadFile(errors);
        EXPECT_EQ(std::string(text.begin(), text.end()).rfind("usage: pngconv", 0), 0u);
        EXPECT_FALSE(std::filesystem::exists(File("out.bmp")));
    }
    for (const char* value : {"9", "0009", "1099511627776"}) {
        SCOPED_TRACE(value);
        EXPECT_EQ(Run(std::string("--max-pixels ") + value + files), 0);
    }
}

// A BMP whose colour table has 2 entries but whose pixels use index 200
// becomes a PNG that pngcheck, libpng and ImageMagick take: its palette is
// padded with black entries up to index 200.
TEST_F(ConverterTest, PaletteIsPaddedForEveryIndexTheBmpUses) {
    Bytes bmp = {'B', 'M', 0, 0, 0, 0, 0, 0, 0, 0, 62, 0, 0, 0, 40, 0, 0, 0, 4, 0, 0, 0, 2, 0, 0, 0, 1, 0, 8, 0};
    bmp.resize(46, 0);
    bmp.insert(bmp.end(), {2, 0, 0, 0, 0, 0, 0, 0});                 // 2 colours used
    bmp.insert(bmp.end(), {0, 0, 255, 0, 255, 255, 255, 0});         // red, white
    bmp.insert(bmp.end(), {0, 1, 200, 1, 1, 0, 1, 0});               // two rows of 4 pixels
    bmp[2] = static_cast<uint8_t>(bmp.size());
    Write("in.bmp", bmp);
    ASSERT_EQ(Run("'" + File("in.bmp") + "' '" + File("out.png") + "'"), 0);
    const std::string out = File("out.png");
    EXPECT_TRUE(PngcheckAcceptsFile(out));
    EXPECT_EQ(std::system(("identify -regard-warnings '" + out + "' >/dev/null 2>&1").c_str()), 0);
    const std::optional<TPngDecoded> decoded = ReadPng(ReadFile(File("out.png")));
    ASSERT_TRUE(decoded.has_value());
}

// A BMP of height 0 has no pixels: no PNG is written for it, and the file
// that had the name before stays as it was, with no temporary file beside it.
TEST_F(ConverterTest, PictureWithoutPixelsKeepsTheEarlierFile) {
    Bytes bmp = {'B', 'M', 54, 0, 0, 0, 0, 0, 0, 0, 54, 0, 0, 0, 40, 0, 0, 0, 4, 0, 0, 0, 0, 0, 0, 0, 1, 0, 24, 0};
    bmp.resize(54, 0);
    Write("empty.bmp", bmp);
    const Bytes earlier = {'e', 'a', 'r', 'l', 'i', 'e', 'r'};
    Write("out.png", earlier);
    EXPECT_NE(Run("'" + File("empty.bmp") + "' '" + File("out.png") + "'"), 0);
    EXPECT_EQ(ReadFile(File("out.png")), earlier);
    EXPECT_EQ(Names(), (std::set<std::string>{"empty.bmp", "out.png"}));
}

// A write that fails names the file and the system's reason, and leaves the
// earlier file as it was and no temporary file: a device that is always full
// (/dev/full, through a link of the output's name, is written in place) and
// a limit on the size of the files the process may write (the temporary file
// then stops short of the picture).
TEST_F(ConverterTest, WriteErrorsNameTheFileAndTheSystemsReason) {
    TPngRecipe recipe;
    recipe.Width = 64;
    recipe.Height = 64;
    recipe.ColorType = 2;
    Write("in.png", WritePng(recipe));
    const std::string errors = File("errors.txt");
    // pngconv IN OUT with standard error in errors.txt, its files limited to
    // limit bytes (0: no limit); returns its exit code.
    auto convert = [&](const std::string& out, rlim_t limit) {
        const pid_t child = fork();
        if (child == 0) {
            const int fd = open(errors.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
            dup2(fd, 2);
            if (limit != 0) {
                // The system's answer to a write past the limit is EFBIG,
                // once the signal it also sends is ignored.
                signal(SIGXFSZ, SIG_IGN);
                const rlimit files{limit, limit};
                setrlimit(RLIMIT_FSIZE, &files);
            }
            execl(tool_.c_str(), tool_.c_str(), File("in.png").c_str(), out.c_str(), nullptr);
            _exit(127);
        }
        int status = 0;
        waitpid(child, &status, 0);
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    };
    auto told = [&] {
        const Bytes text = ReadFile(errors);
        return std::string(text.begin(), text.end());
    };

    const Bytes earlier = {'e', 'a', 'r', 'l', 'i', 'e', 'r'};
    Write("limited.bmp", earlier);
    EXPECT_EQ(convert(File("limited.bmp"), 4096), 1);
    EXPECT_EQ(told(), "pngconv: EFCreateError: Cannot create file \"" + File("limited.bmp") + "\". " +
                          std::strerror(EFBIG) + "\n");
    EXPECT_EQ(ReadFile(File("limited.bmp")), earlier);
    EXPECT_EQ(Names(), (std::set<std::string>{"errors.txt", "in.png", "limited.bmp"}));

    struct stat device {};
    if (stat("/dev/full", &device) != 0) GTEST_SKIP() << "no /dev/full";
    std::filesystem::create_symlink("/dev/full", File("full.bmp"));
    EXPECT_EQ(convert(File("full.bmp"), 0), 1);
    EXPECT_EQ(told(), "pngconv: EFCreateError: Cannot create file \"" + File("full.bmp") + "\". " +
                          std::strerror(ENOSPC) + "\n");
}

TEST_F(ConverterTest, GreyscaleWithLayoutChunksBecomesAValidPaletteFile) {
    Write("in.png", Stream({Chunk("IHDR", IHDRBody(1, 1, 8, 0)), Chunk("sBIT", {5}), Chunk("bKGD", {0, 9}),
                            Chunk("IDAT", Deflate({0, 77})), Chunk("IEND", {})}));
    ASSERT_EQ(Run("'" + File("in.png") + "' '" + File("out.png") + "'"), 0);
    EXPECT_TRUE(PngcheckAcceptsFile(File("out.png")));
}

}  // namespace
}  // namespace pg::decodetest
