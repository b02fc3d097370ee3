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
//   stem        the format's file in kavrin/dropfiles/, its fuzz target and its fixtures
//
// A new kind is one row here plus its file (line table, reader, writer) and its fixtures.
#pragma once

// clang-format off
#define KAVRIN_DROP_FILE_KINDS(KIND)                                                          \
  /*   kind          code name            test       pattern          lines                 readAt writeAt read             write             stem */ \
  KIND(kPcboardSys,  1,   "PCBOARD.SYS",  kEndsWith, "PCBOARD.SYS",  nullptr,              50,    51,     ReadPcboardSys,  WritePcboardSys,  pcboard_sys)  \
  KIND(kUsersSys,    2,   "USERS.SYS",    kEndsWith, "USERS.SYS",    nullptr,              57,    59,     ReadUsersSys,    WriteUsersSys,    users_sys)    \
  KIND(kDoor32Sys,   11,  "DOOR32.SYS",   kEndsWith, "DOOR32.SYS",   Door32SysLineTable,   32,    0,      ReadDoor32Sys,   nullptr,          door32_sys)   \
  KIND(kDoorSys,     3,   "DOOR.SYS",     kEndsWith, "DOOR.SYS",     DoorSysLineTable,     30,    31,     ReadDoorSys,     WriteDoorSys,     door_sys)     \
  KIND(kCallinfoBbs, 4,   "CALLINFO.BBS", kEndsWith, "CALLINFO.BBS", CallinfoBbsLineTable, 20,    21,     ReadCallinfoBbs, WriteCallinfoBbs, callinfo_bbs) \
  KIND(kChainTxt,    5,   "CHAIN.TXT",    kEndsWith, "CHAIN.TXT",    ChainTxtLineTable,    130,   0,      ReadChainTxt,    nullptr,          chain_txt)    \
  KIND(kDorinfoDef,  6,   "DORINFOx.DEF", kInLast12, "DORINFO",      DorinfoDefLineTable,  40,    41,     ReadDorinfoDef,  WriteDorinfoDef,  dorinfo_def)  \
  KIND(kSfdoorsDat,  7,   "SFDOORS.DAT",  kEndsWith, "SFDOORS.DAT",  SfdoorsDatLineTable,  120,   121,    ReadSfdoorsDat,  WriteSfdoorsDat,  sfdoors_dat)  \
  KIND(kUserinfoDat, 8,   "USERINFO.DAT", kEndsWith, "USERINFO.DAT", UserinfoDatLineTable, 75,    76,     ReadUserinfoDat, WriteUserinfoDat, userinfo_dat) \
  KIND(kGtuserBbs,   9,   "GTUSER.BBS",   kEndsWith, "GTUSER.BBS",   nullptr,              45,    0,      ReadGtuserBbs,   nullptr,          gtuser_bbs)   \
  KIND(kTribbsSys,   10,  "TRIBBS.SYS",   kEndsWith, "TRIBBS.SYS",   TribbsSysLineTable,   73,    74,     ReadTribbsSys,   WriteTribbsSys,   tribbs_sys)
// clang-format on
