<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="ru" sourcelanguage="en">
<context>
    <name>tirv::fleetui::DevicesModel</name>
    <message>
        <location filename="../DevicesModel.cpp" line="115"/>
        <source>Device: %1</source>
        <translation>На устройстве: %1</translation>
    </message>
    <message>
        <location filename="../DevicesModel.cpp" line="131"/>
        <source>Host</source>
        <translation>Узел</translation>
    </message>
    <message>
        <location filename="../DevicesModel.cpp" line="132"/>
        <source>Telemetry port</source>
        <translation>Порт телеметрии</translation>
    </message>
    <message>
        <location filename="../DevicesModel.cpp" line="133"/>
        <source>H.323 port</source>
        <translation>Порт H.323</translation>
    </message>
    <message>
        <location filename="../DevicesModel.cpp" line="134"/>
        <source>Gateway</source>
        <translation>Шлюз</translation>
    </message>
    <message>
        <location filename="../DevicesModel.cpp" line="135"/>
        <source>IP address</source>
        <translation>IP-адрес</translation>
    </message>
    <message>
        <location filename="../DevicesModel.cpp" line="136"/>
        <source>Controller IP</source>
        <translation>IP контроллера</translation>
    </message>
    <message>
        <location filename="../DevicesModel.cpp" line="137"/>
        <source>Netmask</source>
        <translation>Маска сети</translation>
    </message>
    <message>
        <location filename="../DevicesModel.cpp" line="138"/>
        <source>MAC</source>
        <translation>MAC</translation>
    </message>
    <message>
        <location filename="../DevicesModel.cpp" line="139"/>
        <source>Status</source>
        <translation>Состояние</translation>
    </message>
    <message>
        <location filename="../DevicesModel.cpp" line="140"/>
        <source>Detail</source>
        <translation>Подробности</translation>
    </message>
