#include <benchmark/benchmark.h>

#include <malloc.h>
#include <sys/resource.h>

#include <cstdio>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "api/endpoints/hv_new_sever_api.h"
#include "api/records/server_records.h"
#include "core/record/hv_file_list_model.h"
#include "core/util/hv_util_text.h"
#include "fake_server/fake_server.h"
#include "kit/foundation/dispatch.h"
#include "kit/net/operation.h"

namespace {

// A listing of 10,000 entries (and one of 100,000) fetched once from the fake server over
// loopback; the benchmarks time what the client does with the body: JSON decoding, Entry
// records (from a decoded value, and read straight from the body as a listing reply is),
// file-list rows.
constexpr int kEntries = 10000;

std::string makeListingBody(int entries);

// The body of a listing of `entries` items (10,000 unless named), fetched once per size.
const std::string& listingBody(int entries = kEntries)
{
    static std::map<int, std::string> bodies;
    auto it = bodies.find(entries);
    if (it == bodies.end())
        it = bodies.emplace(entries, makeListingBody(entries)).first;
    return it->second;
}

std::string makeListingBody(int entries)
{
    fake::FakeServer server;
    server.start();
    auto account = server.state().addAccount(fake::Account { 0, "bench", "bench" });
    std::string cookie = "X-TOLVAR-SESS-ID=" + server.state().openSession(account.userId) + ";";
    for (int i = 0; i < entries; ++i) {
        char name[40];
        std::snprintf(name, sizeof name, "/big/report %05d.%s", i, i % 10 == 0 ? "pdf" : "txt");
        if (i % 50 == 0)
            server.state().addFolder("ent", std::string(name) + " folder");
        else
            server.state().addFile("ent", name, 1000 + i);
    }
    kit::net::Request request(server.baseUrl()
        + "/v2/metadata/nimbrel/big?path_type=ent&list=true&limit=" + std::to_string(entries)
        + "&offset=0&orderby=name&sort=asc&S=x");
    request.headers = { { "Cookie", cookie } };
    auto operation = kit::net::Operation::create(request);
    operation->setCompletionQueue(kit::dispatch::serial("listing-bench"));
    operation->start();
    operation->waitUntilFinished();
    std::string text = operation->responseString().value_or("");
    server.stop();
    return text;
}

kit::Value decode(const std::string& body)
{
    return HVUtil::getJsonData(kit::Data::fromString(body));
}

// How the request layer reads a listing's body: each child record made as it is read.
kit::Value readListing(const std::string& body)
{
    return Entry::readListingBody(body);
}

// The rows of the listing's children. The list is walked where it is: a copy of it each round
// (a 160 KB block freed at its end) made glibc give the heap back to the kernel every round,
// a cost of the benchmark, not of the client.
std::vector<std::shared_ptr<HVFileListModel>> rows(const std::shared_ptr<Entry>& listing)
{
    std::vector<std::shared_ptr<HVFileListModel>> result;
    if (!listing || !listing->entryArray)
        return result;
    result.reserve(listing->entryArray->size());
    for (const auto& child : *listing->entryArray)
        result.push_back(HVFileListModel::convertFileListModelByEntry(child));
    return result;
}

void BM_ListingJsonDecode(benchmark::State& state)
{
    const auto& body = listingBody();
    for (auto _ : state)
        benchmark::DoNotOptimize(decode(body));
    state.SetItemsProcessed(state.iterations() * kEntries);
    state.counters["body_bytes"] = double(body.size());
}
BENCHMARK(BM_ListingJsonDecode)->Unit(benchmark::kMillisecond);

void BM_ListingEntries(benchmark::State& state)
{
    auto value = decode(listingBody());
    for (auto _ : state)
        benchmark::DoNotOptimize(HVNewSeverApi::getEntry(value));
    state.SetItemsProcessed(state.iterations() * kEntries);
}
BENCHMARK(BM_ListingEntries)->Unit(benchmark::kMillisecond);

void BM_ListingRows(benchmark::State& state)
{
    auto listing = HVNewSeverApi::getEntry(decode(listingBody()));
    if (!listing || !listing->entryArray || listing->entryArray->size() != std::size_t(kEntries)) {
        state.SkipWithError("the listing did not arrive whole");
        return;
    }
    for (auto _ : state)
        benchmark::DoNotOptimize(rows(listing));
    state.SetItemsProcessed(state.iterations() * kEntries);
}
BENCHMARK(BM_ListingRows)->Unit(benchmark::kMillisecond);

// Body text to the listing's Entry as the client reads a listing reply.
void BM_ListingRead(benchmark::State& state)
{
    const auto& body = listingBody();
    for (auto _ : state)
        benchmark::DoNotOptimize(HVNewSeverApi::getEntry(readListing(body)));
    state.SetItemsProcessed(state.iterations() * kEntries);
}
BENCHMARK(BM_ListingRead)->Unit(benchmark::kMillisecond);

// Page faults of the process so far (each first touch of a page of fresh memory is one).
long pageFaults()
{
    struct rusage usage {};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_minflt + usage.ru_majflt;
}

// Heap bytes in use (small blocks and mapped ones).
std::size_t heapInUse()
{
    struct mallinfo2 info = mallinfo2();
    return info.uordblks + info.hblkhd;
}

// The whole client side: body text to rows, as the client reads a listing reply. Also the
// heap a listing holds at its peak, per entry: the body as read (its child records inside),
// the listing's entry and the rows all alive at once, as in one expression.
void BM_ListingBodyToRows(benchmark::State& state)
{
    const int count = int(state.range(0));
    const auto& body = listingBody(count);
    const long faults = pageFaults();
    for (auto _ : state)
        benchmark::DoNotOptimize(rows(HVNewSeverApi::getEntry(readListing(body))));
    state.SetItemsProcessed(state.iterations() * count);
    state.counters["page_faults_per_round"] = double(pageFaults() - faults) / double(state.iterations());

    std::size_t before = heapInUse();
    auto value = readListing(body);
    std::size_t decoded = heapInUse();
    auto listing = HVNewSeverApi::getEntry(value);
    std::size_t entries = heapInUse();
    auto made = rows(listing);
    std::size_t peak = heapInUse();
    if (made.size() != std::size_t(count))
        state.SkipWithError("the listing did not arrive whole");
    state.counters["value_bytes_per_entry"] = double(decoded - before) / count;
    state.counters["entry_bytes_per_entry"] = double(entries - decoded) / count;
    state.counters["row_bytes_per_entry"] = double(peak - entries) / count;
    state.counters["peak_bytes_per_entry"] = double(peak - before) / count;
}
BENCHMARK(BM_ListingBodyToRows)->Arg(kEntries)->Arg(10 * kEntries)->Unit(benchmark::kMillisecond);

// The same with every round in memory fresh from the kernel, as a process's first listing of
// this size is: the heap gives back all it holds free (untimed) before each round, so the
// round pays for first touching every page it takes. How often the rounds above do that
// depends on the allocator's state; this is the cost when it does.
void BM_ListingBodyToRowsFreshHeap(benchmark::State& state)
{
    const int count = int(state.range(0));
    const auto& body = listingBody(count);
    const long faults = pageFaults();
    for (auto _ : state) {
        state.PauseTiming();
        malloc_trim(0);
        state.ResumeTiming();
        benchmark::DoNotOptimize(rows(HVNewSeverApi::getEntry(readListing(body))));
    }
    state.SetItemsProcessed(state.iterations() * count);
    state.counters["page_faults_per_round"] = double(pageFaults() - faults) / double(state.iterations());
}
BENCHMARK(BM_ListingBodyToRowsFreshHeap)->Arg(kEntries)->Arg(10 * kEntries)->Unit(benchmark::kMillisecond);

}
