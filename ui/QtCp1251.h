#pragma once
// The program's texts are byte strings, one byte per character, in the
// Windows-1251 code page; Qt's controls hold QString. These two functions are
// the only crossing between them.

#include <QString>
#include <QStringView>
#include <string>
#include <string_view>

namespace tirv {

// Every byte maps to one character; the one byte that Windows-1251 leaves
// undefined, 0x98, maps to U+0098 so that all 256 bytes round-trip.
QString FromCp1251(std::string_view bytes);

// One byte per character; a character the code page cannot carry becomes '?'
// (a surrogate pair is one character and gives one '?').
std::string ToCp1251(QStringView text);

}  // namespace tirv
