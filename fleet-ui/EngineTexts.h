#pragma once
// The engine's messages (fleet/ speaks English, as tirvctl does) as the window
// shows them: bytes outside printable ASCII as \xHH, and in the window's
// language. Each part of a message ("; " apart, a column's name before ": ")
// is matched against the table of the engine's forms; a part of no known
// form is shown as it is.

#include <QString>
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

// Text for a dialog or a message: bytes outside printable ASCII as \xHH, as tirvctl shows them.
QString Printable(const std::string& bytes);

}  // namespace tirv::fleetui
