// Parse and check of a full &CONFGR reply (ten geofence areas, long values).
#include "core/ConfigChecks.h"
#include "core/ConfigExchange.h"

#include <benchmark/benchmark.h>

using namespace tarvik;

namespace {

// Builds one &CONFGR reply line by filling a ConfigRecord, turning it into the CONFSQ text with
// buildConfsq, echoing that through confsqEcho, and appending four more code/value pairs and a
// CRLF.
std::string fullConfgr()
{
    ConfigRecord r;
    // Every table row except the geofence area code and code 150 gets a value: "1" for Flag and
    // ChoiceOfThree rules, otherwise maxLength copies of '7', so each field is as long as its rule
    // allows.
    for (const auto& row : kFieldCodeTable)
        if (row.code != kGeofenceAreaCode && row.code != 150)
            r.field(row.code) = (row.rule == RuleKind::Flag || row.rule == RuleKind::ChoiceOfThree)
                                    ? std::string(1, '1')
                                    : std::string(static_cast<std::size_t>(row.maxLength), '7');
    // These assignments come after the loop, so they replace whatever the loop put in fields 15,
    // 70 and 71.
    r.field(15) = std::string("+9");
    r.field(70) = std::string(1, '1');
    r.field(71) = std::string(1, '1');
    // Ten valid areas, each with two latitude/longitude entries indexed by j.
    r.m_nGeoFenceValidNumber = 10;
    for (std::size_t i = 0; i < 10; ++i)
        for (std::size_t j = 0; j < 2; ++j) {
            r.m_strAreaLatitude[i][j] = std::string("3735.1234");
            r.m_strAreaNorthSouth[i][j] = std::string(1, 'N');
            r.m_strAreaLongitude[i][j] = std::string("12659.1234");
            r.m_strAreaEastWest[i][j] = std::string(1, 'E');
        }
    r.m_strAdminCode = std::string("ADM1234");
    r.field(72) = std::string("10");
    const std::string sent = buildConfsq(r);
    return "&CONFGR," + std::string(confsqEcho(sent)) + ",151,12,152,34,153,SIMTRACK,154,1234567890\r\n";
}

// Each pass parses the line, applies the result to the same record and checks it. The first report
// from either step ends the run with that message, so the timing covers only lines that parse and
// check without a report.
void BM_ConfgrParseAndCheck(benchmark::State& state)
{
    const std::string line = fullConfgr();
    ConfigRecord record;
    for (auto _ : state) {
        const ParsedConfig parsed = parseConfgr(line, false, 0);
        applyParsedConfig(record, parsed);
        auto reports = checkConfigRecord(record);
        benchmark::DoNotOptimize(reports);
        if (!parsed.reports.empty() || !reports.empty()) {
            state.SkipWithError((parsed.reports.empty() ? reports : parsed.reports).front().c_str());
            break;
        }
    }
    // Bytes processed is iterations times the line's length.
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * line.size()));
    state.counters["line_bytes"] = static_cast<double>(line.size());
}
BENCHMARK(BM_ConfgrParseAndCheck);

} // namespace

BENCHMARK_MAIN();
