// Sentences per second through the checksum and the record parsers: a typical
// 1 Hz set (GGA, GSA, three GPS GSV, one GLONASS GSV, RMC) cycled.
#include "core/GgaRecord.h"
#include "core/GsaRecord.h"
#include "core/GsvRecord.h"
#include "core/RmcRecord.h"

#include <benchmark/benchmark.h>

#include <string>
#include <vector>

namespace {

// The set is built once on first call and then shared. The loop below steps through it in order.
const std::vector<std::string>& sentences()
{
    static const std::vector<std::string> set = {
        "$GPGGA,123519.000,4807.0381,N,01131.0002,E,1,08,0.9,545.4,M,46.9,M,,*5A\r\n",
        "$GPGSA,A,3,04,05,,09,12,,,24,,,,,2.5,1.3,2.1*39\r\n",
        "$GPGSV,3,1,09,02,12,045,33,04,56,210,41,05,30,300,38,09,70,120,45*71\r\n",
        "$GPGSV,3,2,09,13,45,180,,21,10,045,38,25,60,300,44,29,05,120,20*7e\r\n",
        "$GPGSV,3,3,09,30,22,090,31*48\r\n",
        "$GLGSV,1,1,03,65,40,050,36,66,20,150,30,72,60,260,42*55\r\n",
        "$GPRMC,123519,A,4807.038,N,01131.000,E,022.4,084.4,230394,003.1,W*6A\r\n",
    };
    return set;
}

void BM_NmeaParse(benchmark::State& state)
{
    CGgaRecord gga;
    CGsaRecord gsa;
    CGsvRecord gsv;
    CRmcRecord rmc;
    const auto& set = sentences();
    // A rejected sentence would make the figure meaningless.
    gga.Parse(set[0]);
    gsa.Parse(set[1]);
    rmc.Parse(set[6]);
    // A sentence counts as accepted when the record's m_szSentence equals it after Parse.
    if (gga.m_szSentence != set[0] || gsa.m_szSentence != set[1] || rmc.m_szSentence != set[6])
        state.SkipWithError("a benchmark sentence was rejected");
    // Indices 2 to 5 are the four GSV sentences, all fed to the one GSV record.
    for (std::size_t k = 2; k < 6; ++k) {
        gsv.Parse(set[k]);
        if (gsv.m_szSentence != set[k])
            state.SkipWithError("a benchmark sentence was rejected");
    }
    std::size_t i = 0;
    for (auto _ : state) {
        const std::string& s = set[i];
        // The parser is chosen from the letters after '$': "$GPGGA" has 'G','G' at 3 and 4 and
        // takes case 0; "$GNGSA" has 'S','A' at 4 and 5 and takes case 1; "$GPGSV" has 'S' at 4
        // but 'V' at 5 and takes case 2; "$GPRMC" takes the default.
        switch (s[3] == 'G' && s[4] == 'G' ? 0 : s[4] == 'S' && s[5] == 'A' ? 1 : s[4] == 'S' ? 2 : 3) {
        case 0: gga.Parse(s); break;
        case 1: gsa.Parse(s); break;
        case 2: gsv.Parse(s); break;
        default: rmc.Parse(s); break;
        }
        // Reading a parsed field after each call keeps the parse from being optimised away.
        benchmark::DoNotOptimize(gsv.m_Satellites[0].m_nSnr);
        i = (i + 1) % set.size();
    }
    state.SetItemsProcessed(state.iterations());
    // kIsRate divides the iteration count by the elapsed time, giving sentences per second.
    state.counters["sentences/s"] = benchmark::Counter(static_cast<double>(state.iterations()),
                                                       benchmark::Counter::kIsRate);
}
BENCHMARK(BM_NmeaParse);

} // namespace

BENCHMARK_MAIN();
