// Every field of the session record by its name, in the record's order, as text: what the
// drop-file tool prints and what the drop-file tests compare. Carried lines are listed apart.
#pragma once

#include <span>
#include <string>

#include "kavrin/base/session.h"

namespace kavrin::dropfiles {

struct SessionField {
  const char* name;
  std::string (*text)(const Session& s);  // numbers in decimal, texts as held
  bool secret;                            // shown as a row of asterisks
  void (*poison)(Session& s);             // sets a value no reader gives; nullptr: left alone
};

// The fields in the order of the record (CarriedLines not included: the tool prints its lines
// apart).
std::span<const SessionField> SessionFields();

// Every field but `DropFilePath` set to a value no reader gives, so that a second run of a
// reader over such a session shows which fields the reader sets (those it leaves keep it).
void PoisonSession(Session& s);

// The value of the named field as text; empty when there is no such field.
std::string SessionFieldText(const Session& s, std::string_view name);

}  // namespace kavrin::dropfiles
