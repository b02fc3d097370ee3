#include "tools/dsz/progress_meter.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

namespace dsz {
namespace {

using Clock = ProgressMeter::Clock;
using std::chrono::milliseconds;

TEST(ProgressMeter, FigureFollowsTheRecentRateAndTheTimeLeft) {
  struct Case {
    const char* name;
    unsigned long long total;
    std::vector<std::pair<int, unsigned long long>> samples;  // ms after the start, bytes sent
    std::string figure;
  };
  const Case cases[] = {
      {"no sample yet", 50'000'000, {}, "0 of 50,000,000 bytes, -- cps, --:-- left"},
      {"steady",
       50'000'000,
       {{500, 2'000'000}, {1000, 4'000'000}},
       "4,000,000 of 50,000,000 bytes, 4,000,000 cps, 0:12 left"},
      // The rate is the last five seconds', not the whole transfer's: the line slowed down.
      {"slowed down",
       100'000'000,
       {{1000, 40'000'000}, {2000, 80'000'000}, {7000, 81'000'000}, {8000, 81'200'000}},
       "81,200,000 of 100,000,000 bytes, 200,000 cps, 1:34 left"},
      {"stalled",
       1'000'000,
       {{500, 1000}, {5600, 1000}, {6100, 1000}},
       "1,000 of 1,000,000 bytes, 0 cps, --:-- left"},
      {"hours left",
       4'000'000'000,
       {{1000, 1000}, {2000, 2000}},
       "2,000 of 4,000,000,000 bytes, 1,000 cps, 1111:06:38 left"},
      // Escapes and frames put more on the line than the file holds: nothing is left then.
      {"more sent than the files hold",
       1000,
       {{500, 1000}, {1000, 1100}},
       "1,100 of 1,000 bytes, 1,100 cps, 0:00 left"},
      {"a counter that goes back is passed over",
       1000,
       {{500, 600}, {1000, 100}},
       "600 of 1,000 bytes, 1,200 cps, 0:00 left"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const Clock::time_point start{};
    ProgressMeter meter(c.total, start);
    for (auto [at, sent] : c.samples) meter.Sample(sent, start + milliseconds(at));
    EXPECT_EQ(meter.Figure(), c.figure);
  }
}

TEST(ProgressMeter, SummaryIsTheFilesOverTheWholeTime) {
  const Clock::time_point start{};
  ProgressMeter meter(50'000'000, start);
  meter.Sample(51'000'000, start + milliseconds(12'000));  // the line's count is not the file's
  EXPECT_EQ(meter.Summary(start + milliseconds(12'500)),
            "50,000,000 bytes in 12.5 s, 4,000,000 cps");
  EXPECT_EQ(meter.Summary(start), "50,000,000 bytes in 0.0 s");
}

}  // namespace
}  // namespace dsz
