// The escape sequences the programs build from numbers, each written once. Fixed sequences
// stay literal where they are sent; what a sequence does on a screen is ansi_console's.
#pragma once

#include <string>

namespace platform {

// ESC [ row ; column final: the cursor to (row, column), as CUP ('H', the default) or HVP ('f'),
// which terminals take alike; each sender keeps the final its peers have always had.
inline std::string CursorTo(int row, int column, char final = 'H') {
  return "\x1b[" + std::to_string(row) + ";" + std::to_string(column) + final;
}

}  // namespace platform
