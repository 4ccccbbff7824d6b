// Reading and writing a 4096 x 4096 8-bit slice as JPEG and PNG through the program's entry points,
// beside the same encode and decode done directly with libjpeg-turbo and libpng and the same settings
// (quality 100 and the default DCT for JPEG, a 256-entry grey palette at zlib level 6 for PNG). The
// ratios show what the entry points add: calibration property, row order, checks. Each figure is the
// mean of three repetitions, as the machine may be busy.
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include <jpeglib.h>
#include <png.h>

#include "formats/jpeg_png.h"
#include "slice_picture.h"

namespace {

// At one byte per sample a slice holds 4096 × 4096 = 16,777,216 bytes, the amount every benchmark
// here reports per iteration as bytes processed.
constexpr int kSide = 4096;

// The picture is filled once, on the first call, with rows kSide bytes apart, and every benchmark
// reads that same buffer.
const std::vector<uint8_t>& Slice() {
  static const std::vector<uint8_t> pixels = [] {
    std::vector<uint8_t> p(size_t(kSide) * kSide);
    FillSlicePicture(p.data(), kSide, kSide);
    return p;
  }();
  return pixels;
}

// The path uses TMPDIR when it is set and not empty, and /tmp otherwise. For example, "slice.jpg"
// with no TMPDIR gives "/tmp/pk_codecs_bench_slice.jpg".
std::string BenchFile(const char* name) {
  const char* tmp = std::getenv("TMPDIR");
  return std::string(tmp && *tmp ? tmp : "/tmp") + "/pk_codecs_bench_" + name;
}

// The path is computed once and kept, so the read benchmarks open exactly the file that WriteOurs
// wrote.
const std::string& JpegFile() {
  static const std::string path = BenchFile("slice.jpg");
  return path;
}

const std::string& PngFile() {
  static const std::string path = BenchFile("slice.png");
  return path;
}

// The JPEG and the PNG file get the same arguments; only the path differs. The write counts as
// done only when the entry point returns exactly 1, so any other value fails the benchmark.
bool WriteOurs(const std::string& path) {
  const MakerBlock maker = MakeMakerBlock(-1000, 3000, 0);
  return WriteGdiplusImage(path.c_str(), 100, true, Slice().data(), kSide, kSide, 10.0f, 10.0f, &maker, false) == 1;
}

void BM_JpegWrite(benchmark::State& state) {
  for (auto _ : state)
    if (!WriteOurs(JpegFile())) state.SkipWithError("write failed");
  state.SetBytesProcessed(int64_t(state.iterations()) * kSide * kSide);
}

void BM_JpegWriteBare(benchmark::State& state) {
  const std::vector<uint8_t>& pixels = Slice();
  const std::string path = BenchFile("bare.jpg");
  for (auto _ : state) {
    FILE* out = std::fopen(path.c_str(), "wb");
    jpeg_compress_struct cinfo;
    jpeg_error_mgr errors;
    cinfo.err = jpeg_std_error(&errors);
    jpeg_create_compress(&cinfo);
    jpeg_stdio_dest(&cinfo, out);
    cinfo.image_width = kSide;
    cinfo.image_height = kSide;
    cinfo.input_components = 1;
    cinfo.in_color_space = JCS_GRAYSCALE;
    // jpeg_set_defaults must come after the colour space is set, because it picks its defaults
    // from in_color_space; the quality and density set afterwards then override those defaults.
    jpeg_set_defaults(&cinfo);
    jpeg_set_quality(&cinfo, 100, TRUE);
    cinfo.density_unit = 1;
    // With density_unit 1 (dots per inch), 2540 dots per inch gives 25,400 µm / 2540 = 10 µm per
    // pixel.
    cinfo.X_density = cinfo.Y_density = 2540;
    jpeg_start_compress(&cinfo, TRUE);
    for (int y = 0; y < kSide; ++y) {
      // Rows go out bottom-up: scanline y takes slice row kSide − 1 − y, so the first scanline
      // written is row 4095. The cast only fits libjpeg's non-const row type; the rows are only
      // read.
      JSAMPROW row = const_cast<JSAMPROW>(pixels.data() + size_t(kSide - 1 - y) * kSide);
      jpeg_write_scanlines(&cinfo, &row, 1);
    }
    jpeg_finish_compress(&cinfo);
    jpeg_destroy_compress(&cinfo);
    std::fclose(out);
  }
  state.SetBytesProcessed(int64_t(state.iterations()) * kSide * kSide);
}

void BM_JpegRead(benchmark::State& state) {
  // The file is written once, untimed, through the program's own writer, so that both read
  // benchmarks decode the same bytes.
  if (!WriteOurs(JpegFile())) state.SkipWithError("write failed");
  std::vector<uint8_t> pixels(size_t(kSide) * kSide);
  for (auto _ : state) {
    int32_t err = 0;
    // The whole 16 MiB buffer is offered, and only a zero return counts as a failure.
    if (!ReadGdiplusImage(JpegFile().c_str(), pixels.data(), pixels.size(), nullptr, nullptr, &err, 0, 0))
      state.SkipWithError("read failed");
    benchmark::DoNotOptimize(pixels.data());
  }
  state.SetBytesProcessed(int64_t(state.iterations()) * kSide * kSide);
}

void BM_JpegReadBare(benchmark::State& state) {
  if (!WriteOurs(JpegFile())) state.SkipWithError("write failed");
  std::vector<uint8_t> pixels(size_t(kSide) * kSide);
  for (auto _ : state) {
    FILE* in = std::fopen(JpegFile().c_str(), "rb");
    jpeg_decompress_struct cinfo;
    jpeg_error_mgr errors;
    cinfo.err = jpeg_std_error(&errors);
    jpeg_create_decompress(&cinfo);
    jpeg_stdio_src(&cinfo, in);
    jpeg_read_header(&cinfo, TRUE);
    jpeg_start_decompress(&cinfo);
    // output_scanline advances by one per call, so each decoded row lands at its own offset in
    // file order, with no flip.
    while (cinfo.output_scanline < cinfo.output_height) {
      JSAMPROW row = pixels.data() + size_t(cinfo.output_scanline) * kSide;
      jpeg_read_scanlines(&cinfo, &row, 1);
    }
    jpeg_finish_decompress(&cinfo);
    jpeg_destroy_decompress(&cinfo);
    std::fclose(in);
    benchmark::DoNotOptimize(pixels.data());
  }
  state.SetBytesProcessed(int64_t(state.iterations()) * kSide * kSide);
}

void BM_PngWrite(benchmark::State& state) {
  for (auto _ : state)
    if (!WriteOurs(PngFile())) state.SkipWithError("write failed");
  state.SetBytesProcessed(int64_t(state.iterations()) * kSide * kSide);
}

void BM_PngWriteBare(benchmark::State& state) {
  const std::vector<uint8_t>& pixels = Slice();
  const std::string path = BenchFile("bare.png");
  png_color palette[256];
  // Entry i is the grey (i, i, i), so each 8-bit sample serves as both its palette index and its
  // grey level.
  for (int i = 0; i < 256; ++i) palette[i] = {png_byte(i), png_byte(i), png_byte(i)};
  for (auto _ : state) {
    FILE* out = std::fopen(path.c_str(), "wb");
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png_create_info_struct(png);
    png_init_io(png, out);
    png_set_IHDR(png, info, kSide, kSide, 8, PNG_COLOR_TYPE_PALETTE, PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT,
                 PNG_FILTER_TYPE_DEFAULT);
    png_set_PLTE(png, info, palette, 256);
    // 100,000 pixels per metre is 1 m / 100,000 = 10 µm per pixel, matching the JPEG density.
    png_set_pHYs(png, info, 100000, 100000, PNG_RESOLUTION_METER);
    png_set_compression_level(png, 6);
    png_write_info(png, info);
    // The rows use the same bottom-up order as the bare JPEG write, so the two bare writers do the
    // same work as each other.
    for (int y = 0; y < kSide; ++y) png_write_row(png, pixels.data() + size_t(kSide - 1 - y) * kSide);
    png_write_end(png, nullptr);
    png_destroy_write_struct(&png, &info);
    std::fclose(out);
  }
  state.SetBytesProcessed(int64_t(state.iterations()) * kSide * kSide);
}

void BM_PngRead(benchmark::State& state) {
  if (!WriteOurs(PngFile())) state.SkipWithError("write failed");
  std::vector<uint8_t> pixels(size_t(kSide) * kSide);
  for (auto _ : state) {
    int32_t err = 0;
    if (!ReadGdiplusImage(PngFile().c_str(), pixels.data(), pixels.size(), nullptr, nullptr, &err, 0, 0))
      state.SkipWithError("read failed");
    benchmark::DoNotOptimize(pixels.data());
  }
  state.SetBytesProcessed(int64_t(state.iterations()) * kSide * kSide);
}

void BM_PngReadBare(benchmark::State& state) {
  if (!WriteOurs(PngFile())) state.SkipWithError("write failed");
  std::vector<uint8_t> pixels(size_t(kSide) * kSide);
  for (auto _ : state) {
    FILE* in = std::fopen(PngFile().c_str(), "rb");
    png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png_create_info_struct(png);
    png_init_io(png, in);
    png_read_info(png, info);
    // The file is written with no interlacing, so reading row by row yields the rows in order; no
    // display row is asked for.
    for (int y = 0; y < kSide; ++y) png_read_row(png, pixels.data() + size_t(y) * kSide, nullptr);
    png_read_end(png, nullptr);
    png_destroy_read_struct(&png, &info, nullptr);
    std::fclose(in);
    benchmark::DoNotOptimize(pixels.data());
  }
  state.SetBytesProcessed(int64_t(state.iterations()) * kSide * kSide);
}

// Real time is measured so that time spent blocked on file I/O counts. Each benchmark runs three
// repetitions, and their mean is the figure compared.
BENCHMARK(BM_JpegWrite)->Unit(benchmark::kMillisecond)->UseRealTime()->Repetitions(3);
BENCHMARK(BM_JpegWriteBare)->Unit(benchmark::kMillisecond)->UseRealTime()->Repetitions(3);
BENCHMARK(BM_JpegRead)->Unit(benchmark::kMillisecond)->UseRealTime()->Repetitions(3);
BENCHMARK(BM_JpegReadBare)->Unit(benchmark::kMillisecond)->UseRealTime()->Repetitions(3);
BENCHMARK(BM_PngWrite)->Unit(benchmark::kMillisecond)->UseRealTime()->Repetitions(3);
BENCHMARK(BM_PngWriteBare)->Unit(benchmark::kMillisecond)->UseRealTime()->Repetitions(3);
BENCHMARK(BM_PngRead)->Unit(benchmark::kMillisecond)->UseRealTime()->Repetitions(3);
BENCHMARK(BM_PngReadBare)->Unit(benchmark::kMillisecond)->UseRealTime()->Repetitions(3);

}  // namespace

BENCHMARK_MAIN();
