// The PDF reader on a 500-page document: opening it and showing its first page, then its
// thumbnail strip, against poppler itself opening the same file and drawing the same first page
// at the same resolution in this process (and, for reference, `pdftoppm` from fork to exit).

#include <benchmark/benchmark.h>

#include <poppler-document.h>
#include <poppler-image.h>
#include <poppler-page-renderer.h>
#include <poppler-page.h>

#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <memory>
#include <string>

#include "kit/foundation/app_home.h"
#include "kit/ui/screen.h"
#include "preview/pdf/pdf_reader.h"
#include "served_file.h"
#include "tests/preview/pdf/test_files.h"

namespace {

constexpr int kPages = 500;
// The reader's place in the main window: the detail area below the pane's title bar.
const kit::Rect kReaderFrame(0, 64, 630, 704);

const std::string& documentPath()
{
    static const std::string path = [] {
        const char* tmp = std::getenv("TMPDIR");
        std::string folder = std::string(tmp && *tmp ? tmp : "/tmp") + "/tolvar-pdf-bench-" + std::to_string(getpid());
        std::system(("mkdir -p '" + folder + "'").c_str());
        std::string file = folder + "/pages.pdf";
        pdf_test::writeFile(file, pdf_test::makePdf(kPages));
        return file;
    }();
    return path;
}

// The resolution at which the reader draws the first page: the page fitted into the turner,
// at the screen's two pixels per point.
int readerDpi()
{
    double turnerHeight = kReaderFrame.height();
    double turnerWidth = turnerHeight * 11 / 16;
    double scale = std::min(turnerWidth / 612, turnerHeight / 792);
    return int(72 * scale * kit::ui::Screen::main().scale() + 0.5);
}

// Best wall time of `runs` runs of pdftoppm drawing page 1 at the reader's resolution, in ms;
// negative when the program is missing or fails.
double pdftoppmMilliseconds(int runs)
{
    std::string out = documentPath() + ".page";
    std::string dpi = std::to_string(readerDpi());
    double best = -1;
    for (int run = 0; run < runs; ++run) {
        auto start = std::chrono::steady_clock::now();
        pid_t child = fork();
        if (child == 0) {
            execlp("pdftoppm", "pdftoppm", "-f", "1", "-l", "1", "-r", dpi.c_str(), documentPath().c_str(), out.c_str(),
                static_cast<char*>(nullptr));
            _exit(127);
        }
        int status = 0;
        waitpid(child, &status, 0);
        double ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
        if (!WIFEXITED(status) || WEXITSTATUS(status) != 0)
            return -1;
        best = best < 0 ? ms : std::min(best, ms);
    }
    return best;
}

// Best wall time of `runs` times poppler opens the document and draws its first page whole at
// the reader's resolution, anti-aliased as the reader draws, in this process: the peer of the
// reader's first page. Negative when poppler cannot draw it.
double popplerMilliseconds(int runs)
{
    const double dpi = readerDpi();
    poppler::page_renderer renderer;
    renderer.set_render_hint(poppler::page_renderer::antialiasing, true);
    renderer.set_render_hint(poppler::page_renderer::text_antialiasing, true);
    renderer.set_image_format(poppler::image::format_argb32);
    double best = -1;
    for (int run = 0; run < runs; ++run) {
        auto start = std::chrono::steady_clock::now();
        std::unique_ptr<poppler::document> document(poppler::document::load_from_file(documentPath()));
        std::unique_ptr<poppler::page> page(document ? document->create_page(0) : nullptr);
        if (!page)
            return -1;
        poppler::image image = renderer.render_page(page.get(), dpi, dpi);
        if (!image.is_valid())
            return -1;
        benchmark::DoNotOptimize(image.const_data());
        double ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
        best = best < 0 ? ms : std::min(best, ms);
    }
    return best;
}

void BM_PdfReaderFirstPage(benchmark::State& state)
{
    const std::string& path = documentPath();
    double bestMs = 1e300;
    double poppler = -1;
    std::size_t tiles = 0;
    for (auto _ : state) {
        auto start = std::chrono::steady_clock::now();
        auto reader = PDFViewController::initWithFilePath(path, kReaderFrame);
        if (!reader) {
            state.SkipWithError("the document did not open");
            return;
        }
        reader->view(); // builds the reader and draws the first page's tiles
        tiles = reader->shownPage()->pageView()->tiledLayer().tiles().size();
        bestMs = std::min(bestMs, std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count());
        benchmark::DoNotOptimize(reader);
        // The peer between the reader's runs, so that both see the same load.
        state.PauseTiming();
        double ms = popplerMilliseconds(1);
        poppler = poppler < 0 || (ms > 0 && ms < poppler) ? ms : poppler;
        state.ResumeTiming();
    }
    double reference = pdftoppmMilliseconds(5);
    state.counters["best_ms"] = bestMs;
    state.counters["tiles"] = double(tiles);
    state.counters["poppler_ms"] = poppler;
    if (poppler > 0)
        state.counters["reader_per_poppler"] = bestMs / poppler;
    state.counters["pdftoppm_ms"] = reference;
    setPeakMemory(state);
}
BENCHMARK(BM_PdfReaderFirstPage)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(10);

void BM_PdfReaderThumbnailStrip(benchmark::State& state)
{
    const std::string& path = documentPath();
    double bestMs = 1e300;
    std::size_t thumbs = 0;
    for (auto _ : state) {
        auto start = std::chrono::steady_clock::now();
        auto reader = PDFViewController::initWithFilePath(path, kReaderFrame);
        if (!reader) {
            state.SkipWithError("the document did not open");
            return;
        }
        reader->view();
        reader->isShowPageIndexTitle(true); // the strip, as a tap shows it
        thumbs = reader->thumbTableView()->visibleThumbs().size();
        bestMs = std::min(bestMs, std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count());
        benchmark::DoNotOptimize(reader);
    }
    state.counters["best_ms"] = bestMs;
    state.counters["thumbnails_drawn"] = double(thumbs);
    setPeakMemory(state);
}
BENCHMARK(BM_PdfReaderThumbnailStrip)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(10);

}
