#include "tools/dsz/telnet_relay.h"

#include <string>

#include <gtest/gtest.h>

#include "kavrin/comm/telnet.h"

namespace dsz {
namespace {

// The relay's doubling must put on the wire exactly what the codec (libtelnet) sends for the
// same data, whatever the runs of 0xFF and wherever a read splits them.
TEST(AppendDoubledTest, SendsWhatTheCodecSends) {
  const std::string big(100000, '\xff');
  const std::string cases[] = {
      "",
      "plain bytes",
      "\xff",
      "\xff\xff\xff",
      std::string("a\xff") + "b",
      std::string("\xff") + "ab\xff",
      std::string("\xff\x00\r\xff\xff\n\xfe", 7),
      big,
      "head" + big + "tail",
  };
  for (const std::string& data : cases) {
    SCOPED_TRACE(data.size());
    kavrin::comm::TelnetCodec codec{kavrin::comm::EnterRule::kNvtData};
    std::string expected;
    codec.Send(data, expected);
    std::string wire = "held";  // appended after what waits already
    AppendDoubled(data, wire);
    EXPECT_TRUE(wire == "held" + expected);
  }
}

}  // namespace
}  // namespace dsz
