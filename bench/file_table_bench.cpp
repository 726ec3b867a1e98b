/*
 * Measures headless scrolling of the file table over 10,000 synthetic file records. makeRecords
 * varies names, folders, access modes, locks and delivery codes by index, so the rows differ in
 * layout. The benchmark binds these records to an HVOperationTableView sized like a screen, then
 * in each pass resets to the top and steps one screen height at a time to the bottom. It counts
 * distinct cell objects and resident memory to show cell reuse. It records per-screen timings, and
 * resident memory after the first pass against the end.
 */
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <fstream>
#include <memory>
#include <set>
#include <string>

#include "browser/file_list/file_list.h"
#include "browser/file_list/file_table.h"
#include "core/record/hv_file_list_model.h"
#include "kit/foundation/bundle.h"

namespace {

// 10,000 file records bound to rows of the file table, scrolled headlessly from top to bottom
// one screenful at a time: each step moves the offset, lets the table hand out (and reuse) the
// cells coming into view and lays them out, which binds their records.
constexpr int kRecords = 10000;

// Index patterns: every 7th record (from 3) has a long name, every 25th is a folder, every 3rd
// gets access mode 4095, every 11th is locked and every 13th has a delivery code. For example,
// record 3 gets the long name ending "00003.xlsx".
std::shared_ptr<kit::MutableArray> makeRecords()
{
    auto rows = kit::MutableArray::create();
    static const char* kinds[] = { "txt", "pdf", "docx", "xlsx", "mp4", "zip" };
    for (int i = 0; i < kRecords; ++i) {
        auto model = HVFileListModel::create();
        char name[160];
        if (i % 7 == 3) // a long name wraps onto two or three lines
            std::snprintf(name, sizeof name, "/bench/quarterly report of the northern region number %05d, final revision.%s", i, kinds[i % 6]);
        else
            std::snprintf(name, sizeof name, "/bench/file %05d.%s", i, kinds[i % 6]);
        model->setFileName(std::string(name));
        model->setFilePath(std::string(name));
        model->setPathType(std::string("ent"));
        model->setIsDir(i % 25 == 0);
        // Sizes grow by 37 per record: record 0 is 1000, record 2 is 1074.
        model->setFileSize(std::to_string(1000 + i * 37));
        model->setCreateTime(std::string("2024-05-06T07:08:09+08:00"));
        model->setAccess_mode(std::string(i % 3 == 0 ? "4095" : "4"));
        model->setRev_index(i % 5);
        if (i % 11 == 0)
            model->setLock_uid(std::string("77"));
        if (i % 13 == 0)
            model->setDelivery_code(std::string("abc"));
        model->setNeid(std::to_string(100000 + i));
        rows->append(kit::Value(model));
    }
    return rows;
}

// Resident memory now (not the peak), in MiB.
double residentMiB()
{
    std::ifstream statm("/proc/self/statm");
    long pages = 0, resident = 0;
    // The second field of statm is resident pages, counted here as 4 KiB each; 25,600 pages give
    // 100 MiB.
    statm >> pages >> resident;
    return double(resident) * 4096.0 / (1024.0 * 1024.0);
}

void BM_FileTableScroll(benchmark::State& state)
{
    // The resource path is set for the run and cleared at the end.
    kit::Bundle::main().setResourcePath(TOLVAR_RESOURCES_DIR);
    HVRegisterFileList();
    auto rows = makeRecords();
    auto table = HVOperationTableView::create(kit::Rect(0, 64, 324, 704));
    table->setData(rows);
    table->reloadData();
    table->layoutIfNeeded();
    // One step of the scroll is one visible height of the table.
    const double screen = table->bounds().height();

    // Only addresses are kept, to count distinct cells; with reuse the count stays near one
    // screenful, not 10,000.
    std::set<const void*> cells;
    long long screens = 0;
    double worstMs = 0;
    double totalMs = 0;
    double afterFirstPass = 0;
    int passes = 0;
    for (auto _ : state) {
        table->setContentOffset({ 0, 0 });
        table->layoutIfNeeded();
        const double bottom = table->contentSize().height - screen;
        // The bound runs one screen past the bottom and the offset is clamped, so the last step
        // lands exactly on the bottom. With screen 704 and content 2000, bottom is 1296 and the
        // offsets are 0, 704 and 1296.
        for (double y = 0; y <= bottom + screen; y += screen) {
            const auto start = std::chrono::steady_clock::now();
            table->setContentOffset({ 0, std::min(y, bottom) });
            table->layoutIfNeeded();
            const double ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
            worstMs = std::max(worstMs, ms);
            totalMs += ms;
            ++screens;
            for (const auto& cell : table->visibleCells())
                cells.insert(cell.get());
        }
        // Sampled after the first pass, when cells exist; growth from here over the later passes
        // shows memory that scrolling does not give back.
        if (++passes == 1)
            afterFirstPass = residentMiB();
    }
    // Guards against dividing by zero when no step ran.
    state.counters["ms_per_screen"] = screens ? totalMs / double(screens) : 0;
    state.counters["worst_screen_ms"] = worstMs;
    state.counters["screens_per_pass"] = double(screens) / passes;
    state.counters["cells_made"] = double(cells.size());
    state.counters["rss_after_first_pass_mib"] = afterFirstPass;
    state.counters["rss_growth_mib"] = residentMiB() - afterFirstPass;
    kit::Bundle::main().setResourcePath("");
}
// Five passes, each from the top, so screens_per_pass averages over all of them.
BENCHMARK(BM_FileTableScroll)->Unit(benchmark::kMillisecond)->Iterations(5)->UseRealTime();

}
