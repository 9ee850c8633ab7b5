#pragma once
// The window's texts are English in the code; the Russian translation is
// built in and shown when the system language is Russian. In any other
// language the English one is installed: the singular and plural forms of
// the texts that count (tr("%n ...", nullptr, n)).

#include <QLocale>

class QTranslator;

namespace tirv::fleetui {

// Installs the translation for locale on the application: the translator,
// owned by the application; null only when none is built in.
QTranslator* InstallTranslation(const QLocale& locale);

}  // namespace tirv::fleetui
