// The table of drop-file kinds: one entry per row of kavrin/base/drop_file_kinds.h, in the
// order the names are tested. Start-up picks the kind and its reader here, the session end its
// writer, dropinfo both; the tests check the table against the formats.
#pragma once

#include <span>
#include <string_view>

#include "kavrin/base/drop_file_kinds.h"
#include "kavrin/base/session.h"
#include "kavrin/dropfiles/formats.h"
#include "kavrin/dropfiles/line_table.h"
#include "platform/clock.h"

namespace kavrin::dropfiles {

// How the prepared path is tested for a kind.
enum class NameTest {
  kEndsWith,  // the path ends with the pattern
  kInLast12,  // the path's last 12 characters hold the pattern (DORINFOx.DEF, any x)
};

using DropFileReader = ReadResult<> (*)(Session& s, platform::Clock& clock,
                                        const platform::Environment& env);
using DropFileWriter = void (*)(const Session& s, platform::Clock& clock,
                                const platform::Environment& env);
using LineTableOf = std::span<const LineRule> (*)();

struct DropFileFormat {
  DropFileKind kind;
  std::string_view name;  // as the sysop knows it
  NameTest test;
  std::string_view pattern;  // what the name test looks for
  LineTableOf lines;         // nullptr: fixed records, not lines
  int readLocation;          // a missing file: error 53 at this location
  int writeLocation;         // a failed write-back; 0 when never written back
  DropFileReader read;
  DropFileWriter write;   // nullptr: the file is left as the BBS wrote it
  std::string_view stem;  // the format's file, fuzz target and fixtures
};

inline constexpr DropFileFormat kDropFileFormats[] = {
#define KAVRIN_DROP_FILE_FORMAT(kind, code, name, test, pattern, lines, readAt, writeAt, read, \
                                write, traits, stem)                                           \
  {kind, name, NameTest::test, pattern, lines, readAt, writeAt, read, write, #stem},
    KAVRIN_DROP_FILE_KINDS(KAVRIN_DROP_FILE_FORMAT)
#undef KAVRIN_DROP_FILE_FORMAT
};

// The entry of a kind; nullptr for kNoDropFile or a code no row has.
constexpr const DropFileFormat* FormatOf(int kind) {
  for (const DropFileFormat& f : kDropFileFormats) {
    if (f.kind == kind) return &f;
  }
  return nullptr;
}

// The location numbers of a kind's row.
constexpr int ReadLocation(DropFileKind kind) { return FormatOf(kind)->readLocation; }
constexpr int WriteLocation(DropFileKind kind) { return FormatOf(kind)->writeLocation; }

}  // namespace kavrin::dropfiles
