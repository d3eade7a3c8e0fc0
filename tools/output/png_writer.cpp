/*
 * Turns decoded pictures into numbered PNG files in one directory, using libpng directly on a
 * stdio file. The factory makes sure that the directory exists before it hands out a writer, so
 * picture() only has to convert, optionally draw the overlay, and encode. A failed file does not
 * stop the run: it is remembered in a flag that the caller reads through failed(). Without libpng
 * the same functions exist, but the factory returns null with the reason.
 */
#include "output/png_writer.h"

#include <sys/stat.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "output/overlay.h"

#if ZR_HAVE_PNG
#include <png.h>
#endif

namespace decode {

#if ZR_HAVE_PNG

namespace {

// False with why set on failure. Errors inside libpng jump back to the setjmp below, so the
// cleanup after the branch is shared by success and failure.
bool writePng(const std::string &path, RgbImage &img, std::string &why)
{
    std::FILE *f = std::fopen(path.c_str(), "wb");
    if (!f) {
        why = path + ": " + std::strerror(errno);
        return false;
    }
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png ? png_create_info_struct(png) : nullptr;
    bool ok = png && info;
    // No custom error handler is set, so libpng prints its message itself and then jumps here with
    // a nonzero value, which leads to the else branch.
    if (ok && setjmp(png_jmpbuf(png)) == 0) {
        png_init_io(png, f);
        png_set_IHDR(png, info, static_cast<png_uint_32>(img.width),
                     static_cast<png_uint_32>(img.height), 8, PNG_COLOR_TYPE_RGB,
                     PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
        png_set_compression_level(png, 3);
        png_write_info(png, info);
        for (int y = 0; y < img.height; ++y)
            png_write_row(png, img.at(0, y));
        png_write_end(png, nullptr);
    } else {
        ok = false;
    }
    png_destroy_write_struct(&png, &info);
    // fclose stands first so that it runs even when ok is already false. Its result matters
    // because buffered bytes may reach the disk only now.
    ok = std::fclose(f) == 0 && ok;
    if (!ok)
        why = path + ": writing the PNG failed";
    return ok;
}

class PngWriter : public PngOutput {
public:
    PngWriter(std::string dir, long onlyFrame, bool overlay)
        : dir_(std::move(dir))
        , only_(onlyFrame)
        , overlay_(overlay)
    {
    }
    void picture(const Picture &pic, const FrameInfo &info) override
    {
        // Advances for skipped pictures too, so file numbers follow the stream and only_ counts
        // from 0.
        const long n = count_++;
        if (only_ >= 0 && n != only_)
            return;
        RgbImage img = toRgb(pic);
        if (overlay_)
            drawOverlay(img, pic, info);
        char name[32];
        std::snprintf(name, sizeof name, "/frame-%05ld.png", n);
        std::string why;
        // Later pictures are still tried after a failure, but only the first one is reported;
        // failed_ is never reset.
        if (!writePng(dir_ + name, img, why) && !failed_) {
            std::fprintf(stderr, "zrmp4-decode: %s\n", why.c_str());
            failed_ = true;
        }
    }

    bool failed() const override { return failed_; }

private:
    std::string dir_;
    long only_;
    bool overlay_;
    long count_ = 0;
    bool failed_ = false;
};

}  // namespace

std::string pngLibrary() { return std::string("libpng ") + png_get_libpng_ver(nullptr); }

std::unique_ptr<PngOutput> makePngWriter(const std::string &dir, long onlyFrame, bool overlay,
                                         std::string &why)
{
    struct stat st;
    // An existing path skips mkdir. Only the last directory of the path is created, so its parent
    // must exist.
    if (stat(dir.c_str(), &st) != 0 && mkdir(dir.c_str(), 0777) != 0) {
        why = dir + ": " + std::strerror(errno);
        return nullptr;
    }
    // Checked again because the first stat also succeeds for an ordinary file.
    if (stat(dir.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) {
        why = dir + ": not a directory";
        return nullptr;
    }
    return std::make_unique<PngWriter>(dir, onlyFrame, overlay);
}

#else

std::string pngLibrary() { return "none"; }

std::unique_ptr<PngOutput> makePngWriter(const std::string &, long, bool, std::string &why)
{
    why = "built without libpng (it was not found when the tool was configured)";
    return nullptr;
}

#endif

}  // namespace decode
