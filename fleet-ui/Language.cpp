/*
 * Loads the built-in translation that fits a locale and installs it; the application object must
 * exist first, because it becomes the translator's parent.
 */
#include "fleet-ui/Language.h"

#include <QCoreApplication>
#include <QTranslator>

namespace tirv::fleetui {

QTranslator* InstallTranslation(const QLocale& locale) {
    auto* translator = new QTranslator(QCoreApplication::instance());
    // qt_add_translations puts tirv-fleet_ru.qm under :/i18n.
    if (!translator->load(locale, QStringLiteral("tirv-fleet"), QStringLiteral("_"), QStringLiteral(":/i18n"))) {
        // Its parent would otherwise keep the unused object until the application ends.
        delete translator;
        return nullptr;
    }
    QCoreApplication::installTranslator(translator);
    return translator;
}

}  // namespace tirv::fleetui
