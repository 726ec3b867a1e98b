#include <benchmark/benchmark.h>

#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "api/endpoints/hv_new_sever_api.h"
#include "core/record/hv_file_list_model.h"
#include "core/util/hv_util_text.h"
#include "fake_server/fake_server.h"
#include "kit/foundation/dispatch.h"
#include "kit/net/operation.h"

namespace {

// A listing of 10,000 entries fetched once from the fake server over loopback; the benchmarks
// time what the client does with the body: JSON decoding, Entry records, file-list rows.
constexpr int kEntries = 10000;

std::string& listingBody()
{
    static auto* body = [] {
        fake::FakeServer server;
        server.start();
        auto account = server.state().addAccount(fake::Account { 0, "bench", "bench" });
        std::string cookie = "X-TOLVAR-SESS-ID=" + server.state().openSession(account.userId) + ";";
        for (int i = 0; i < kEntries; ++i) {
            char name[40];
            std::snprintf(name, sizeof name, "/big/report %05d.%s", i, i % 10 == 0 ? "pdf" : "txt");
            if (i % 50 == 0)
                server.state().addFolder("ent", std::string(name) + " folder");
            else
                server.state().addFile("ent", name, 1000 + i);
        }
        kit::net::Request request(server.baseUrl()
            + "/v2/metadata/nimbrel/big?path_type=ent&list=true&limit=10000&offset=0&orderby=name&sort=asc&S=x");
        request.headers = { { "Cookie", cookie } };
        auto operation = kit::net::Operation::create(request);
        operation->setCompletionQueue(kit::dispatch::serial("listing-bench"));
        operation->start();
        operation->waitUntilFinished();
        auto* text = new std::string(operation->responseString().value_or(""));
        server.stop();
        return text;
    }();
    return *body;
}

kit::Value decode(const std::string& body)
{
    return HVUtil::getJsonData(kit::Data::fromString(body));
}

std::vector<std::shared_ptr<HVFileListModel>> rows(const std::shared_ptr<Entry>& listing)
{
    std::vector<std::shared_ptr<HVFileListModel>> result;
    result.reserve(listing->entryArray ? listing->entryArray->size() : 0);
    for (const auto& child : listing->entryArray.value_or(std::vector<std::shared_ptr<Entry>> {}))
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

// The whole client side: body text to rows.
void BM_ListingBodyToRows(benchmark::State& state)
{
    const auto& body = listingBody();
    for (auto _ : state)
        benchmark::DoNotOptimize(rows(HVNewSeverApi::getEntry(decode(body))));
    state.SetItemsProcessed(state.iterations() * kEntries);
}
BENCHMARK(BM_ListingBodyToRows)->Unit(benchmark::kMillisecond);

}
