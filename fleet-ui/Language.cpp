#include "fleet-ui/Language.h"

#include <QCoreApplication>
#include <QTranslator>

namespace tirv::fleetui {

QTranslator* InstallTranslation(const QLocale& locale) {
    auto* translator = new QTranslator(QCoreApplication::instance());
    // Under :/i18n: tirv-fleet_ru.qm, and tirv-fleet_en.qm for any other
    // language (the C locale's too), the singular of the texts that count.
    if (!translator->load(locale, QStringLiteral("tirv-fleet"), QStringLiteral("_"), QStringLiteral(":/i18n")) &&
        !translator->load(QStringLiteral(":/i18n/tirv-fleet_en.qm"))) {
        delete translator;
        return nullptr;
    }
    QCoreApplication::installTranslator(translator);
    return translator;
}

}  // namespace tirv::fleetui
