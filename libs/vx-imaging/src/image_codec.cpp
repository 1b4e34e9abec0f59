/*
 * Decodes pictures held in memory through libpng, libjpeg and libtiff, shrinks them and writes
 * PNG. decode_picture picks the decoder by signature, and each decoder reads the header, passes
 * the declared size to check_declared and only then allocates the Picture. The PNG and JPEG
 * libraries report errors by longjmp, so their work runs in a helper that calls setjmp, while the
 * objects it fills live in a heap state owned by the caller. libtiff reports through return values
 * and a handler that stores its text. Whatever the library, failures leave as an ImageError.
 */
#include "vx/imaging/image_codec.hpp"

#include <algorithm>
#include <cmath>
#include <csetjmp>
#include <cstdio>
#include <cstring>
#include <memory>

#include <jpeglib.h>
#include <jerror.h>
#include <png.h>
#include <tiffio.h>

namespace vx::imaging {

namespace {

using Bytes = std::span<const std::uint8_t>;

ImageError fail(ImageErrorKind kind, std::string text) { return ImageError{kind, std::move(text)}; }

// Refuses a declared picture before anything of its size is allocated.
// What a decode may hold: sample bytes, and pixels.
struct Limits {
  // Counts the decoded samples, not the size of the file.
  std::uint64_t sample_bytes = 0;
  std::uint64_t pixels = UINT64_MAX;
};

// The decoders call this with the form they will store, not the form in the file. A 4000 x 3000
// picture with 4 channels of 2 bytes needs 12,000,000 pixels and 96,000,000 bytes.
std::expected<void, ImageError> check_declared(std::uint64_t width, std::uint64_t height, std::uint64_t channels,
                                               std::uint64_t bytes_per_sample, const Limits& bound) {
  if (width == 0 || height == 0) return std::unexpected(fail(ImageErrorKind::Damaged, "a side of the picture is 0"));
  // Each factor is below 2^32 and the product is checked step by step, so
  // nothing here overflows.
  std::uint64_t need = width * height;
  // A pixel takes at least one byte, so a pixel count above the byte bound is already too large,
  // before channels and depth are counted.
  if (need > bound.pixels || need > bound.sample_bytes) return std::unexpected(fail(ImageErrorKind::TooLarge, "the picture is too large to decode"));
  need *= channels * bytes_per_sample;
  if (need > bound.sample_bytes) return std::unexpected(fail(ImageErrorKind::TooLarge, "the picture is too large to decode"));
  return {};
}

// The fields are set before the resize because row_bytes() is computed from them: 100 pixels of
// 16-bit RGB make rows of 600 bytes. Call check_declared first, as this allocates the full size.
Picture empty_picture(std::uint32_t width, std::uint32_t height, std::uint32_t channels, std::uint32_t depth) {
  Picture p;
  p.width = width;
  p.height = height;
  p.channels = channels;
  p.bit_depth = depth;
  p.samples.resize(p.row_bytes() * height);
  return p;
}

// ---- PNG -----------------------------------------------------------------

struct PngState {
  // Decoding uses the input, the position, the bound and the picture; encoding uses only `out`.
  // Both use `rows` and `error`. The input is a view, so the caller's bytes must outlive the call.
  Bytes in;
  std::size_t at = 0;
  Limits bound;
  std::string error;
  bool too_large = false;
  Picture picture;
  std::vector<png_bytep> rows;
  std::vector<std::uint8_t> out;
};

// libpng requires that an error handler does not return. The text is stored first, then the jump
// lands at the setjmp of png_decode_into or png_encode_from, which returns false.
void png_failed(png_structp png, png_const_charp message) {
  static_cast<PngState*>(png_get_error_ptr(png))->error = message ? message : "PNG error";
  png_longjmp(png, 1);
}

// Replaces libpng's default, which prints to stderr. A warning does not fail the picture.
void png_warned(png_structp, png_const_charp) {}

void png_read_bytes(png_structp png, png_bytep data, png_size_t length) {
  auto* s = static_cast<PngState*>(png_get_io_ptr(png));
  // `at` never passes the size, so the subtraction cannot wrap. png_error does not return, so a
  // short input never reaches the copy.
  if (s->in.size() - s->at < length) png_error(png, "the PNG data ends early");
  std::memcpy(data, s->in.data() + s->at, length);
  s->at += length;
}

// Every C++ object lives in `s`, outside the frame that longjmp returns to.
bool png_decode_into(png_structp png, png_infop info, PngState& s) {
  // setjmp returns 0 on the first pass and nonzero when png_failed jumps back here. The jump runs
  // no destructors, so an object that owns memory must not be a local while libpng can fail.
  if (setjmp(png_jmpbuf(png))) return false;
  png_set_read_fn(png, &s, png_read_bytes);
  // A chunk can be no longer than the file; private chunks may pad a file.
  png_set_chunk_malloc_max(png, std::max<png_alloc_size_t>(s.in.size(), 1));
  png_read_info(png, info);
  png_uint_32 width = 0, height = 0;
  int depth = 0, color = 0, interlace = 0;
  png_get_IHDR(png, info, &width, &height, &depth, &color, &interlace, nullptr, nullptr);
  const bool trns = png_get_valid(png, info, PNG_INFO_tRNS) != 0;
  std::uint32_t channels = 0;
  // Predicts the channels after the conversions requested below. A tRNS chunk turns into an alpha
  // channel, so a palette picture gives 4 channels with it and 3 without.
  switch (color) {
    case PNG_COLOR_TYPE_GRAY: channels = trns ? 2 : 1; break;
    case PNG_COLOR_TYPE_GRAY_ALPHA: channels = 2; break;
    case PNG_COLOR_TYPE_PALETTE: channels = trns ? 4 : 3; break;
    case PNG_COLOR_TYPE_RGB: channels = trns ? 4 : 3; break;
    case PNG_COLOR_TYPE_RGB_ALPHA: channels = 4; break;
    default: s.error = "unknown PNG colour type"; return false;
  }
  // Depths of 1, 2 and 4 bits are widened to 8, so the bound is checked against a full byte per
  // sample, not the packed size.
  const std::uint32_t out_depth = depth == 16 ? 16 : 8;
  if (auto ok = check_declared(width, height, channels, out_depth / 8, s.bound); !ok) {
    s.too_large = true;
    s.error = ok.error().text;
    return false;
  }
  // The conversions must be requested before png_read_update_info, which applies them to the
  // layout that libpng reports afterwards.
  if (color == PNG_COLOR_TYPE_PALETTE) png_set_palette_to_rgb(png);
  if (color == PNG_COLOR_TYPE_GRAY && depth < 8) png_set_expand_gray_1_2_4_to_8(png);
  if (trns) png_set_tRNS_to_alpha(png);
  png_set_interlace_handling(png);
  png_read_update_info(png, info);
  // libpng writes rows in its own layout into buffers sized from the prediction. If the two
  // differed, a row could run past its place in the buffer.
  if (png_get_channels(png, info) != channels || png_get_bit_depth(png, info) != out_depth) {
    s.error = "unexpected PNG sample layout";
    return false;
  }
  s.picture = empty_picture(width, height, channels, out_depth);
  s.rows.resize(height);
  // The pointers lead into `samples`, which must not be resized until the image has been read.
  for (std::uint32_t y = 0; y < height; ++y) s.rows[y] = s.picture.samples.data() + std::size_t{y} * s.picture.row_bytes();
  png_read_image(png, s.rows.data());
  // Reads the chunks after the pixels up to the end mark, so a file cut off there fails even
  // though its pixels were complete.
  png_read_end(png, nullptr);
  return true;
}

std::expected<Picture, ImageError> decode_png(Bytes bytes, const Limits& bound) {
  auto s = std::make_unique<PngState>();
  s->in = bytes;
  s->bound = bound;
  png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, s.get(), png_failed, png_warned);
  if (!png) return std::unexpected(fail(ImageErrorKind::Damaged, "PNG decoder unavailable"));
  png_infop info = png_create_info_struct(png);
  const bool ok = info != nullptr && png_decode_into(png, info, *s);
  // Runs on success and failure alike. The picture and the error text belong to `s`, so both are
  // still there afterwards.
  png_destroy_read_struct(&png, info ? &info : nullptr, nullptr);
  if (!ok) return std::unexpected(fail(s->too_large ? ImageErrorKind::TooLarge : ImageErrorKind::Damaged, s->error));
  return std::move(s->picture);
}

void png_write_bytes(png_structp png, png_bytep data, png_size_t length) {
  auto* s = static_cast<PngState*>(png_get_io_ptr(png));
  s->out.insert(s->out.end(), data, data + length);
}

// Must be given although it does nothing: with a null pointer libpng would use its default flush,
// which treats the I/O pointer as a FILE.
void png_flush_nothing(png_structp) {}

bool png_encode_from(png_structp png, png_infop info, PngState& s, const Picture& p) {
  if (setjmp(png_jmpbuf(png))) return false;
  int color = 0;
  // encode_png does not check the channel count, so a picture with 0 or more than 4 channels is
  // turned away here.
  switch (p.channels) {
    case 1: color = PNG_COLOR_TYPE_GRAY; break;
    case 2: color = PNG_COLOR_TYPE_GRAY_ALPHA; break;
    case 3: color = PNG_COLOR_TYPE_RGB; break;
    case 4: color = PNG_COLOR_TYPE_RGB_ALPHA; break;
    default: s.error = "no PNG colour type for this picture"; return false;
  }
  png_set_write_fn(png, &s, png_write_bytes, png_flush_nothing);
  // 16-bit samples need no byte swap, because Picture already stores the most significant byte
  // first, as PNG does.
  png_set_IHDR(png, info, p.width, p.height, static_cast<int>(p.bit_depth), color, PNG_INTERLACE_NONE,
               PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
  // Allows each filter type, so libpng chooses one row by row. With level 9 this trades time for a
  // smaller file.
  png_set_filter(png, PNG_FILTER_TYPE_BASE, PNG_ALL_FILTERS);
  png_set_compression_level(png, 9);
  png_write_info(png, info);
  s.rows.resize(p.height);
  for (std::uint32_t y = 0; y < p.height; ++y) {
    // libpng's row type is not const, but writing only reads the samples.
    s.rows[y] = const_cast<png_bytep>(p.samples.data() + std::size_t{y} * p.row_bytes());
  }
  png_write_image(png, s.rows.data());
  png_write_end(png, nullptr);
  return true;
}

// ---- JPEG ----------------------------------------------------------------

struct JpegState {
  // Must stay the first member: the callbacks receive only cinfo->err and cast that address back
  // to the whole JpegState.
  jpeg_error_mgr err{};
  std::jmp_buf jump{};
  std::string error;
  bool ended_early = false;
  bool too_large = false;
  Picture picture;
  // One row of four ink values per pixel, used only for CMYK pictures before they are turned into
  // RGB.
  std::vector<std::uint8_t> cmyk_row;
};

// libjpeg expects error_exit not to return. The message is formatted while `cinfo` is still
// intact, then control goes back to the setjmp in jpeg_decode_into.
void jpeg_failed(j_common_ptr cinfo) {
  auto* s = reinterpret_cast<JpegState*>(cinfo->err);
  char text[JMSG_LENGTH_MAX] = {};
  (*cinfo->err->format_message)(cinfo, text);
  s->error = text;
  std::longjmp(s->jump, 1);
}

void jpeg_message(j_common_ptr cinfo, int level) {
  // Only a warning that the data ran out marks the picture as damaged: the
  // file ended (JWRN_JPEG_EOF), or a marker came before the frame's last
  // block (JWRN_HIT_MARKER: a picture cut short, or a frame header declaring
  // more than its data holds; libjpeg fills the rest with grey). Other
  // warnings are common in pictures that decode well.
  const int code = cinfo->err->msg_code;
  if (level < 0 && (code == JWRN_JPEG_EOF || code == JWRN_HIT_MARKER))
    reinterpret_cast<JpegState*>(cinfo->err)->ended_early = true;
}

bool jpeg_decode_into(jpeg_decompress_struct& cinfo, JpegState& s, Bytes bytes, const Limits& bound) {
  // Must come before the first libjpeg call, as each of them can end in jpeg_failed. What has to
  // survive the jump is in `s` or `cinfo`, both owned by decode_jpeg.
  if (setjmp(s.jump)) return false;
  jpeg_create_decompress(&cinfo);
  jpeg_mem_src(&cinfo, const_cast<unsigned char*>(bytes.data()), static_cast<unsigned long>(bytes.size()));
  if (jpeg_read_header(&cinfo, TRUE) != JPEG_HEADER_OK) {
    s.error = "no JPEG picture";
    return false;
  }
  // libjpeg converts YCCK to CMYK but not to RGB, so both forms are requested as CMYK and turned
  // into RGB row by row below.
  const bool cmyk = cinfo.jpeg_color_space == JCS_CMYK || cinfo.jpeg_color_space == JCS_YCCK;
  const bool grey = cinfo.jpeg_color_space == JCS_GRAYSCALE;
  const std::uint32_t channels = grey ? 1 : 3;
  if (auto ok = check_declared(cinfo.image_width, cinfo.image_height, channels, 1, bound); !ok) {
    s.too_large = true;
    s.error = ok.error().text;
    return false;
  }
  cinfo.out_color_space = cmyk ? JCS_CMYK : grey ? JCS_GRAYSCALE : JCS_RGB;
  // Progressive pictures buffer their coefficients; the same bound holds.
  cinfo.mem->max_memory_to_use = static_cast<long>(std::min<std::uint64_t>(bound.sample_bytes, 0x7fffffff));
  jpeg_start_decompress(&cinfo);
  s.picture = empty_picture(cinfo.output_width, cinfo.output_height, channels, 8);
  if (cmyk) s.cmyk_row.resize(std::size_t{cinfo.output_width} * 4);
  // Pictures with an Adobe marker store CMYK inverted, as nearly all do.
  const bool inverted = cinfo.saw_Adobe_marker != 0;
  while (cinfo.output_scanline < cinfo.output_height) {
    // Taken before the read, because jpeg_read_scanlines advances output_scanline.
    const std::uint32_t y = cinfo.output_scanline;
    std::uint8_t* row = s.picture.samples.data() + std::size_t{y} * s.picture.row_bytes();
    JSAMPROW target = cmyk ? s.cmyk_row.data() : row;
    if (jpeg_read_scanlines(&cinfo, &target, 1) != 1) {
      s.error = "the JPEG data ends early";
      return false;
    }
    if (cmyk) {
      for (std::uint32_t x = 0; x < cinfo.output_width; ++x) {
        const std::uint8_t* k4 = s.cmyk_row.data() + std::size_t{x} * 4;
        // From here 255 means no ink, whichever way the file stores it.
        const unsigned k = inverted ? k4[3] : 255u - k4[3];
        for (int c = 0; c < 3; ++c) {
          const unsigned ink = inverted ? k4[c] : 255u - k4[c];
          // Scales the colour by the black channel, and adding 127 rounds to the nearest value.
          // With 200 and 128 this is (25600 + 127) / 255 = 100.
          row[std::size_t{x} * 3 + c] = static_cast<std::uint8_t>((ink * k + 127) / 255);
        }
      }
    }
  }
  jpeg_finish_decompress(&cinfo);
  // Checked at the end because the warning can come during any row and libjpeg carries on with
  // filler. The filled picture is dropped, not returned.
  if (s.ended_early) {
    s.error = "the JPEG data ends early";
    return false;
  }
  return true;
}

std::expected<Picture, ImageError> decode_jpeg(Bytes bytes, const Limits& bound) {
  auto s = std::make_unique<JpegState>();
  auto cinfo = std::make_unique<jpeg_decompress_struct>();
  // The error manager must be in place before jpeg_create_decompress, which can already report
  // errors through it. The two handlers replace defaults that would exit the process and print to
  // stderr.
  cinfo->err = jpeg_std_error(&s->err);
  s->err.error_exit = jpeg_failed;
  s->err.emit_message = jpeg_message;
  const bool ok = jpeg_decode_into(*cinfo, *s, bytes, bound);
  // Also valid when creation failed early, because the struct starts zeroed and libjpeg skips a
  // null memory manager.
  jpeg_destroy_decompress(cinfo.get());
  if (!ok) return std::unexpected(fail(s->too_large ? ImageErrorKind::TooLarge : ImageErrorKind::Damaged, s->error));
  return std::move(s->picture);
}

// ---- TIFF ----------------------------------------------------------------

struct TiffSource {
  Bytes in;
  // May lie beyond the end after a seek; tiff_read then finds nothing left.
  toff_t at = 0;
  std::string error;
};

tmsize_t tiff_read(thandle_t h, void* buf, tmsize_t size) {
  auto* s = static_cast<TiffSource*>(h);
  if (size < 0) return -1;
  // Gives what is there instead of failing: at position 90 of 100 bytes, a request for 20 returns
  // 10, and libtiff sees the short count.
  const toff_t left = s->at < s->in.size() ? s->in.size() - s->at : 0;
  const toff_t n = std::min<toff_t>(left, static_cast<toff_t>(size));
  if (n > 0) std::memcpy(buf, s->in.data() + s->at, n);
  s->at += n;
  return static_cast<tmsize_t>(n);
}
tmsize_t tiff_write(thandle_t, void*, tmsize_t) { return -1; }
toff_t tiff_seek(thandle_t h, toff_t off, int whence) {
  auto* s = static_cast<TiffSource*>(h);
  toff_t base = whence == SEEK_SET ? 0 : whence == SEEK_CUR ? s->at : s->in.size();
  s->at = base + off;
  return s->at;
}
// The bytes belong to the caller, so there is nothing to release.
int tiff_close(thandle_t) { return 0; }
toff_t tiff_size(thandle_t h) { return static_cast<TiffSource*>(h)->in.size(); }

int tiff_error(TIFF*, void* user, const char* module, const char* fmt, va_list ap) {
  char text[512];
  std::vsnprintf(text, sizeof text, fmt, ap);
  auto* s = static_cast<TiffSource*>(user);
  // Keeps the first message of a file; later ones do not replace it. Returning 1 tells libtiff the
  // error is handled, so its global handler is not called as well.
  if (s->error.empty()) s->error = std::string(module ? module : "TIFF") + ": " + text;
  return 1;
}
int tiff_warning(TIFF*, void*, const char*, const char*, va_list) { return 1; }

struct TiffCloser {
  void operator()(TIFF* t) const { TIFFClose(t); }
};

std::expected<Picture, ImageError> decode_tiff(Bytes bytes, const Limits& bound) {
  // Declared before `tif` so that it is destroyed after it: libtiff may still use this address
  // while closing.
  TiffSource src{bytes, 0, {}};
  std::unique_ptr<TIFFOpenOptions, decltype(&TIFFOpenOptionsFree)> opts(TIFFOpenOptionsAlloc(), &TIFFOpenOptionsFree);
  if (!opts) return std::unexpected(fail(ImageErrorKind::Damaged, "TIFF decoder unavailable"));
  TIFFOpenOptionsSetErrorHandlerExtR(opts.get(), tiff_error, &src);
  TIFFOpenOptionsSetWarningHandlerExtR(opts.get(), tiff_warning, &src);
  // Caps each single allocation inside libtiff at the same byte bound, so values in the file
  // cannot ask for more before check_declared has run.
  TIFFOpenOptionsSetMaxSingleMemAlloc(opts.get(), static_cast<tmsize_t>(std::min<std::uint64_t>(bound.sample_bytes, INT64_MAX)));
  // The "m" turns memory mapping off, which is why the two mapping callbacks can be null.
  std::unique_ptr<TIFF, TiffCloser> tif(TIFFClientOpenExt("picture", "rm", &src, tiff_read, tiff_write, tiff_seek,
                                                          tiff_close, tiff_size, nullptr, nullptr, opts.get()));
  // Prefers libtiff's own message; `what` is used when the handler recorded none.
  auto damaged = [&](const char* what) {
    return std::unexpected(fail(ImageErrorKind::Damaged, src.error.empty() ? what : src.error));
  };
  if (!tif) return damaged("no TIFF picture");
  std::uint32_t width = 0, height = 0;
  std::uint16_t spp = 1, depth = 1, format = SAMPLEFORMAT_UINT, photometric = 0, planar = PLANARCONFIG_CONTIG;
  if (!TIFFGetField(tif.get(), TIFFTAG_IMAGEWIDTH, &width) || !TIFFGetField(tif.get(), TIFFTAG_IMAGELENGTH, &height)) {
    return damaged("the TIFF picture has no size");
  }
  TIFFGetFieldDefaulted(tif.get(), TIFFTAG_SAMPLESPERPIXEL, &spp);
  TIFFGetFieldDefaulted(tif.get(), TIFFTAG_BITSPERSAMPLE, &depth);
  TIFFGetFieldDefaulted(tif.get(), TIFFTAG_SAMPLEFORMAT, &format);
  TIFFGetFieldDefaulted(tif.get(), TIFFTAG_PLANARCONFIG, &planar);
  // A file without this tag is read as RGB from three samples up and otherwise as grey with 0 as
  // black.
  if (!TIFFGetField(tif.get(), TIFFTAG_PHOTOMETRIC, &photometric)) photometric = spp >= 3 ? PHOTOMETRIC_RGB : PHOTOMETRIC_MINISBLACK;
  if (format == SAMPLEFORMAT_IEEEFP) {
    return std::unexpected(fail(ImageErrorKind::Unsupported, "floating-point samples have no PNG form"));
  }
  const bool grey = photometric == PHOTOMETRIC_MINISBLACK || photometric == PHOTOMETRIC_MINISWHITE;
  // These forms match a Picture row for row, so they are read without conversion and 16-bit
  // samples keep their depth. A form added here must have the same sample layout as Picture.
  const bool direct = format == SAMPLEFORMAT_UINT && planar == PLANARCONFIG_CONTIG && !TIFFIsTiled(tif.get()) &&
                      (depth == 8 || depth == 16) &&
                      ((grey && (spp == 1 || spp == 2)) || (photometric == PHOTOMETRIC_RGB && (spp == 3 || spp == 4)));
  if (direct) {
    if (auto ok = check_declared(width, height, spp, depth / 8, bound); !ok) return std::unexpected(ok.error());
    Picture p = empty_picture(width, height, spp, depth);
    for (std::uint32_t y = 0; y < height; ++y) {
      std::uint8_t* row = p.samples.data() + std::size_t{y} * p.row_bytes();
      if (TIFFReadScanline(tif.get(), row, y, 0) < 0) return damaged("the TIFF data is damaged");
      const std::size_t n = std::size_t{width} * spp;
      if (depth == 16) {
        // libtiff hands over native-endian samples; the picture keeps PNG's order.
        for (std::size_t i = 0; i < n; ++i) {
          std::uint16_t v;
          // Copied through a variable because the row is a byte buffer. The value is then split by
          // shifts, which gives the same byte order on any machine.
          std::memcpy(&v, row + 2 * i, 2);
          // Here 0 means white, so grey is inverted: 0x1234 becomes 0xEDCB, stored as ED CB. With
          // two samples per pixel the odd ones are alpha and stay as they are.
          if (photometric == PHOTOMETRIC_MINISWHITE && (spp == 1 || i % 2 == 0)) v = static_cast<std::uint16_t>(0xffff - v);
          row[2 * i] = static_cast<std::uint8_t>(v >> 8);
          row[2 * i + 1] = static_cast<std::uint8_t>(v & 0xff);
        }
      } else if (photometric == PHOTOMETRIC_MINISWHITE) {
        // Steps by whole pixels, so only the grey sample is inverted and an alpha after it is left
        // alone.
        for (std::size_t i = 0; i < n; i += spp) row[i] = static_cast<std::uint8_t>(255 - row[i]);
      }
    }
    return p;
  }
  // Every other form (palette, CMYK, YCbCr, tiles, planes, 1 to 4 bits) goes
  // through libtiff's own conversion to 8-bit RGBA.
  char why[1024] = {};
  if (!TIFFRGBAImageOK(tif.get(), why)) return std::unexpected(fail(ImageErrorKind::Damaged, why));
  // Checked again with 4 channels of one byte, whatever the file declares, because that is the
  // form this path produces.
  if (auto ok = check_declared(width, height, 4, 1, bound); !ok) return std::unexpected(ok.error());
  std::vector<std::uint32_t> raster(std::size_t{width} * height);
  // Asks for the top row first; libtiff's plain RGBA call would start at the bottom left.
  if (!TIFFReadRGBAImageOriented(tif.get(), width, height, raster.data(), ORIENTATION_TOPLEFT, 0)) {
    return damaged("the TIFF data is damaged");
  }
  Picture p = empty_picture(width, height, 4, 8);
  // Each raster entry packs four samples into one 32-bit word. The macros take them out by value,
  // so the result does not depend on the machine's byte order.
  for (std::size_t i = 0; i < raster.size(); ++i) {
    p.samples[i * 4 + 0] = static_cast<std::uint8_t>(TIFFGetR(raster[i]));
    p.samples[i * 4 + 1] = static_cast<std::uint8_t>(TIFFGetG(raster[i]));
    p.samples[i * 4 + 2] = static_cast<std::uint8_t>(TIFFGetB(raster[i]));
    p.samples[i * 4 + 3] = static_cast<std::uint8_t>(TIFFGetA(raster[i]));
  }
  return p;
}

bool starts_with(Bytes bytes, std::initializer_list<std::uint8_t> sig) {
  // The length is tested first, so a short or empty input is never read past its end.
  return bytes.size() >= sig.size() && std::equal(sig.begin(), sig.end(), bytes.begin());
}

}  // namespace

std::expected<ImageFormat, ImageError> sniff_image_format(Bytes bytes) {
  if (starts_with(bytes, {0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n'})) return ImageFormat::Png;
  if (starts_with(bytes, {0xff, 0xd8, 0xff})) return ImageFormat::Jpeg;
  // "II" marks little-endian and "MM" big-endian files; 42 is classic TIFF and 43 is BigTIFF.
  if (starts_with(bytes, {'I', 'I', 42, 0}) || starts_with(bytes, {'M', 'M', 0, 42}) ||
      starts_with(bytes, {'I', 'I', 43, 0}) || starts_with(bytes, {'M', 'M', 0, 43})) {
    return ImageFormat::Tiff;
  }
  return std::unexpected(fail(ImageErrorKind::UnknownFormat, "not a PNG, JPEG or TIFF picture"));
}

std::expected<Picture, ImageError> decode_picture(Bytes bytes, std::uint64_t max_sample_bytes, std::uint64_t max_pixels) {
  auto format = sniff_image_format(bytes);
  if (!format) return std::unexpected(format.error());
  const Limits bound{max_sample_bytes, max_pixels};
  switch (*format) {
    case ImageFormat::Png: return decode_png(bytes, bound);
    case ImageFormat::Jpeg: return decode_jpeg(bytes, bound);
    case ImageFormat::Tiff: return decode_tiff(bytes, bound);
  }
  return std::unexpected(fail(ImageErrorKind::UnknownFormat, "not a PNG, JPEG or TIFF picture"));
}

PictureSize fit_within(std::uint32_t width, std::uint32_t height, std::uint32_t box) {
  if (width <= box && height <= box) return {width, height};
  // The smaller ratio makes both sides fit. For 3000 x 2000 in a box of 1000 it is 1/3, which
  // gives 1000 x 667.
  const double ratio = std::min(static_cast<double>(box) / width, static_cast<double>(box) / height);
  auto side = [&](std::uint32_t s) {
    const double scaled = std::round(static_cast<double>(s) * ratio);  // halves away from zero
    // Keeps a very thin picture from losing a side: 10000 x 2 in a box of 100 would round to a
    // height of 0, and becomes 100 x 1.
    return static_cast<std::uint32_t>(std::clamp(scaled, 1.0, static_cast<double>(box)));
  };
  return {side(width), side(height)};
}

Picture shrink_picture(const Picture& src, PictureSize size) {
  // A requested size above the source is cut to the source, so this never enlarges. The block
  // boundaries below rely on it.
  const std::uint32_t nw = std::clamp<std::uint32_t>(size.width, 1, std::max<std::uint32_t>(src.width, 1));
  const std::uint32_t nh = std::clamp<std::uint32_t>(size.height, 1, std::max<std::uint32_t>(src.height, 1));
  const std::uint32_t ch = src.channels;
  const bool wide = src.bit_depth == 16;
  Picture out = empty_picture(nw, nh, ch, src.bit_depth);
  // Source column where each result column's block starts; the last entry ends
  // the last block. Every block is at least one pixel wide because nw <= width.
  std::vector<std::uint32_t> col(nw + 1);
  // Width 10 shrunk to 4 gives starts 0, 2, 5, 7 and the end 10, so the blocks are 2, 3, 2 and 3
  // wide and no column is skipped or used twice. The product is taken in 64 bits because it can
  // exceed 32.
  for (std::uint32_t x = 0; x <= nw; ++x) col[x] = static_cast<std::uint32_t>(std::uint64_t{x} * src.width / nw);
  // Holds the totals for one result row and is cleared for the next, so memory does not grow with
  // the height.
  std::vector<std::uint64_t> sums(std::size_t{nw} * ch);
  auto sample = [&](const std::uint8_t* row, std::size_t i) -> std::uint64_t {
    return wide ? (std::uint64_t{row[2 * i]} << 8) | row[2 * i + 1] : row[i];
  };
  for (std::uint32_t y = 0; y < nh; ++y) {
    // Rows are divided by the same rule as the columns: y1 of one row is y0 of the next.
    const auto y0 = static_cast<std::uint32_t>(std::uint64_t{y} * src.height / nh);
    const auto y1 = static_cast<std::uint32_t>(std::uint64_t{y + 1} * src.height / nh);
    std::fill(sums.begin(), sums.end(), 0);
    for (std::uint32_t sy = y0; sy < y1; ++sy) {
      const std::uint8_t* row = src.samples.data() + std::size_t{sy} * src.row_bytes();
      for (std::uint32_t x = 0; x < nw; ++x) {
        std::uint64_t* acc = sums.data() + std::size_t{x} * ch;
        for (std::uint32_t sx = col[x]; sx < col[x + 1]; ++sx) {
          for (std::uint32_t c = 0; c < ch; ++c) acc[c] += sample(row, std::size_t{sx} * ch + c);
        }
      }
    }
    std::uint8_t* dst = out.samples.data() + std::size_t{y} * out.row_bytes();
    for (std::uint32_t x = 0; x < nw; ++x) {
      const std::uint64_t count = std::uint64_t{y1 - y0} * (col[x + 1] - col[x]);
      for (std::uint32_t c = 0; c < ch; ++c) {
        const std::size_t i = std::size_t{x} * ch + c;
        // Adding half the count rounds to nearest with halves up: a total of 10 over 4 pixels
        // gives (10 + 2) / 4 = 3.
        const std::uint64_t mean = (sums[i] + count / 2) / count;
        if (wide) {
          dst[2 * i] = static_cast<std::uint8_t>(mean >> 8);
          dst[2 * i + 1] = static_cast<std::uint8_t>(mean & 0xff);
        } else {
          dst[i] = static_cast<std::uint8_t>(mean);
        }
      }
    }
  }
  return out;
}

std::expected<std::vector<std::uint8_t>, ImageError> encode_png(const Picture& picture) {
  // The exact length matters because png_encode_from builds row pointers from the height and row
  // size without checking them against the buffer.
  if (picture.width == 0 || picture.height == 0 || (picture.bit_depth != 8 && picture.bit_depth != 16) ||
      picture.samples.size() != picture.row_bytes() * picture.height) {
    return std::unexpected(fail(ImageErrorKind::Unsupported, "no PNG form for this picture"));
  }
  auto s = std::make_unique<PngState>();
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, s.get(), png_failed, png_warned);
  if (!png) return std::unexpected(fail(ImageErrorKind::Damaged, "PNG encoder unavailable"));
  png_infop info = png_create_info_struct(png);
  const bool ok = info != nullptr && png_encode_from(png, info, *s, picture);
  png_destroy_write_struct(&png, info ? &info : nullptr);
  if (!ok) return std::unexpected(fail(ImageErrorKind::Damaged, s->error));
  return std::move(s->out);
}

}  // namespace vx::imaging
