/*
 * Benchmarks the program's parsers and writers on inputs of about 10 MB built in memory: JSON
 * reply bodies, property lists in XML and binary form, an XML document turned into a dictionary,
 * and HTML filtering. Each input is built once by a lambda behind a function-local static and
 * reused by every run. After its timed loop, each benchmark calls countBytes, so results read as
 * throughput.
 */
#include <benchmark/benchmark.h>

#include <cstddef>
#include <string>

#include "core/helpers/dictionary_helpers.h"
#include "core/helpers/string_helpers.h"
#include "kit/foundation/json.h"
#include "kit/foundation/property_list.h"
#include "kit/net/internal/body_decoding.h"

namespace {

constexpr std::size_t kTenMegabytes = 10'000'000;

void countBytes(benchmark::State& state, std::size_t size)
{
    // Multiplying by the iteration count makes the library report bytes per second; "MB" is the
    // input size in decimal megabytes, about 10.0 here.
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * static_cast<std::int64_t>(size));
    state.counters["MB"] = double(size) / 1e6;
}

// A reply body of one JSON object with about 900,000 keys.
const std::string& jsonObject()
{
    static const std::string text = [] {
        std::string out = "{";
        // Stops once the text reaches 10,000,000 bytes, so the last entry may overshoot slightly.
        // Only the first key lacks a leading comma: i=0 adds "key-0":0, and i=1 adds ,"key-1":1.
        for (int i = 0; out.size() < kTenMegabytes; ++i)
            out += (i ? ",\"key-" : "\"key-") + std::to_string(i) + "\":" + std::to_string(i);
        return out + "}";
    }();
    return text;
}

void jsonBody(benchmark::State& state)
{
    for (auto _ : state)
        benchmark::DoNotOptimize(kit::net::internal::parseJsonBody(jsonObject()));
    countBytes(state, jsonObject().size());
}
BENCHMARK(jsonBody)->Name("BM_JsonBodyObject10MB")->Unit(benchmark::kMillisecond);

// The same text through kit::parseJson, for reference.
void parseJson(benchmark::State& state)
{
    for (auto _ : state)
        benchmark::DoNotOptimize(kit::parseJson(jsonObject()));
    countBytes(state, jsonObject().size());
}
BENCHMARK(parseJson)->Name("BM_ParseJsonObject10MB")->Unit(benchmark::kMillisecond);

// A dictionary of 100,000 keys and a list of small dictionaries, 10 MB in the given format.
const std::string& propertyList(kit::PropertyList::Format format)
{
    auto build = [](kit::PropertyList::Format f) {
        kit::Dict wide;
        for (int i = 0; i < 100'000; ++i)
            wide.set("key-" + std::to_string(i), i);
        kit::Array rows;
        std::string out;
        // Rows carry over between passes, so each pass adds 20,000 more rows and serializes the
        // whole dictionary again until the output reaches 10 MB. The wide dictionary stays at
        // 100,000 keys throughout.
        while (out.size() < kTenMegabytes) {
            for (int i = 0; i < 20'000; ++i) {
                int id = int(rows.size());
                rows.append(kit::Dict { { "id", id }, { "name", "file " + std::to_string(id) + ".txt" }, { "size", 12.5 } });
            }
            out = kit::PropertyList::serialize(kit::Dict { { "wide", wide }, { "rows", rows } }, f).value();
        }
        return out;
    };
    // Both statics are initialized together, so the first call builds the XML and binary forms
    // whichever format it asks for.
    static const std::string xml = build(kit::PropertyList::Format::Xml);
    static const std::string binary = build(kit::PropertyList::Format::Binary);
    return format == kit::PropertyList::Format::Xml ? xml : binary;
}

void propertyListRead(benchmark::State& state, kit::PropertyList::Format format)
{
    const std::string& bytes = propertyList(format);
    for (auto _ : state)
        benchmark::DoNotOptimize(kit::PropertyList::parse(bytes));
    countBytes(state, bytes.size());
}
// BENCHMARK_CAPTURE passes the format as the extra argument, and Name replaces the generated name.
BENCHMARK_CAPTURE(propertyListRead, xml, kit::PropertyList::Format::Xml)
    ->Name("BM_PropertyListReadXml10MB")
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(propertyListRead, binary, kit::PropertyList::Format::Binary)
    ->Name("BM_PropertyListReadBinary10MB")
    ->Unit(benchmark::kMillisecond);

void propertyListWrite(benchmark::State& state, kit::PropertyList::Format format)
{
    // Parsing happens once, before the loop, so only serialization is timed.
    auto value = kit::PropertyList::parse(propertyList(format)).value();
    std::size_t size = 0;
    for (auto _ : state) {
        auto bytes = kit::PropertyList::serialize(value, format);
        // The reported size comes from the last serialization; every pass writes the same value.
        size = bytes.value().size();
        benchmark::DoNotOptimize(bytes);
    }
    countBytes(state, size);
}
BENCHMARK_CAPTURE(propertyListWrite, xml, kit::PropertyList::Format::Xml)
    ->Name("BM_PropertyListWriteXml10MB")
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(propertyListWrite, binary, kit::PropertyList::Format::Binary)
    ->Name("BM_PropertyListWriteBinary10MB")
    ->Unit(benchmark::kMillisecond);

// An XML document with many distinct child names beside one name repeated many times.
void dictionaryWithXml(benchmark::State& state)
{
    static const std::string xml = [] {
        std::string out = "<?xml version=\"1.0\"?><root version=\"2\">";
        // The first half uses a distinct element name per entry (field0, field1, …). The second
        // half repeats the same item, id and name elements until the 10 MB mark.
        for (int i = 0; out.size() < kTenMegabytes / 2; ++i)
            out += "<field" + std::to_string(i) + " kind=\"t\">value " + std::to_string(i) + "</field" + std::to_string(i) + ">";
        for (int i = 0; out.size() < kTenMegabytes; ++i)
            out += "<item><id>" + std::to_string(i) + "</id><name>file.txt</name></item>";
        return out + "</root>";
    }();
    for (auto _ : state)
        benchmark::DoNotOptimize(hv_dictionaryWithXML(xml));
    countBytes(state, xml.size());
}
BENCHMARK(dictionaryWithXml)->Name("BM_DictionaryWithXml10MB")->Unit(benchmark::kMillisecond);

// An HTML page of rows, with 5,000 distinct tags (classes) and a few common ones.
void filterHtml(benchmark::State& state)
{
    static const std::string html = [] {
        std::string out = "<html><body>";
        // i % 5000 cycles the class through row0 to row4999, so each class recurs every 5,000
        // rows.
        for (int i = 0; out.size() < kTenMegabytes; ++i)
            out += "<div class=\"row" + std::to_string(i % 5000) + "\"><p>Item <b>" + std::to_string(i)
                + "</b> &amp; more</p><br/></div>\n";
        return out + "</body></html>";
    }();
    for (auto _ : state)
        benchmark::DoNotOptimize(hv_filterHTML(html));
    countBytes(state, html.size());
}
BENCHMARK(filterHtml)->Name("BM_FilterHtml10MB")->Unit(benchmark::kMillisecond);

}
