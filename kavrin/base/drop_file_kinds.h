// The drop-file kinds the kit knows: one row per kind, and nothing about the kinds anywhere
// else. The session record takes its kind codes from the rows, kavrin/dropfiles/kinds.h makes
// each row the entry that start-up, the session end and dropinfo go by, and the build makes
// one fuzz target per row (kavrin/dropfiles/fuzz/<stem>_fuzz.cpp over testdata/<stem>).
//
// The rows stand in the order the prepared path is tested: the first row that matches wins,
// so a name that ends like another (DOOR32.SYS before DOOR.SYS's rule) comes before it.
//
//   kind        the code's name; code: the number the session holds in DropFileType
//   name        the file as the sysop knows it
//   test        kEndsWith: the path ends with `pattern`;
//               kInLast12: the path's last 12 characters hold `pattern`
//   lines       the function that gives the line table of a text format; nullptr: fixed records
//   readAt      the location number of a missing file (error 53)
//   writeAt     the location number of a failed write-back; 0 when never written back
//   read        the reader (kavrin/dropfiles/formats.h)
//   write       the writer; nullptr: the file is left as the BBS wrote it
//   traits      what the rest of the kit does differently for the kind (DropFileTrait below;
//               combined with |): the code asks KindHas(kind, trait), never for a kind by name
//   stem        the format's file in kavrin/dropfiles/, its fuzz target and its fixtures
//
// A new kind is one row here plus its file (line table, reader, writer) and its fixtures.
#pragma once

namespace kavrin {

// What the kit does differently for a kind beyond reading and writing it.
enum DropFileTrait : unsigned {
  kPlain = 0,
  // PCBoard's records: the status line shows the sysop flag and the key help PCBoard's keys,
  // Alt-X and Alt-N set the sysop flag, and the security level is one byte (0 to 255).
  kPcboardRecords = 1,
  // The file names the caller's line (comm type and handle): the line is the BBS's, handed over
  // by its descriptor, opened where it names and never closed and opened again.
  kNamesTheLine = 2,
  // The door's configuration lines 5 and 6 give the port and the node, which the file lacks.
  kConfigPortNode = 4,
  // A file without the caller's name (an empty one among them) says nothing of the session:
  // start-up takes it for no drop file (error 62 at the reader's location).
  kNeedsUserName = 8,
};

}  // namespace kavrin

// clang-format off
#define KAVRIN_DROP_FILE_KINDS(KIND)                                                          \
  /*   kind          code name            test       pattern          lines                 readAt writeAt read             write             traits                          stem */ \
  KIND(kPcboardSys,  1,   "PCBOARD.SYS",  kEndsWith, "PCBOARD.SYS",  nullptr,              50,    51,     ReadPcboardSys,  WritePcboardSys,  kPcboardRecords,                pcboard_sys) \
  KIND(kUsersSys,    2,   "USERS.SYS",    kEndsWith, "USERS.SYS",    nullptr,              57,    59,     ReadUsersSys,    WriteUsersSys,    kPcboardRecords,                users_sys) \
  KIND(kDoor32Sys,   11,  "DOOR32.SYS",   kEndsWith, "DOOR32.SYS",   Door32SysLineTable,   32,    0,      ReadDoor32Sys,   nullptr,          kNamesTheLine | kNeedsUserName, door32_sys) \
  KIND(kDoorSys,     3,   "DOOR.SYS",     kEndsWith, "DOOR.SYS",     DoorSysLineTable,     30,    31,     ReadDoorSys,     WriteDoorSys,     kNeedsUserName,                 door_sys) \
  KIND(kCallinfoBbs, 4,   "CALLINFO.BBS", kEndsWith, "CALLINFO.BBS", CallinfoBbsLineTable, 20,    21,     ReadCallinfoBbs, WriteCallinfoBbs, kPlain,                         callinfo_bbs) \
  KIND(kChainTxt,    5,   "CHAIN.TXT",    kEndsWith, "CHAIN.TXT",    ChainTxtLineTable,    130,   0,      ReadChainTxt,    nullptr,          kPlain,                         chain_txt) \
  KIND(kDorinfoDef,  6,   "DORINFOx.DEF", kInLast12, "DORINFO",      DorinfoDefLineTable,  40,    41,     ReadDorinfoDef,  WriteDorinfoDef,  kPlain,                         dorinfo_def) \
  KIND(kSfdoorsDat,  7,   "SFDOORS.DAT",  kEndsWith, "SFDOORS.DAT",  SfdoorsDatLineTable,  120,   121,    ReadSfdoorsDat,  WriteSfdoorsDat,  kPlain,                         sfdoors_dat) \
  KIND(kUserinfoDat, 8,   "USERINFO.DAT", kEndsWith, "USERINFO.DAT", UserinfoDatLineTable, 75,    76,     ReadUserinfoDat, WriteUserinfoDat, kPlain,                         userinfo_dat) \
  KIND(kGtuserBbs,   9,   "GTUSER.BBS",   kEndsWith, "GTUSER.BBS",   nullptr,              45,    0,      ReadGtuserBbs,   nullptr,          kConfigPortNode,                gtuser_bbs) \
  KIND(kTribbsSys,   10,  "TRIBBS.SYS",   kEndsWith, "TRIBBS.SYS",   TribbsSysLineTable,   73,    74,     ReadTribbsSys,   WriteTribbsSys,   kPlain,                         tribbs_sys)
// clang-format on