</context>
<context>
    <name>tirv::fleetui::FleetWindow</name>
    <message>
        <location filename="../FleetWindow.cpp" line="121"/>
        <source>TIRV fleet</source>
        <translation>Парк устройств TIRV</translation>
    </message>
    <message>
        <location filename="../FleetWindow.cpp" line="139"/>
        <source>Targets</source>
        <translation>Адреса</translation>
    </message>
    <message>
        <location filename="../FleetWindow.cpp" line="140"/>
        <source>Targets: 10.0.0.5, 10.0.0.10-20, 10.0.0.0/24, host names</source>
        <translation>Адреса: 10.0.0.5, 10.0.0.10-20, 10.0.0.0/24, имена узлов</translation>
    </message>
    <message>
        <location filename="../FleetWindow.cpp" line="145"/>
        <source>Scan</source>
        <translation>Найти</translation>
    </message>
    <message>
        <location filename="../FleetWindow.cpp" line="146"/>
        <source>Stop</source>
        <translation>Остановить</translation>
    </message>
    <message>
        <location filename="../FleetWindow.cpp" line="147"/>
        <source>Options…</source>
        <translation>Параметры…</translation>
    </message>
    <message>
        <location filename="../FleetWindow.cpp" line="157"/>
        <location filename="../FleetWindow.cpp" line="158"/>
        <source>Filter</source>
        <translation>Фильтр</translation>
    </message>
    <message>
        <location filename="../FleetWindow.cpp" line="160"/>
        <source>Set column…</source>
        <translation>Значение столбца…</translation>
    </message>
    <message>
        <location filename="../FleetWindow.cpp" line="161"/>
        <source>Number…</source>
        <translation>Нумерация…</translation>
    </message>
    <message>
        <location filename="../FleetWindow.cpp" line="162"/>
        <source>Revert</source>
        <translation>Отменить изменения</translation>
    </message>
    <message>
        <location filename="../FleetWindow.cpp" line="163"/>
        <location filename="../FleetWindow.cpp" line="402"/>
        <source>Write</source>
        <translation>Записать</translation>
    </message>
    <message>
        <location filename="../FleetWindow.cpp" line="164"/>
        <source>Set clock</source>
        <translation>Установить часы</translation>
    </message>
    <message>
        <location filename="../FleetWindow.cpp" line="165"/>
        <source>Undo last write</source>
        <translation>Откатить последнюю запись</translation>
    </message>
    <message>
        <location filename="../FleetWindow.cpp" line="175"/>
        <source>Devices</source>
        <translation>Устройства</translation>
    </message>
    <message>
        <location filename="../FleetWindow.cpp" line="193"/>
        <source>Progress</source>
        <translation>Ход работы</translation>
    </message>
    <message>
        <location filename="../FleetWindow.cpp" line="197"/>
        <source>Summary</source>
        <translation>Итог</translation>
    </message>
    <message>
        <location filename="../FleetWindow.cpp" line="201"/>
        <source>&amp;File</source>
        <translation>&amp;Файл</translation>
    </message>
    <message>
        <location filename="../FleetWindow.cpp" line="202"/>
        <source>Export table…</source>
        <translation>Экспорт таблицы…</translation>
    </message>
    <message>
        <location filename="../FleetWindow.cpp" line="204"/>
        <source>Export selected rows…</source>
        <translation>Экспорт выбранных строк…</translation>
    </message>
    <message>
        <location filename="../FleetWindow.cpp" line="206"/>
        <source>Import changes…</source>
        <translation>Импорт изменений…</translation>
    </message>
    <message>
        <location filename="../FleetWindow.cpp" line="209"/>
        <source>Quit</source>
        <translation>Выход</translation>
    </message>
    <message>
        <location filename="../FleetWindow.cpp" line="212"/>
        <source>Export</source>
        <translation>Экспорт</translation>
    </message>
    <message>
        <location filename="../FleetWindow.cpp" line="212"/>
        <source>CSV files (*.csv)</source>
        <translation>Файлы CSV (*.csv)</translation>
    </message>
    <message>
        <location filename="../FleetWindow.cpp" line="218"/>
        <source>Import</source>
        <translation>Импорт</translation>
    </message>
    <message>
        <location filename="../FleetWindow.cpp" line="218"/>
        <source>CSV files (*.csv);;All files (*)</source>
        <translation>Файлы CSV (*.csv);;Все файлы (*)</translation>
    </message>
    <message>
        <location filename="../FleetWindow.cpp" line="282"/>
        <source>Working…</source>
        <translation>Выполняется…</translation>
    </message>
    <message>
        <location filename="../FleetWindow.cpp" line="289"/>
        <source>Type the addresses, ranges or networks to scan.</source>
        <translation>Введите адреса, диапазоны или сети для поиска.</translation>
    </message>
    <message>
        <location filename="../FleetWindow.cpp" line="303"/>
        <source>Stopping: the devices in flight finish…</source>
        <translation>Остановка: устройства, которым уже отправлен запрос, завершают работу…</translation>
    </message>
    <message>
        <location filename="../FleetWindow.cpp" line="344"/>
        <source>The reply port %1 is held by another program (the setup window&apos;s listener holds it once it has read a device). Close it, or choose another reply port under Options. Nothing was sent.</source>
        <translation>Порт ответов %1 занят другой программой (окно настройки занимает его после чтения устройства). Закройте её или выберите другой порт ответов в параметрах. Ничего не отправлено.</translation>
    </message>
    <message>
        <location filename="../FleetWindow.cpp" line="349"/>
        <source>Cannot bind the reply port %1: %2. Nothing was sent.</source>
        <translation>Не удаётся открыть порт ответов %1: %2. Ничего не отправлено.</translation>
    </message>
    <message>
        <location filename="../FleetWindow.cpp" line="361"/>
        <source>1 target</source>
        <translation>целей: 1</translation>
    </message>
    <message>
        <location filename="../FleetWindow.cpp" line="361"/>
        <source>%1 targets</source>
        <translation>целей: %1</translation>
    </message>
    <message>
        <location filename="../FleetWindow.cpp" line="363"/>
        <source>%1 in %2 s</source>
        <translation>%1 за %2 с</translation>
    </message>
    <message>
        <location filename="../FleetWindow.cpp" line="364"/>
        <source>%1: %2 in %3 s</source>
        <translation>%1 (%2) за %3 с</translation>
    </message>
    <message>
        <location filename="../FleetWindow.cpp" line="365"/>
        <source> (stopped)</source>
        <translation> (остановлено)</translation>
    </message>
    <message>
        <location filename="../FleetWindow.cpp" line="376"/>
        <source>%1 devices will be written, %2 refused. Nothing is sent before you confirm.</source>
        <translation>Будет записано устройств: %1, отклонено: %2. До подтверждения ничего не отправляется.</translation>
    </message>
    <message>
        <location filename="../FleetWindow.cpp" line="384"/>
        <source>Host</source>
        <translation>Узел</translation>
    </message>
    <message>
        <location filename="../FleetWindow.cpp" line="384"/>
        <source>Setting</source>
        <translation>Параметр</translation>
    </message>
    <message>
        <location filename="../FleetWindow.cpp" line="384"/>
        <source>Device value</source>
        <translation>На устройстве</translation>
    </message>
    <message>
        <location filename="../FleetWindow.cpp" line="384"/>
        <source>New value</source>
        <translation>Новое значение</translation>
    </message>
    <message>
        <location filename="../FleetWindow.cpp" line="384"/>
        <source>Refused</source>
        <translation>Отклонено</translation>
    </message>
    <message>
        <location filename="../FleetWindow.cpp" line="395"/>
        <source>refused</source>
        <translation>отклонено</translation>
    </message>
    <message>
        <location filename="../FleetWindow.cpp" line="403"/>
        <source>Confirm</source>
        <translation>Подтвердить</translation>
    </message>
    <message>
        <location filename="../FleetWindow.cpp" line="405"/>
        <source>Cancel</source>
        <translation>Отмена</translation>
    </message>
    <message>
        <location filename="../FleetWindow.cpp" line="416"/>
        <source>Nothing to write: no row is changed.</source>
        <translation>Нечего записывать: ни одна строка не изменена.</translation>
    </message>
    <message>
        <location filename="../FleetWindow.cpp" line="430"/>
        <source>Write the changed rows</source>
        <translation>Запись изменённых строк</translation>
    </message>
    <message>
        <location filename="../FleetWindow.cpp" line="452"/>
        <source>Select the rows whose clocks to set.</source>
        <translation>Выберите строки, на устройствах которых нужно установить часы.</translation>
    </message>
    <message>
        <location filename="../FleetWindow.cpp" line="461"/>
        <source>There is no write to undo.</source>
        <translation>Нет записи, которую можно откатить.</translation>
    </message>
    <message>
        <location filename="../FleetWindow.cpp" line="468"/>
        <source>The last write changed no device.</source>
        <translation>Последняя запись не изменила ни одного устройства.</translation>
    </message>
    <message>
        <location filename="../FleetWindow.cpp" line="469"/>
        <source>Undo the last write</source>
        <translation>Откат последней записи</translation>
    </message>
    <message>
        <location filename="../FleetWindow.cpp" line="480"/>
        <source>Select the rows to give one value.</source>
        <translation>Выберите строки, которым нужно задать одно значение.</translation>
    </message>
    <message>
        <location filename="../FleetWindow.cpp" line="481"/>
        <source>One value for the selected rows</source>
        <translation>Одно значение для выбранных строк</translation>
    </message>
    <message>
        <location filename="../FleetWindow.cpp" line="485"/>
        <location filename="../FleetWindow.cpp" line="492"/>
        <source>Column</source>
        <translation>Столбец</translation>
    </message>
    <message>
        <location filename="../FleetWindow.cpp" line="491"/>
        <location filename="../FleetWindow.cpp" line="493"/>
        <source>Value</source>
        <translation>Значение</translation>
    </message>
    <message>
        <location filename="../FleetWindow.cpp" line="503"/>
        <source>Select the rows to number.</source>
        <translation>Выберите строки для нумерации.</translation>
    </message>
    <message>
        <location filename="../FleetWindow.cpp" line="504"/>
        <source>Consecutive IP addresses</source>
        <translation>IP-адреса по порядку</translation>
    </message>
    <message>
        <location filename="../FleetWindow.cpp" line="508"/>
        <location filename="../FleetWindow.cpp" line="509"/>
        <source>First address</source>
        <translation>Первый адрес</translation>
    </message>
    <message>
        <location filename="../FleetWindow.cpp" line="517"/>
        <source>Options</source>
        <translation>Параметры</translation>
    </message>
    <message>
        <location filename="../FleetWindow.cpp" line="525"/>
        <source> ms</source>
        <translation> мс</translation>
    </message>
    <message>
        <location filename="../FleetWindow.cpp" line="526"/>
        <source>no limit</source>
        <translation>без ограничения</translation>
    </message>
    <message>
        <location filename="../FleetWindow.cpp" line="529"/>
        <source>Set the clock after each write</source>
        <translation>Устанавливать часы после каждой записи</translation>
    </message>
    <message>
        <location filename="../FleetWindow.cpp" line="535"/>
        <source>Device command port</source>
        <translation>Командный порт устройства</translation>
    </message>
    <message>
        <location filename="../FleetWindow.cpp" line="535"/>
        <source>Reply port</source>
        <translation>Порт ответов</translation>
    </message>
    <message>
        <location filename="../FleetWindow.cpp" line="535"/>
        <source>Timeout per attempt</source>
        <translation>Ожидание ответа на попытку</translation>
    </message>
    <message>
        <location filename="../FleetWindow.cpp" line="536"/>
        <source>Retries</source>
        <translation>Повторы</translation>
    </message>
    <message>
        <location filename="../FleetWindow.cpp" line="536"/>
        <source>Datagrams a second</source>
        <translation>Датаграмм в секунду</translation>
    </message>
    <message>
        <location filename="../FleetWindow.cpp" line="536"/>
        <source>Devices written at once</source>
        <translation>Устройств записывать одновременно</translation>
    </message>
    <message>
        <location filename="../FleetWindow.cpp" line="537"/>
        <source>Local address</source>
        <translation>Локальный адрес</translation>
    </message>
    <message>
        <location filename="../FleetWindow.cpp" line="552"/>
        <source>Local address: %1</source>
        <translation>Локальный адрес: %1</translation>
    </message>
    <message>
        <location filename="../FleetWindow.cpp" line="573"/>
        <source>Select the rows to export.</source>
        <translation>Выберите строки для экспорта.</translation>
    </message>
    <message>
        <location filename="../FleetWindow.cpp" line="580"/>
        <source>Cannot write %1: %2</source>
        <translation>Не удаётся записать %1: %2</translation>
    </message>
    <message>
        <location filename="../FleetWindow.cpp" line="583"/>
        <source>Exported to %1.</source>
        <translation>Сохранено в %1.</translation>
    </message>
    <message>
        <location filename="../FleetWindow.cpp" line="591"/>
        <source>Cannot read %1: %2</source>
        <translation>Не удаётся прочитать %1: %2</translation>
    </message>
    <message>
        <location filename="../FleetWindow.cpp" line="598"/>
        <source>%1: %2; nothing taken.</source>
        <translation>%1: %2; ничего не принято.</translation>
    </message>
    <message>
        <location filename="../FleetWindow.cpp" line="601"/>
        <source>%1 rows changed, %2 devices added</source>
        <translation>изменено строк: %1, добавлено устройств: %2</translation>
    </message>
    <message>
        <location filename="../FleetWindow.cpp" line="603"/>
        <source>; %1 rows not taken: %2</source>
        <translation>; не принято строк: %1: %2</translation>
    </message>
</context>
</TS>
