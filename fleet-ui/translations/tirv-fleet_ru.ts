<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="ru" sourcelanguage="en">
<context>
    <name>DevicesModel</name>
    <message>
        <location filename="../DevicesModel.cpp" line="114"/>
        <source>Device: %1</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <location filename="../DevicesModel.cpp" line="130"/>
        <source>Host</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <location filename="../DevicesModel.cpp" line="131"/>
        <source>Telemetry port</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <location filename="../DevicesModel.cpp" line="132"/>
        <source>H.323 port</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <location filename="../DevicesModel.cpp" line="133"/>
        <source>Gateway</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <location filename="../DevicesModel.cpp" line="134"/>
        <source>IP address</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <location filename="../DevicesModel.cpp" line="135"/>
        <source>Controller IP</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <location filename="../DevicesModel.cpp" line="136"/>
        <source>Netmask</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <location filename="../DevicesModel.cpp" line="137"/>
        <source>MAC</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <location filename="../DevicesModel.cpp" line="138"/>
        <source>Status</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <location filename="../DevicesModel.cpp" line="139"/>
        <source>Detail</source>
        <translation type="unfinished"></translation>
    </message>
</context>
<context>
    <name>FleetWindow</name>
    <message>
        <location filename="../FleetWindow.cpp" line="122"/>
        <source>TIRV fleet</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <location filename="../FleetWindow.cpp" line="140"/>
        <source>Targets</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <location filename="../FleetWindow.cpp" line="141"/>
        <source>Targets: 10.0.0.5, 10.0.0.10-20, 10.0.0.0/24, host names</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <location filename="../FleetWindow.cpp" line="146"/>
        <source>Scan</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <location filename="../FleetWindow.cpp" line="147"/>
        <source>Stop</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <location filename="../FleetWindow.cpp" line="148"/>
        <source>Options…</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <location filename="../FleetWindow.cpp" line="158"/>
        <location filename="../FleetWindow.cpp" line="159"/>
        <source>Filter</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <location filename="../FleetWindow.cpp" line="161"/>
        <source>Set column…</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <location filename="../FleetWindow.cpp" line="162"/>
        <source>Number…</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <location filename="../FleetWindow.cpp" line="163"/>
        <source>Revert</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <location filename="../FleetWindow.cpp" line="164"/>
        <location filename="../FleetWindow.cpp" line="406"/>
        <source>Write</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <location filename="../FleetWindow.cpp" line="165"/>
        <source>Set clock</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <location filename="../FleetWindow.cpp" line="166"/>
        <source>Undo last write</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <location filename="../FleetWindow.cpp" line="176"/>
        <source>Devices</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <location filename="../FleetWindow.cpp" line="190"/>
        <source>Progress</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <location filename="../FleetWindow.cpp" line="194"/>
        <source>Summary</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <location filename="../FleetWindow.cpp" line="198"/>
        <source>&amp;File</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <location filename="../FleetWindow.cpp" line="199"/>
        <source>Export table…</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <location filename="../FleetWindow.cpp" line="201"/>
        <source>Export selected rows…</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <location filename="../FleetWindow.cpp" line="203"/>
        <source>Import changes…</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <location filename="../FleetWindow.cpp" line="206"/>
        <source>Quit</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <location filename="../FleetWindow.cpp" line="209"/>
        <source>Export</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <location filename="../FleetWindow.cpp" line="209"/>
        <source>CSV files (*.csv)</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <location filename="../FleetWindow.cpp" line="215"/>
        <source>Import</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <location filename="../FleetWindow.cpp" line="215"/>
        <source>CSV files (*.csv);;All files (*)</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <location filename="../FleetWindow.cpp" line="279"/>
        <source>Working…</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <location filename="../FleetWindow.cpp" line="286"/>
        <source>Type the addresses, ranges or networks to scan.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <location filename="../FleetWindow.cpp" line="300"/>
        <source>Stopping: the devices in flight finish…</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <location filename="../FleetWindow.cpp" line="339"/>
        <source>The reply port %1 is held by another program (the setup window&apos;s listener holds it once it has read a device). Close it, or choose another reply port under Options. Nothing was sent.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <location filename="../FleetWindow.cpp" line="344"/>
        <source>Cannot bind the reply port %1: %2. Nothing was sent.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <location filename="../FleetWindow.cpp" line="356"/>
        <source>1 target</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <location filename="../FleetWindow.cpp" line="356"/>
        <source>%1 targets</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <location filename="../FleetWindow.cpp" line="358"/>
        <source>%1 in %2 s</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <location filename="../FleetWindow.cpp" line="359"/>
        <source>%1: %2 in %3 s</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <location filename="../FleetWindow.cpp" line="360"/>
        <source> (stopped)</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <location filename="../FleetWindow.cpp" line="380"/>
        <source>%1 devices will be written, %2 refused. Nothing is sent before you confirm.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <location filename="../FleetWindow.cpp" line="388"/>
        <source>Host</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <location filename="../FleetWindow.cpp" line="388"/>
        <source>Setting</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <location filename="../FleetWindow.cpp" line="388"/>
        <source>Device value</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <location filename="../FleetWindow.cpp" line="388"/>
        <source>New value</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <location filename="../FleetWindow.cpp" line="388"/>
        <source>Refused</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <location filename="../FleetWindow.cpp" line="399"/>
        <source>refused</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <location filename="../FleetWindow.cpp" line="407"/>
        <source>Confirm</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <location filename="../FleetWindow.cpp" line="409"/>
        <source>Cancel</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <location filename="../FleetWindow.cpp" line="420"/>
        <source>Nothing to write: no row is changed.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <location filename="../FleetWindow.cpp" line="427"/>
        <source>Write the changed rows</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <location filename="../FleetWindow.cpp" line="450"/>
        <source>Select the rows whose clocks to set.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <location filename="../FleetWindow.cpp" line="459"/>
        <source>There is no write to undo.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <location filename="../FleetWindow.cpp" line="466"/>
        <source>The last write changed no device.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <location filename="../FleetWindow.cpp" line="467"/>
        <source>Undo the last write</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <location filename="../FleetWindow.cpp" line="479"/>
        <source>Select the rows to give one value.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <location filename="../FleetWindow.cpp" line="480"/>
        <source>One value for the selected rows</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <location filename="../FleetWindow.cpp" line="484"/>
        <location filename="../FleetWindow.cpp" line="491"/>
        <source>Column</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <location filename="../FleetWindow.cpp" line="490"/>
        <location filename="../FleetWindow.cpp" line="492"/>
        <source>Value</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <location filename="../FleetWindow.cpp" line="502"/>
        <source>Select the rows to number.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <location filename="../FleetWindow.cpp" line="503"/>
        <source>Consecutive IP addresses</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <location filename="../FleetWindow.cpp" line="507"/>
        <location filename="../FleetWindow.cpp" line="508"/>
        <source>First address</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <location filename="../FleetWindow.cpp" line="516"/>
        <source>Options</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <location filename="../FleetWindow.cpp" line="524"/>
        <source> ms</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <location filename="../FleetWindow.cpp" line="525"/>
        <source>no limit</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <location filename="../FleetWindow.cpp" line="528"/>
        <source>Set the clock after each write</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <location filename="../FleetWindow.cpp" line="534"/>
        <source>Device command port</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <location filename="../FleetWindow.cpp" line="534"/>
        <source>Reply port</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <location filename="../FleetWindow.cpp" line="534"/>
        <source>Timeout per attempt</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <location filename="../FleetWindow.cpp" line="535"/>
        <source>Retries</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <location filename="../FleetWindow.cpp" line="535"/>
        <source>Datagrams a second</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <location filename="../FleetWindow.cpp" line="535"/>
        <source>Devices written at once</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <location filename="../FleetWindow.cpp" line="536"/>
        <source>Local address</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <location filename="../FleetWindow.cpp" line="551"/>
        <source>Local address: %1</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <location filename="../FleetWindow.cpp" line="572"/>
        <source>Select the rows to export.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <location filename="../FleetWindow.cpp" line="579"/>
        <source>Cannot write %1: %2</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <location filename="../FleetWindow.cpp" line="582"/>
        <source>Exported to %1.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <location filename="../FleetWindow.cpp" line="590"/>
        <source>Cannot read %1: %2</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <location filename="../FleetWindow.cpp" line="597"/>
        <source>%1: %2; nothing taken.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <location filename="../FleetWindow.cpp" line="600"/>
        <source>%1 rows changed, %2 devices added</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <location filename="../FleetWindow.cpp" line="602"/>
        <source>; %1 rows not taken: %2</source>
        <translation type="unfinished"></translation>
    </message>
</context>
</TS>
