<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="en" sourcelanguage="en">
<context>
    <name>EngineText</name>
    <message numerus="yes">
        <location filename="../EngineTexts.cpp" line="99"/>
        <source>reads back %1 after %n writes</source>
        <translation>
            <numerusform>reads back %1 after %n write</numerusform>
            <numerusform>reads back %1 after %n writes</numerusform>
        </translation>
    </message>
    <message numerus="yes">
        <location filename="../EngineTexts.cpp" line="132"/>
        <source>its %n bytes were moved to %1</source>
        <translation>
            <numerusform>its %n byte was moved to %1</numerusform>
            <numerusform>its %n bytes were moved to %1</numerusform>
        </translation>
    </message>
    <message numerus="yes">
        <location filename="../EngineTexts.cpp" line="134"/>
        <source>a run that writes moves its %n bytes to %1</source>
        <translation>
            <numerusform>a run that writes moves its %n byte to %1</numerusform>
            <numerusform>a run that writes moves its %n bytes to %1</numerusform>
        </translation>
    </message>
    <message numerus="yes">
        <location filename="../EngineTexts.cpp" line="169"/>
        <source>%n addresses from %1 run past 255.255.255.255</source>
        <translation>
            <numerusform>%n address from %1 runs past 255.255.255.255</numerusform>
            <numerusform>%n addresses from %1 run past 255.255.255.255</numerusform>
        </translation>
    </message>
    <message numerus="yes">
        <location filename="../EngineTexts.cpp" line="170"/>
        <source>no reply after %n attempts</source>
        <translation>
            <numerusform>no reply after %n attempt</numerusform>
            <numerusform>no reply after %n attempts</numerusform>
        </translation>
    </message>
</context>
<context>
    <name>tirv::fleetui::ConfirmDialog</name>
    <message numerus="yes">
        <location filename="../ConfirmDialog.cpp" line="35"/>
        <source>%n devices will be written</source>
        <translation>
            <numerusform>%n device will be written</numerusform>
            <numerusform>%n devices will be written</numerusform>
        </translation>
    </message>
