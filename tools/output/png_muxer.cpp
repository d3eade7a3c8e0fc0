// SPDX-License-Identifier: BSD-2-Clause
// --png: pictures as PNG files through libpng, drawn over with --overlay.
#include "output/muxer.h"

#include <sys/stat.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "output/output_file.h"
#include "output/overlay.h"

#if ZR_HAVE_PNG
#include <png.h>
#endif

namespace decode {

#if ZR_HAVE_PNG

namespace {

// libpng's output and failure, seen from its callbacks.
struct PngTarget {
    // Declared before status so that the initialiser in writePng can open the file first; close()
    // there is called only after libpng has let go of it.
    OutputFile file;
    // Holds the first failed write, which writePng reports ahead of libpng's own message because
    // it names the real cause.
    OutputStatus status;
    char error[128] = "";
};

// libpng hands encoded bytes here through the pointer given to png_set_write_fn. A failed write is
// kept in the target, and png_error then ends the encoding by jumping back into encode().
void writeData(png_structp png, png_bytep data, std::size_t size)
{
    auto *target = static_cast<PngTarget *>(png_get_io_ptr(png));
    bool ok;
    {
        // Over before png_error jumps out of this frame.
        OutputStatus s = target->file.write(data, size);
        // Copied out of the inner scope because s must be destroyed before png_error, whose jump
        // runs no destructors.
        ok = s.ok();
        if (!ok)
            target->status = std::move(s);
    }
    if (!ok)
        png_error(png, "write failed");
}

// Does nothing, yet it must be passed: for a null flush function libpng falls back to its default,
// which takes the I/O pointer for a FILE.
void flushData(png_structp) {}

// Must not return, as libpng requires of an error handler. The message is copied first, cut to 127
// characters, since its storage belongs to libpng.
[[noreturn]] void onError(png_structp png, png_const_charp message)
{
    auto *target = static_cast<PngTarget *>(png_get_error_ptr(png));
    std::snprintf(target->error, sizeof target->error, "%s", message);
    png_longjmp(png, 1);
}

// Drops warnings, which libpng would otherwise print on stderr.
void onWarning(png_structp, png_const_charp) {}

// Encodes img; false when libpng failed (target says why). Only trivial
// objects live in this frame, which libpng's failures jump back to.
bool encode(png_structp png, png_infop info, RgbImage &img)
{
    // Returns 0 when the jump point is set and nonzero when onError jumps here, so each libpng
    // call that can fail below ends in this return.
    if (setjmp(png_jmpbuf(png)))
        return false;
    png_set_IHDR(png, info, static_cast<png_uint_32>(img.width),
                 static_cast<png_uint_32>(img.height), 8, PNG_COLOR_TYPE_RGB, PNG_INTERLACE_NONE,
                 PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    // A low zlib level, trading somewhat larger files for faster encoding.
    png_set_compression_level(png, 3);
    png_write_info(png, info);
    for (int y = 0; y < img.height; ++y)
        png_write_row(png, img.at(0, y));
    png_write_end(png, nullptr);
    return true;
}

// Sets up libpng, lets encode() do what may jump, then tears down in a fixed order. The file is
// closed before any result is examined, so it is closed on failure too, and the close result
// counts only when all before it succeeded.
OutputStatus writePng(const std::string &path, RgbImage &img)
{
    PngTarget target{OutputFile(path), {}};
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, &target, onError, onWarning);
    png_infop info = png ? png_create_info_struct(png) : nullptr;
    if (!png || !info) {
        // Accepts the null pointers left by a failed creation, so one call serves both cases.
        png_destroy_write_struct(&png, &info);
        return {OutputStatus::kFile, path + ": libpng could not start (out of memory)"};
    }
    png_set_write_fn(png, &target, writeData, flushData);
    const bool encoded = encode(png, info, img);
    png_destroy_write_struct(&png, &info);
    OutputStatus closed = target.file.close();
    if (!target.status.ok())
        return target.status;
    if (!encoded)
        return {OutputStatus::kFile, path + ": libpng: " + target.error};
    return closed;
}

// Writes one PNG per picture, or just picture only_ when that is not negative. The directory is
// made when the first picture is due, not in open().
class PngMuxer : public Muxer {
public:
    PngMuxer(std::string dir, long onlyFrame, bool overlay)
        : dir_(std::move(dir))
        , only_(onlyFrame)
        , overlay_(overlay)
    {
    }

    const char *name() const override { return "png"; }

    OutputStatus open(const Picture &, const FrameInfo &, const StreamDescription &) override
    {
        return {};
    }

    OutputStatus write(const Picture &pic, const FrameInfo &info) override
    {
        // Counts skipped pictures as well, so the number in a file name is the picture's position
        // in the stream, starting at 0.
        const long n = count_++;
        if (only_ >= 0 && n != only_)
            return {};
        if (!madeDir_) {
            // A name that already exists is accepted here; madeDir_ keeps later pictures from
            // repeating the call.
            if (mkdir(dir_.c_str(), 0777) != 0 && errno != EEXIST)
                return {OutputStatus::kFile, dir_ + ": " + std::strerror(errno)};
            madeDir_ = true;
        }
        RgbImage img = toRgb(pic);
        if (overlay_)
            drawOverlay(img, pic, info);
        // Large enough for any count: 7 characters, up to 19 digits, 4 for the suffix and the
        // terminator make 31. Picture 7 becomes /frame-00007.png.
        char name[32];
        std::snprintf(name, sizeof name, "/frame-%05ld.png", n);
        return writePng(dir_ + name, img);
    }

    OutputStatus close() override
    {
        // With only_ at 5, the picture was reached once count_ is 6; a count of 5 means pictures 0
        // to 4 came and the one asked for did not.
        if (only_ < 0 || count_ > only_)
            return {};
        return {OutputStatus::kStream, "--png-frame " + std::to_string(only_) +
                                           ": the stream ended after " + std::to_string(count_) +
                                           (count_ == 1 ? " frame" : " frames")};
    }

private:
    std::string dir_;
    long only_;
    bool overlay_;
    long count_ = 0;
    bool madeDir_ = false;
};

}  // namespace

std::string pngLibrary() { return std::string("libpng ") + png_get_libpng_ver(nullptr); }

std::unique_ptr<Muxer> makePngMuxer(const std::string &dir, long onlyFrame, bool overlay,
                                    OutputStatus &why)
{
    why = checkCanCreate(dir, true);
    if (!why.ok())
        return nullptr;
    return std::make_unique<PngMuxer>(dir, onlyFrame, overlay);
}

#else

std::string pngLibrary() { return "none"; }

std::unique_ptr<Muxer> makePngMuxer(const std::string &, long, bool, OutputStatus &why)
{
    why = {OutputStatus::kUsage,
           "--png: built without libpng (it was not found when the tool was configured)"};
    return nullptr;
}

#endif

}  // namespace decode
