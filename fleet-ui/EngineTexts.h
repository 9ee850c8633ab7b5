#pragma once
// The engine's messages (fleet/ speaks English, as tirvctl does) as the window
// shows them: bytes outside printable ASCII as \xHH, and in the window's
// language. Each part of a message ("; " apart outside parentheses, a
// column's name or a device's address before ": ") is matched against the
// table of the engine's forms, and so is each text a form holds; a part of
// no known form is shown as it is.

#include <QString>
#include <optional>
#include <string>

#include "fleet/Status.h"
#include "protocol/Settings.h"

namespace tirv::fleetui {

QString EngineText(const std::string& message);

// A message of the engine shown as a sentence: EngineText with a capital first letter.
QString EngineSentence(const std::string& message);

// A setting by the window's caption (the table's header), as every message names it.
QString SettingCaption(Field field);

// A status as the table and the summaries show it; the files keep fleet's name.
QString StatusText(fleet::Status status);

// A device's bytes (or a message holding them) as every view of the window
// shows them: Windows-1251, one character a byte, and the control bytes and
// the backslash as \xHH, as tirvctl escapes them.
QString Printable(const std::string& bytes);
// The bytes as Windows-1251 characters, nothing escaped: what a cell's editor holds.
QString FromCodePage(const std::string& bytes);
// A typed text as the device's bytes; none when a character has no byte in Windows-1251.
std::optional<std::string> ToCodePage(const QString& text);

}  // namespace tirv::fleetui
