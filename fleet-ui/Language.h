#pragma once
// The window's texts are English in the code; the Russian translation is
// built in and shown when the system language is Russian.

#include <QLocale>

namespace tirv::fleetui {

// Installs the translation for locale on the application, when there is
// one; true when it did.
bool InstallTranslation(const QLocale& locale);

}  // namespace tirv::fleetui