</context>
<context>
    <name>tirv::fleetui::FleetWindow</name>
    <message numerus="yes">
        <location filename="../FleetWindow.cpp" line="483"/>
        <source>%n devices read; nothing sent.</source>
        <translation>
            <numerusform>%n device read; nothing sent.</numerusform>
            <numerusform>%n devices read; nothing sent.</numerusform>
        </translation>
    </message>
    <message numerus="yes">
        <location filename="../FleetWindow.cpp" line="492"/>
        <source>%n targets</source>
        <translation>
            <numerusform>%n target</numerusform>
            <numerusform>%n targets</numerusform>
        </translation>
    </message>
    <message numerus="yes">
        <location filename="../FleetWindow.cpp" line="498"/>
        <source>; %n failed</source>
        <translation>
            <numerusform>; %n failed</numerusform>
            <numerusform>; %n failed</numerusform>
        </translation>
    </message>
    <message numerus="yes">
        <location filename="../FleetWindow.cpp" line="519"/>
        <source>A write is in progress on %n devices. Stop after the devices in flight and quit?</source>
        <translation>
            <numerusform>A write is in progress on %n device. Stop after the devices in flight and quit?</numerusform>
            <numerusform>A write is in progress on %n devices. Stop after the devices in flight and quit?</numerusform>
        </translation>
    </message>
    <message numerus="yes">
        <location filename="../FleetWindow.cpp" line="535"/>
        <source>%n rows have changes not written. Quit and drop them?</source>
        <translation>
            <numerusform>%n row has changes not written. Quit and drop them?</numerusform>
            <numerusform>%n rows have changes not written. Quit and drop them?</numerusform>
        </translation>
    </message>
    <message numerus="yes">
        <location filename="../FleetWindow.cpp" line="712"/>
        <source>Remove %n rows?</source>
        <translation>
            <numerusform>Remove %n row?</numerusform>
            <numerusform>Remove %n rows?</numerusform>
        </translation>
    </message>
    <message numerus="yes">
        <location filename="../FleetWindow.cpp" line="713"/>
        <source>%n of them have changes not written; they are dropped.</source>
        <translation>
            <numerusform>%n of them has changes not written; it is dropped.</numerusform>
            <numerusform>%n of them have changes not written; they are dropped.</numerusform>
        </translation>
    </message>
    <message numerus="yes">
        <location filename="../FleetWindow.cpp" line="722"/>
        <source>Clear the table? %n rows have changes not written; they are dropped.</source>
        <translation>
            <numerusform>Clear the table? %n row has changes not written; it is dropped.</numerusform>
            <numerusform>Clear the table? %n rows have changes not written; they are dropped.</numerusform>
        </translation>
    </message>
    <message numerus="yes">
        <location filename="../FleetWindow.cpp" line="756"/>
        <source>%n rows&apos; changes exported to %1.</source>
        <translation>
            <numerusform>%n row&apos;s changes exported to %1.</numerusform>
            <numerusform>%n rows&apos; changes exported to %1.</numerusform>
        </translation>
    </message>
    <message numerus="yes">
        <location filename="../FleetWindow.cpp" line="757"/>
        <source>%n devices exported to %1.</source>
        <translation>
            <numerusform>%n device exported to %1.</numerusform>
            <numerusform>%n devices exported to %1.</numerusform>
        </translation>
    </message>
    <message numerus="yes">
        <location filename="../FleetWindow.cpp" line="799"/>
        <source>%n rows changed</source>
        <translation>
            <numerusform>%n row changed</numerusform>
            <numerusform>%n rows changed</numerusform>
        </translation>
    </message>
    <message numerus="yes">
        <location filename="../FleetWindow.cpp" line="800"/>
        <source>, %n devices added</source>
        <translation>
            <numerusform>, %n device added</numerusform>
            <numerusform>, %n devices added</numerusform>
        </translation>
    </message>
    <message numerus="yes">
        <location filename="../FleetWindow.cpp" line="839"/>
        <source>%n records of %1 exported to %2.</source>
        <translation>
            <numerusform>%n record of %1 exported to %2.</numerusform>
            <numerusform>%n records of %1 exported to %2.</numerusform>
        </translation>
    </message>
</context>
<context>
    <name>tirv::fleetui::HistoryDialog</name>
    <message numerus="yes">
        <location filename="../HistoryDialog.cpp" line="39"/>
        <source>; stopped after %1 of %n</source>
        <translation>
            <numerusform>; stopped after %1 of %n</numerusform>
            <numerusform>; stopped after %1 of %n</numerusform>
        </translation>
    </message>
</context>
<context>
    <name>tirv::fleetui::NumberDialog</name>
    <message numerus="yes">
        <location filename="../NumberDialog.cpp" line="36"/>
        <source>%n rows: %1 to %2</source>
        <translation>
            <numerusform>%n row: %1 to %2</numerusform>
            <numerusform>%n rows: %1 to %2</numerusform>
        </translation>
    </message>
    <message numerus="yes">
        <location filename="../NumberDialog.cpp" line="39"/>
        <source>%n addresses the table shows in use passed over</source>
        <translation>
            <numerusform>%n address the table shows in use passed over</numerusform>
            <numerusform>%n addresses the table shows in use passed over</numerusform>
        </translation>
    </message>
    <message numerus="yes">
        <location filename="../NumberDialog.cpp" line="42"/>
        <source>%n network and broadcast addresses passed over</source>
        <translation>
            <numerusform>%n network or broadcast address passed over</numerusform>
            <numerusform>%n network and broadcast addresses passed over</numerusform>
        </translation>
    </message>
</context>
<context>
    <name>tirv::fleetui::ProvisionPage</name>
    <message numerus="yes">
        <location filename="../ProvisionPage.cpp" line="202"/>
        <source>The record file already lists %n devices.</source>
        <translation>
            <numerusform>The record file already lists %n device.</numerusform>
            <numerusform>The record file already lists %n devices.</numerusform>
        </translation>
    </message>
</context>
</TS>
