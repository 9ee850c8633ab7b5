#pragma once
// The window's texts are English in the code; the Russian translation is
// built in and shown when the system language is Russian.

#include <QLocale>

class QTranslator;

namespace tirv::fleetui {

// Installs the translation for locale on the application, when there is
// one: the translator, owned by the application; null when there is none.
QTranslator* InstallTranslation(const QLocale& locale);

}  // namespace tirv::fleetui
