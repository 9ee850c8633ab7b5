<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="ru" sourcelanguage="en">
<context>
    <name>DialogParts</name>
    <message>
        <location filename="../DialogParts.cpp" line="53"/>
        <source>&amp;OK</source>
        <translation>&amp;ОК</translation>
    </message>
    <message>
        <location filename="../DialogParts.cpp" line="54"/>
        <source>&amp;Cancel</source>
        <translation>&amp;Отмена</translation>
    </message>
</context>
<context>
    <name>EngineText</name>
    <message>
        <location filename="../EngineTexts.cpp" line="139"/>
        <source>%1 is not an IPv4 address of four octets 0 to 255</source>
        <translation>%1 — не IPv4-адрес из четырёх октетов от 0 до 255</translation>
    </message>
    <message>
        <location filename="../EngineTexts.cpp" line="141"/>
        <source>%1 is not an IPv4 address of four octets 0 to 255 (leading zero in %2)</source>
        <translation>%1 — не IPv4-адрес из четырёх октетов от 0 до 255 (ведущий ноль в %2)</translation>
    </message>
    <message>
        <location filename="../EngineTexts.cpp" line="142"/>
        <source>%1 is not a port %2 to 65535</source>
        <translation>%1 — не порт от %2 до 65535</translation>
    </message>
    <message>
        <location filename="../EngineTexts.cpp" line="143"/>
        <source>%1 is not 1 to 64 characters</source>
        <translation>%1 — не от 1 до 64 символов</translation>
    </message>
    <message>
        <location filename="../EngineTexts.cpp" line="145"/>
        <source>%1 holds %2, which would break the write command</source>
        <translation>%1 содержит %2, что сломало бы команду записи</translation>
    </message>
    <message>
        <location filename="../EngineTexts.cpp" line="146"/>
        <source>%1 holds a control character</source>
        <translation>%1 содержит управляющий символ</translation>
    </message>
    <message>
        <location filename="../EngineTexts.cpp" line="150"/>
        <source>netmask %1 is not a contiguous mask of 1 to 32 bits</source>
        <translation>маска %1 — не сплошная маска от 1 до 32 бит</translation>
    </message>
    <message>
        <location filename="../EngineTexts.cpp" line="148"/>
        <source>gateway %1 is outside the subnet %2 of IP address %3 and netmask %4</source>
        <translation>шлюз %1 вне подсети %2 IP-адреса %3 с маской %4</translation>
    </message>
    <message>
        <location filename="../EngineTexts.cpp" line="28"/>
        <source>round %1</source>
        <translation>раунд %1</translation>
    </message>
    <message>
        <location filename="../EngineTexts.cpp" line="30"/>
        <source>round %1 after the device at %2 has left</source>
        <translation>раунд %1, после того как устройство на %2 уйдёт</translation>
    </message>
    <message>
        <location filename="../EngineTexts.cpp" line="31"/>
        <source>round %1 after its step before</source>
        <translation>раунд %1, после своего предыдущего шага</translation>
    </message>
    <message>
        <location filename="../EngineTexts.cpp" line="32"/>
        <source>round %1 to %2, round %3 on to %4</source>
        <translation>раунд %1 — на %2, раунд %3 — дальше на %4</translation>
    </message>
    <message>
        <location filename="../EngineTexts.cpp" line="34"/>
        <source>round %1 to %2, round %3 on to %4 after the device at %5 has left</source>
        <translation>раунд %1 — на %2, раунд %3 — дальше на %4, после того как устройство на %5 уйдёт</translation>
    </message>
    <message>
        <location filename="../EngineTexts.cpp" line="36"/>
        <source>round %1 to %2, round %3 on to %4 after its step before</source>
        <translation>раунд %1 — на %2, раунд %3 — дальше на %4, после своего предыдущего шага</translation>
    </message>
    <message>
        <location filename="../EngineTexts.cpp" line="37"/>
        <source>a free address</source>
        <translation>свободный адрес</translation>
    </message>
    <message>
        <location filename="../EngineTexts.cpp" line="38"/>
        <source>free address %1 (free by GO)</source>
        <translation>свободный адрес %1 (свободен по GO)</translation>
    </message>
    <message>
        <location filename="../EngineTexts.cpp" line="39"/>
        <source>free address %1 (free by GO and ARP)</source>
        <translation>свободный адрес %1 (свободен по GO и ARP)</translation>
    </message>
    <message>
        <location filename="../EngineTexts.cpp" line="41"/>
        <source>moved from %1 to %2 through free address %3</source>
        <translation>перенесено с %1 на %2 через свободный адрес %3</translation>
    </message>
    <message>
        <location filename="../EngineTexts.cpp" line="42"/>
        <source>went through free address %1 first</source>
        <translation>сначала перенесено на свободный адрес %1</translation>
    </message>
    <message>
        <location filename="../EngineTexts.cpp" line="43"/>
        <source>moved to free address %1 on the way</source>
        <translation>по пути перенесено на свободный адрес %1</translation>
    </message>
    <message>
        <location filename="../EngineTexts.cpp" line="44"/>
        <source>on the way through free address %1: %2</source>
        <translation>по пути через свободный адрес %1: %2</translation>
    </message>
    <message>
        <location filename="../EngineTexts.cpp" line="46"/>
        <source>a ring of moves: no free address of its subnet to go through (%1)</source>
        <translation>кольцо переносов: в его подсети нет свободного адреса для обхода (%1)</translation>
    </message>
    <message>
        <location filename="../EngineTexts.cpp" line="47"/>
        <source>no address to probe</source>
        <translation>нет адреса для проверки</translation>
    </message>
    <message>
        <location filename="../EngineTexts.cpp" line="48"/>
        <source>the device with MAC %1 answers there</source>
        <translation>там отвечает устройство с MAC %1</translation>
    </message>
    <message>
        <location filename="../EngineTexts.cpp" line="49"/>
        <source>something answers GO there</source>
        <translation>там кто-то отвечает на GO</translation>
    </message>
    <message>
        <location filename="../EngineTexts.cpp" line="50"/>
        <source>a host with MAC %1 answers ARP for it</source>
        <translation>на ARP за него отвечает узел с MAC %1</translation>
    </message>
    <message>
        <location filename="../EngineTexts.cpp" line="54"/>
        <location filename="../EngineTexts.cpp" line="126"/>
        <source>%1: %2</source>
        <translation>%1: %2</translation>
    </message>
    <message>
        <location filename="../EngineTexts.cpp" line="56"/>
        <source>another station is claiming %1 (MAC %2)</source>
        <translation>другая станция занимает %1 (MAC %2)</translation>
    </message>
    <message>
        <location filename="../EngineTexts.cpp" line="57"/>
        <source>no CAP_NET_RAW for ARP probes</source>
        <translation>нет CAP_NET_RAW для ARP-проверок</translation>
    </message>
    <message>
        <location filename="../EngineTexts.cpp" line="59"/>
        <source>%1: a free address for a ring of moves is probed with GO only, so a host that is no device is not seen</source>
        <translation>%1: свободный адрес для кольца переносов проверяется только по GO, поэтому узел, который не устройство, не виден</translation>
    </message>
    <message>
        <location filename="../EngineTexts.cpp" line="62"/>
        <source>not started: the device at %1 (%2) did not leave: %3</source>
        <translation>не начато: устройство на %1 (%2) не ушло: %3</translation>
    </message>
    <message>
        <location filename="../EngineTexts.cpp" line="64"/>
        <source>not started: the step before of this device failed: %1</source>
        <translation>не начато: предыдущий шаг этого устройства не удался: %1</translation>
    </message>
    <message>
        <location filename="../EngineTexts.cpp" line="65"/>
        <source>%1 ended %2</source>
        <translation>%1 завершилось со статусом «%2»</translation>
    </message>
    <message>
        <location filename="../EngineTexts.cpp" line="66"/>
        <source>not moved on: %1</source>
        <translation>дальше не перенесено: %1</translation>
    </message>
    <message>
        <location filename="../EngineTexts.cpp" line="67"/>
        <source>the job ended</source>
        <translation>задание завершилось</translation>
    </message>
    <message>
        <location filename="../EngineTexts.cpp" line="68"/>
        <source>stopped</source>
        <translation>остановлено</translation>
    </message>
    <message>
        <location filename="../EngineTexts.cpp" line="70"/>
        <source>not started: the move it waited for never came</source>
        <translation>не начато: перенос, которого оно ждало, так и не случился</translation>
    </message>
    <message>
        <location filename="../EngineTexts.cpp" line="72"/>
        <source>answered at %1 right after the write, then at the read-back %2</source>
        <translation>сразу после записи ответило на %1, а при контрольном чтении — %2</translation>
    </message>
    <message>
        <location filename="../EngineTexts.cpp" line="74"/>
        <source>nothing is sent back to %1, which is free for the next move</source>
        <translation>на %1 больше ничего не отправляется: адрес свободен для следующего переноса</translation>
    </message>
    <message>
        <location filename="../EngineTexts.cpp" line="75"/>
        <source>a reply that does not decode: %1</source>
        <translation>ответ, который не разбирается: %1</translation>
    </message>
    <message>
        <location filename="../EngineTexts.cpp" line="76"/>
        <source>reply does not decode: %1</source>
        <translation>ответ не разбирается: %1</translation>
    </message>
    <message>
        <location filename="../EngineTexts.cpp" line="77"/>
        <source>two different replies from %1</source>
        <translation>два разных ответа от %1</translation>
    </message>
    <message>
        <location filename="../EngineTexts.cpp" line="78"/>
        <source>its read not sent: %1</source>
        <translation>чтение не отправлено: %1</translation>
    </message>
    <message>
        <location filename="../EngineTexts.cpp" line="79"/>
        <source>another device (MAC %1) answers there</source>
        <translation>там отвечает другое устройство (MAC %1)</translation>
    </message>
    <message>
        <location filename="../EngineTexts.cpp" line="81"/>
        <source>address conflict: %1 stays at %2 in this run too</source>
        <translation>конфликт адресов: %1 в этом же задании остаётся на %2</translation>
    </message>
    <message>
        <location filename="../EngineTexts.cpp" line="83"/>
        <source>undoes the move from %1 to %2 of job %3</source>
        <translation>отменяет перенос с %1 на %2 задания %3</translation>
    </message>
    <message>
        <location filename="../EngineTexts.cpp" line="84"/>
        <source>answers neither at %1 nor at %2</source>
        <translation>не отвечает ни на %1, ни на %2</translation>
    </message>
    <message>
        <location filename="../EngineTexts.cpp" line="86"/>
        <source>would send the revert blind to %1, then read it at %2</source>
        <translation>возврат был бы отправлен вслепую на %1, затем прочитан на %2</translation>
    </message>
    <message>
        <location filename="../EngineTexts.cpp" line="87"/>
        <source>sent the revert blind to %1</source>
        <translation>возврат отправлен вслепую на %1</translation>
    </message>
    <message>
        <location filename="../EngineTexts.cpp" line="88"/>
        <source>answers at %1 with its settings from before</source>
        <translation>отвечает на %1 с прежними настройками</translation>
    </message>
    <message>
        <location filename="../EngineTexts.cpp" line="90"/>
        <source>not found where the journal has seen it: %1</source>
        <translation>не найдено там, где его видел журнал: %1</translation>
    </message>
    <message>
        <location filename="../EngineTexts.cpp" line="91"/>
        <source>no reply at %1, %2</source>
        <translation>нет ответа на %1, %2</translation>
    </message>
    <message>
        <location filename="../EngineTexts.cpp" line="93"/>
        <source>no settings from %1, %2</source>
        <translation>нет настроек от %1, %2</translation>
    </message>
    <message>
        <location filename="../EngineTexts.cpp" line="94"/>
        <source>no settings from %1</source>
        <translation>нет настроек от %1</translation>
    </message>
    <message>
        <location filename="../EngineTexts.cpp" line="95"/>
        <source>%1 holds MAC %2, not %3, %4</source>
        <translation>на %1 MAC %2, а не %3, %4</translation>
    </message>
    <message>
        <location filename="../EngineTexts.cpp" line="96"/>
        <source>%1 holds MAC %2, not %3</source>
        <translation>на %1 MAC %2, а не %3</translation>
    </message>
    <message>
        <location filename="../EngineTexts.cpp" line="97"/>
        <source>%1 or %2</source>
        <translation>%1 или %2</translation>
    </message>
    <message numerus="yes">
        <location filename="../EngineTexts.cpp" line="99"/>
        <source>reads back %1 after %n writes</source>
        <translation>
            <numerusform>при проверке читается %1 после %n записи</numerusform>
            <numerusform>при проверке читается %1 после %n записей</numerusform>
            <numerusform>при проверке читается %1 после %n записей</numerusform>
        </translation>
    </message>
    <message>
        <location filename="../EngineTexts.cpp" line="100"/>
        <source>reads back %1</source>
        <translation>при проверке читается %1</translation>
    </message>
    <message>
        <location filename="../EngineTexts.cpp" line="101"/>
        <source>%1 %2 (written %3), %4</source>
        <translation>%1 %2 (записано %3), %4</translation>
    </message>
    <message>
        <location filename="../EngineTexts.cpp" line="102"/>
        <source>%1 %2 (written %3)</source>
        <translation>%1 %2 (записано %3)</translation>
    </message>
    <message>
        <location filename="../EngineTexts.cpp" line="103"/>
        <source>answers at %1, not yet at %2</source>
        <translation>отвечает на %1, ещё не на %2</translation>
    </message>
    <message>
        <location filename="../EngineTexts.cpp" line="104"/>
        <source>answers at %1, but reads back %2</source>
        <translation>отвечает на %1, но при проверке читается %2</translation>
    </message>
    <message>
        <location filename="../EngineTexts.cpp" line="105"/>
        <source>%1 answers with MAC %2, not %3</source>
        <translation>на %1 отвечает MAC %2, а не %3</translation>
    </message>
    <message>
        <location filename="../EngineTexts.cpp" line="106"/>
        <source>no reply at %1 after it</source>
        <translation>после этого нет ответа на %1</translation>
    </message>
    <message>
        <location filename="../EngineTexts.cpp" line="107"/>
        <source>no settings from %1 after it</source>
        <translation>после этого нет настроек от %1</translation>
    </message>
    <message>
        <location filename="../EngineTexts.cpp" line="108"/>
        <source>the revert cannot be built: %1</source>
        <translation>возврат не собрать: %1</translation>
    </message>
    <message>
        <location filename="../EngineTexts.cpp" line="109"/>
        <source>not written: %1</source>
        <translation>не записано: %1</translation>
    </message>
    <message>
        <location filename="../EngineTexts.cpp" line="112"/>
        <source>found at %1 with MAC %2, where the journal last left another device with that MAC (the one first at %3): not written, so that it never gets another&apos;s settings</source>
        <translation>найдено на %1 с MAC %2, где журнал последним оставил другое устройство с этим MAC (то, что сначала было на %3): не записано, чтобы оно не получило чужих настроек</translation>
    </message>
    <message>
        <location filename="../EngineTexts.cpp" line="116"/>
        <source>two devices share MAC %1 at %2, this one and the one first at %3: the journal cannot tell which answers there, so neither is written</source>
        <translation>у двух устройств один MAC %1 на %2, у этого и у того, что сначала было на %3: по журналу не понять, какое отвечает там, поэтому ни одно не записывается</translation>
    </message>
    <message>
        <location filename="../EngineTexts.cpp" line="120"/>
        <source>%1 %2, the journal left %3 or %4: changed since</source>
        <translation>%1 %2, по журналу %3 или %4: изменено после</translation>
    </message>
    <message>
        <location filename="../EngineTexts.cpp" line="122"/>
        <source>%1 %2, the journal left %3: changed since</source>
        <translation>%1 %2, по журналу %3: изменено после</translation>
    </message>
    <message>
        <location filename="../EngineTexts.cpp" line="123"/>
        <source>%1 %2, the journal left %3 or %4</source>
        <translation>%1 %2, по журналу %3 или %4</translation>
    </message>
    <message>
        <location filename="../EngineTexts.cpp" line="124"/>
        <source>%1 %2, the journal left %3</source>
        <translation>%1 %2, по журналу %3</translation>
    </message>
    <message>
        <location filename="../EngineTexts.cpp" line="127"/>
        <source>written back all the same</source>
        <translation>всё равно записано обратно</translation>
    </message>
    <message>
        <location filename="../EngineTexts.cpp" line="128"/>
        <source>left as it is (--keep-changed)</source>
        <translation>оставлено как есть (--keep-changed)</translation>
    </message>
    <message>
        <location filename="../EngineTexts.cpp" line="131"/>
        <source>--journal %1: its last record is cut short (a crash or a power cut while it was written)</source>
        <translation>--journal %1: его последняя запись оборвана (сбой или отключение питания во время записи)</translation>
    </message>
    <message numerus="yes">
        <location filename="../EngineTexts.cpp" line="132"/>
        <source>its %n bytes were moved to %1</source>
        <translation>
            <numerusform>её %n байт перенесён в %1</numerusform>
            <numerusform>её %n байта перенесены в %1</numerusform>
            <numerusform>её %n байт перенесены в %1</numerusform>
        </translation>
    </message>
    <message numerus="yes">
        <location filename="../EngineTexts.cpp" line="134"/>
        <source>a run that writes moves its %n bytes to %1</source>
        <translation>
            <numerusform>запуск с записью перенесёт её %n байт в %1</numerusform>
            <numerusform>запуск с записью перенесёт её %n байта в %1</numerusform>
            <numerusform>запуск с записью перенесёт её %n байт в %1</numerusform>
        </translation>
    </message>
    <message>
        <location filename="../EngineTexts.cpp" line="136"/>
        <source>journal %1: the last record (line %2) is cut short</source>
        <translation>журнал %1: последняя запись (строка %2) оборвана</translation>
    </message>
    <message>
        <location filename="../EngineTexts.cpp" line="137"/>
        <source>it is left out</source>
        <translation>она пропущена</translation>
    </message>
    <message>
        <location filename="../EngineTexts.cpp" line="152"/>
        <source>IP address %1 is the network address of %2</source>
        <translation>IP-адрес %1 — адрес сети %2</translation>
    </message>
    <message>
        <location filename="../EngineTexts.cpp" line="154"/>
        <source>IP address %1 is the broadcast address of %2</source>
        <translation>IP-адрес %1 — широковещательный адрес %2</translation>
    </message>
    <message>
        <location filename="../EngineTexts.cpp" line="156"/>
        <source>IP address %1 is the gateway&apos;s address too: a device cannot be its own gateway</source>
        <translation>IP-адрес %1 — также адрес шлюза: устройство не может быть своим же шлюзом</translation>
    </message>
    <message>
        <location filename="../EngineTexts.cpp" line="158"/>
        <source>holds its settings from before: no write arrived</source>
        <translation>хранит прежние настройки: ни одна запись не дошла</translation>
    </message>
    <message>
        <location filename="../EngineTexts.cpp" line="160"/>
        <source>holds its settings from before: no write arrived (%1 writes sent)</source>
        <translation>хранит прежние настройки: ни одна запись не дошла (отправлено записей: %1)</translation>
    </message>
    <message>
        <location filename="../EngineTexts.cpp" line="162"/>
        <source>address conflict: %1 moves to %2 in this run too</source>
        <translation>конфликт адресов: %1 в этом же задании тоже переходит на %2</translation>
    </message>
    <message>
        <location filename="../EngineTexts.cpp" line="164"/>
        <source>address conflict: the device with MAC %1 answers at %2</source>
        <translation>конфликт адресов: на %2 отвечает устройство с MAC %1</translation>
    </message>
    <message>
        <location filename="../EngineTexts.cpp" line="166"/>
        <source>address conflict: something answers at %1</source>
        <translation>конфликт адресов: на %1 кто-то отвечает</translation>
    </message>
    <message>
        <location filename="../EngineTexts.cpp" line="167"/>
        <source>same %1 as %2</source>
        <translation>тот же %1, что у %2</translation>
    </message>
    <message numerus="yes">
        <location filename="../EngineTexts.cpp" line="169"/>
        <source>%n addresses from %1 run past 255.255.255.255</source>
        <translation>
            <numerusform>%n адрес от %1 выходит за 255.255.255.255</numerusform>
            <numerusform>%n адреса от %1 выходят за 255.255.255.255</numerusform>
            <numerusform>%n адресов от %1 выходят за 255.255.255.255</numerusform>
        </translation>
    </message>
    <message numerus="yes">
        <location filename="../EngineTexts.cpp" line="170"/>
        <source>no reply after %n attempts</source>
        <translation>
            <numerusform>нет ответа после %n попытки</numerusform>
            <numerusform>нет ответа после %n попыток</numerusform>
            <numerusform>нет ответа после %n попыток</numerusform>
        </translation>
    </message>
    <message>
        <location filename="../EngineTexts.cpp" line="171"/>
        <source>nothing sent</source>
        <translation>ничего не отправлено</translation>
    </message>
    <message>
        <location filename="../EngineTexts.cpp" line="172"/>
        <source>not started: stopped</source>
        <translation>не начато: остановлено</translation>
    </message>
    <message>
        <location filename="../EngineTexts.cpp" line="173"/>
        <source>time %1</source>
        <translation>время %1</translation>
    </message>
    <message>
        <location filename="../EngineTexts.cpp" line="174"/>
        <source>moved from %1 to %2</source>
        <translation>перенесено с %1 на %2</translation>
    </message>
    <message>
        <location filename="../EngineTexts.cpp" line="176"/>
        <source>a job is running: the table takes no change until it ends</source>
        <translation>идёт задание: таблица не принимает изменений до его конца</translation>
    </message>
    <message>
        <location filename="../EngineTexts.cpp" line="177"/>
        <source>cannot open the journal %1: %2</source>
        <translation>не удаётся открыть журнал %1: %2</translation>
    </message>
    <message>
        <location filename="../EngineTexts.cpp" line="178"/>
        <source>%1 is not a journal of writes</source>
        <translation>%1 — не журнал записей</translation>
    </message>
    <message>
        <location filename="../EngineTexts.cpp" line="179"/>
        <source>%1 is no regular file</source>
        <translation>%1 — не обычный файл</translation>
    </message>
    <message>
        <location filename="../EngineTexts.cpp" line="181"/>
        <source>%1 holds no records of the write job %2</source>
        <translation>в %1 нет записей задания %2</translation>
    </message>
    <message>
        <location filename="../EngineTexts.cpp" line="183"/>
        <source>no column &apos;host&apos; in the header row; give each device&apos;s address or host name under &apos;host&apos;</source>
        <translation>в строке заголовка нет столбца &apos;host&apos;; укажите в столбце &apos;host&apos; адрес или имя узла каждого устройства</translation>
    </message>
    <message>
        <location filename="../EngineTexts.cpp" line="185"/>
        <source>MAC %1 not found at %2: %3</source>
        <translation>MAC %1 не найден на %2: %3</translation>
    </message>
    <message>
        <location filename="../EngineTexts.cpp" line="187"/>
        <source>MAC %1 found at neither %2 nor %3: %4</source>
        <translation>MAC %1 не найден ни на %2, ни на %3: %4</translation>
    </message>
    <message>
        <location filename="../EngineTexts.cpp" line="92"/>
        <location filename="../EngineTexts.cpp" line="188"/>
        <source>no reply at %1</source>
        <translation>нет ответа на %1</translation>
    </message>
    <message>
        <location filename="../EngineTexts.cpp" line="189"/>
        <source>warning: %1</source>
        <translation>предупреждение: %1</translation>
    </message>
    <message>
        <location filename="../EngineTexts.cpp" line="191"/>
        <source>a character of the text has no byte in Windows-1251</source>
        <translation>в тексте есть символ, которого нет в Windows-1251</translation>
    </message>
    <message>
        <location filename="../EngineTexts.cpp" line="192"/>
        <source>%1 is in use (%2): skipped</source>
        <translation>%1 занят (%2): пропущен</translation>
    </message>
    <message>
        <location filename="../EngineTexts.cpp" line="194"/>
        <source>two devices answer at %1 (MACs %2): connect one at a time</source>
        <translation>на %1 отвечают два устройства (MAC %2): подключайте по одному</translation>
    </message>
    <message>
        <location filename="../EngineTexts.cpp" line="196"/>
        <source>%1 was given %2 at %3 (%4): not written again</source>
        <translation>%1 уже получил %2 в %3 (%4): повторно не записывается</translation>
    </message>
    <message>
        <location filename="../EngineTexts.cpp" line="197"/>
        <source>disconnect it and connect the next</source>
        <translation>отключите его и подключите следующее</translation>
    </message>
    <message>
        <location filename="../EngineTexts.cpp" line="198"/>
        <source>%1 holds MAC %2</source>
        <translation>на %1 MAC %2</translation>
    </message>
</context>
<context>
    <name>Setting</name>
    <message>
        <location filename="../EngineTexts.cpp" line="313"/>
        <source>Telemetry port</source>
        <translation>Порт телеметрии</translation>
    </message>
    <message>
        <location filename="../EngineTexts.cpp" line="313"/>
        <source>H.323 port</source>
        <translation>Порт H.323</translation>
    </message>
    <message>
        <location filename="../EngineTexts.cpp" line="314"/>
        <source>Gateway</source>
        <translation>Шлюз</translation>
    </message>
    <message>
        <location filename="../EngineTexts.cpp" line="314"/>
        <source>IP address</source>
        <translation>IP-адрес</translation>
    </message>
    <message>
        <location filename="../EngineTexts.cpp" line="315"/>
        <source>Controller IP</source>
        <translation>IP контроллера</translation>
    </message>
    <message>
        <location filename="../EngineTexts.cpp" line="315"/>
        <source>Netmask</source>
        <translation>Маска сети</translation>
    </message>
    <message>
        <location filename="../EngineTexts.cpp" line="316"/>
        <source>MAC</source>
        <translation>MAC</translation>
    </message>
</context>
<context>
    <name>Status</name>
    <message>
        <location filename="../EngineTexts.cpp" line="203"/>
        <source>ok</source>
        <translation>успешно</translation>
    </message>
    <message>
        <location filename="../EngineTexts.cpp" line="204"/>
        <source>sent</source>
        <translation>отправлено</translation>
    </message>
    <message>
        <location filename="../EngineTexts.cpp" line="205"/>
        <source>dry-run</source>
        <translation>пробный прогон</translation>
    </message>
    <message>
        <location filename="../EngineTexts.cpp" line="206"/>
        <source>current</source>
        <translation>текущие</translation>
    </message>
    <message>
        <location filename="../EngineTexts.cpp" line="207"/>
        <source>unchanged</source>
        <translation>без изменений</translation>
    </message>
    <message>
        <location filename="../EngineTexts.cpp" line="208"/>
        <source>pending</source>
        <translation>ожидает</translation>
    </message>
    <message>
        <location filename="../EngineTexts.cpp" line="209"/>
        <source>no-reply</source>
        <translation>нет ответа</translation>
    </message>
    <message>
        <location filename="../EngineTexts.cpp" line="210"/>
        <source>bad-reply</source>
        <translation>неверный ответ</translation>
    </message>
    <message>
        <location filename="../EngineTexts.cpp" line="211"/>
        <source>error</source>
        <translation>ошибка</translation>
    </message>
    <message>
        <location filename="../EngineTexts.cpp" line="212"/>
        <source>refused</source>
        <translation>отклонено</translation>
    </message>
    <message>
        <location filename="../EngineTexts.cpp" line="213"/>
        <source>mismatch</source>
        <translation>расхождение</translation>
    </message>
    <message>
        <location filename="../EngineTexts.cpp" line="214"/>
        <source>no-reply-after-write</source>
        <translation>нет ответа после записи</translation>
    </message>
    <message>
        <location filename="../EngineTexts.cpp" line="215"/>
        <source>reverted</source>
        <translation>возвращено</translation>
    </message>
    <message>
        <location filename="../EngineTexts.cpp" line="216"/>
        <source>lost</source>
        <translation>потеряно</translation>
    </message>
    <message>
        <location filename="../EngineTexts.cpp" line="217"/>
        <source>skipped</source>
        <translation>пропущено</translation>
    </message>
</context>
<context>
    <name>tirv::fleetui::ConfirmDialog</name>
    <message numerus="yes">
        <location filename="../ConfirmDialog.cpp" line="35"/>
        <source>%n devices will be written</source>
        <translation>
            <numerusform>будет записано %n устройство</numerusform>
            <numerusform>будут записаны %n устройства</numerusform>
            <numerusform>будет записано %n устройств</numerusform>
        </translation>
    </message>
    <message>
        <location filename="../ConfirmDialog.cpp" line="36"/>
        <source>, %1 refused</source>
        <translation>, отклонено: %1</translation>
    </message>
    <message>
        <location filename="../ConfirmDialog.cpp" line="37"/>
        <source>, %1 kept as they are</source>
        <translation>, оставлено как есть: %1</translation>
    </message>
    <message>
        <location filename="../ConfirmDialog.cpp" line="38"/>
        <source>, %1 already back</source>
        <translation>, уже в прежнем состоянии: %1</translation>
    </message>
    <message>
        <location filename="../ConfirmDialog.cpp" line="39"/>
        <source>. Nothing is sent before you confirm.</source>
        <translation>. До подтверждения ничего не отправляется.</translation>
    </message>
    <message>
        <location filename="../ConfirmDialog.cpp" line="47"/>
        <source>Host</source>
        <translation>Узел</translation>
    </message>
    <message>
        <location filename="../ConfirmDialog.cpp" line="47"/>
        <source>Setting</source>
        <translation>Параметр</translation>
    </message>
    <message>
        <location filename="../ConfirmDialog.cpp" line="47"/>
        <source>Device value</source>
        <translation>На устройстве</translation>
    </message>
    <message>
        <location filename="../ConfirmDialog.cpp" line="47"/>
        <source>New value</source>
        <translation>Новое значение</translation>
    </message>
    <message>
        <location filename="../ConfirmDialog.cpp" line="47"/>
        <source>Detail</source>
        <translation>Подробности</translation>
    </message>
    <message>
        <location filename="../ConfirmDialog.cpp" line="64"/>
        <source>refused</source>
        <translation>отклонено</translation>
    </message>
    <message>
        <location filename="../ConfirmDialog.cpp" line="99"/>
        <source>&amp;Write</source>
        <translation>&amp;Записать</translation>
    </message>
    <message>
        <location filename="../ConfirmDialog.cpp" line="100"/>
        <source>Confirm</source>
        <translation>Подтвердить</translation>
    </message>
    <message>
        <location filename="../ConfirmDialog.cpp" line="109"/>
        <source>&amp;Cancel</source>
        <translation>&amp;Отмена</translation>
    </message>
    <message>
        <location filename="../ConfirmDialog.cpp" line="110"/>
        <source>Cancel</source>
        <translation>Отмена</translation>
    </message>
</context>
<context>
    <name>tirv::fleetui::DevicesModel</name>
    <message>
        <location filename="../DevicesModel.cpp" line="159"/>
        <source>changed</source>
        <translation>изменено</translation>
    </message>
    <message>
        <location filename="../DevicesModel.cpp" line="160"/>
        <source>reading</source>
        <translation>чтение</translation>
    </message>
    <message>
        <location filename="../DevicesModel.cpp" line="230"/>
        <source>Device: %1</source>
        <translation>На устройстве: %1</translation>
    </message>
    <message>
        <location filename="../DevicesModel.cpp" line="252"/>
        <source>Host</source>
        <translation>Узел</translation>
    </message>
    <message>
        <location filename="../DevicesModel.cpp" line="253"/>
        <source>Status</source>
        <translation>Состояние</translation>
    </message>
    <message>
        <location filename="../DevicesModel.cpp" line="254"/>
        <source>Detail</source>
        <translation>Подробности</translation>
    </message>
</context>
<context>
    <name>tirv::fleetui::FleetWindow</name>
    <message>
        <location filename="../FleetWindow.cpp" line="87"/>
        <source>TIRV fleet</source>
        <translation>Парк устройств TIRV</translation>
    </message>
    <message>
        <location filename="../FleetWindow.cpp" line="126"/>
        <source>Targets</source>
        <translation>Адреса</translation>
    </message>
    <message>
        <location filename="../FleetWindow.cpp" line="127"/>
        <source>Targets: 10.0.0.5, 10.0.0.10-20, 10.0.0.0/24, host names</source>
        <translation>Адреса: 10.0.0.5, 10.0.0.10-20, 10.0.0.0/24, имена узлов</translation>
    </message>
    <message>
        <location filename="../FleetWindow.cpp" line="132"/>
        <source>Scan</source>
        <translation>Найти</translation>
    </message>
    <message>
        <location filename="../FleetWindow.cpp" line="133"/>
        <source>Stop</source>
        <translation>Остановить</translation>
    </message>
    <message>
        <location filename="../FleetWindow.cpp" line="134"/>
        <source>Options…</source>
        <translation>Параметры…</translation>
    </message>
    <message>
        <location filename="../FleetWindow.cpp" line="144"/>
        <source>Filter</source>
        <translation>Фильтр</translation>
    </message>
    <message>
        <location filename="../FleetWindow.cpp" line="145"/>
        <source>Filter (Ctrl+F)</source>
        <translation>Фильтр (Ctrl+F)</translation>
    </message>
    <message>
        <location filename="../FleetWindow.cpp" line="151"/>
        <source>Rows shown</source>
        <translation>Показано строк</translation>
    </message>
    <message>
        <location filename="../FleetWindow.cpp" line="152"/>
        <source>Changed only</source>
        <translation>Только изменённые</translation>
    </message>
    <message>
        <location filename="../FleetWindow.cpp" line="155"/>
        <source>Failed only</source>
        <translation>Только неудачные</translation>
    </message>
    <message>
        <location filename="../FleetWindow.cpp" line="158"/>
        <source>Set column…</source>
        <translation>Значение столбца…</translation>
    </message>
    <message>
        <location filename="../FleetWindow.cpp" line="159"/>
        <source>Number…</source>
        <translation>Нумерация…</translation>
    </message>
    <message>
        <location filename="../FleetWindow.cpp" line="160"/>
        <source>Revert</source>
        <translation>Отменить изменения</translation>
    </message>
    <message>
        <location filename="../FleetWindow.cpp" line="161"/>
        <source>Write</source>
        <translation>Записать</translation>
    </message>
    <message>
        <location filename="../FleetWindow.cpp" line="162"/>
        <source>Set clock</source>
        <translation>Установить часы</translation>
    </message>
    <message>
        <location filename="../FleetWindow.cpp" line="163"/>
        <location filename="../FleetWindow.cpp" line="555"/>
        <source>Undo last write</source>
        <translation>Откатить последнюю запись</translation>
    </message>
    <message>
        <location filename="../FleetWindow.cpp" line="176"/>
        <location filename="../FleetWindow.cpp" line="194"/>
        <source>Devices</source>
        <translation>Устройства</translation>
    </message>
    <message>
        <location filename="../FleetWindow.cpp" line="199"/>
        <source>Progress</source>
        <translation>Ход работы</translation>
    </message>
    <message>
        <location filename="../FleetWindow.cpp" line="208"/>
        <source>Summary</source>
        <translation>Итог</translation>
    </message>
    <message>
        <location filename="../FleetWindow.cpp" line="211"/>
        <source>Show failed</source>
        <translation>Показать неудачные</translation>
    </message>
    <message>
        <location filename="../FleetWindow.cpp" line="212"/>
        <source>Retry failed</source>
        <translation>Повторить неудачные</translation>
    </message>
    <message>
        <location filename="../FleetWindow.cpp" line="221"/>
        <source>&amp;File</source>
        <translation>&amp;Файл</translation>
    </message>
    <message numerus="yes">
        <location filename="../FleetWindow.cpp" line="492"/>
        <source>%n targets</source>
        <translation>
            <numerusform>Целей: %n</numerusform>
            <numerusform>Целей: %n</numerusform>
            <numerusform>Целей: %n</numerusform>
        </translation>
    </message>
    <message>
        <location filename="../FleetWindow.cpp" line="518"/>
        <source>Write in progress</source>
        <translation>Идёт запись</translation>
    </message>
    <message>
        <location filename="../FleetWindow.cpp" line="521"/>
        <source>&amp;Stop and quit</source>
        <translation>&amp;Остановить и выйти</translation>
    </message>
    <message>
        <location filename="../FleetWindow.cpp" line="521"/>
        <location filename="../FleetWindow.cpp" line="536"/>
        <source>&amp;Keep working</source>
        <translation>&amp;Продолжить работу</translation>
    </message>
    <message>
        <location filename="../FleetWindow.cpp" line="657"/>
        <source>Reading the devices of %1…</source>
        <translation>Чтение устройств задания %1…</translation>
    </message>
    <message>
        <location filename="../FleetWindow.cpp" line="662"/>
        <source>The write changed no device.</source>
        <translation>Эта запись не изменила ни одного устройства.</translation>
    </message>
    <message>
        <location filename="../FleetWindow.cpp" line="676"/>
        <source>already back, nothing sent</source>
        <translation>уже в прежнем состоянии, ничего не отправлено</translation>
    </message>
    <message>
        <location filename="../FleetWindow.cpp" line="684"/>
        <source>not found: %1</source>
        <translation>не найдено: %1</translation>
    </message>
    <message>
        <location filename="../FleetWindow.cpp" line="690"/>
        <source>Redo the undone write</source>
        <translation>Повтор отменённой записи</translation>
    </message>
    <message>
        <location filename="../FleetWindow.cpp" line="228"/>
        <source>Import changes…</source>
        <translation>Импорт изменений…</translation>
    </message>
    <message>
        <location filename="../FleetWindow.cpp" line="231"/>
        <source>History…</source>
        <translation>История…</translation>
    </message>
    <message>
        <location filename="../FleetWindow.cpp" line="236"/>
        <source>Quit</source>
        <translation>Выход</translation>
    </message>
    <message>
        <location filename="../FleetWindow.cpp" line="237"/>
        <source>&amp;Rows</source>
        <translation>&amp;Строки</translation>
    </message>
    <message>
        <location filename="../FleetWindow.cpp" line="238"/>
        <source>Remove selected rows</source>
        <translation>Удалить выбранные строки</translation>
    </message>
    <message>
        <location filename="../FleetWindow.cpp" line="244"/>
        <location filename="../FleetWindow.cpp" line="721"/>
        <source>Clear table</source>
        <translation>Очистить таблицу</translation>
    </message>
    <message>
        <location filename="../FleetWindow.cpp" line="248"/>
        <source>Export</source>
        <translation>Экспорт</translation>
    </message>
    <message>
        <location filename="../FleetWindow.cpp" line="248"/>
        <source>CSV files (*.csv)</source>
        <translation>Файлы CSV (*.csv)</translation>
    </message>
    <message>
        <location filename="../FleetWindow.cpp" line="255"/>
        <source>Import</source>
        <translation>Импорт</translation>
    </message>
    <message>
        <location filename="../FleetWindow.cpp" line="255"/>
        <source>CSV files (*.csv);;All files (*)</source>
        <translation>Файлы CSV (*.csv);;Все файлы (*)</translation>
    </message>
    <message>
        <location filename="../FleetWindow.cpp" line="338"/>
        <source>shown %1 of %2</source>
        <translation>показано %1 из %2</translation>
    </message>
    <message>
        <location filename="../FleetWindow.cpp" line="364"/>
        <source>Working…</source>
        <translation>Выполняется…</translation>
    </message>
    <message>
        <location filename="../FleetWindow.cpp" line="374"/>
        <location filename="../FleetWindow.cpp" line="381"/>
        <source>Type the addresses, ranges or networks to scan.</source>
        <translation>Введите адреса, диапазоны или сети для поиска.</translation>
    </message>
    <message>
        <location filename="../FleetWindow.cpp" line="391"/>
        <source>Stopping: the devices in flight finish…</source>
        <translation>Остановка: устройства, которым уже отправлен запрос, завершают работу…</translation>
    </message>
    <message>
        <location filename="../FleetWindow.cpp" line="469"/>
        <source>The reply port %1 is held by another program (the setup window&apos;s listener holds it once it has read a device). Close it, or choose another reply port under Options. Nothing was sent.</source>
        <translation>Порт ответов %1 занят другой программой (окно настройки занимает его после чтения устройства). Закройте её или выберите другой порт ответов в параметрах. Ничего не отправлено.</translation>
    </message>
    <message>
        <location filename="../FleetWindow.cpp" line="474"/>
        <source>Cannot bind the reply port %1: %2. Nothing was sent.</source>
        <translation>Не удаётся открыть порт ответов %1: %2. Ничего не отправлено.</translation>
    </message>
    <message numerus="yes">
        <location filename="../FleetWindow.cpp" line="483"/>
        <source>%n devices read; nothing sent.</source>
        <translation>
            <numerusform>прочитано %n устройство; ничего не отправлено.</numerusform>
            <numerusform>прочитано %n устройства; ничего не отправлено.</numerusform>
            <numerusform>прочитано %n устройств; ничего не отправлено.</numerusform>
        </translation>
    </message>
    <message>
        <location filename="../FleetWindow.cpp" line="494"/>
        <source>%1 in %2 s</source>
        <translation>%1 за %2 с</translation>
    </message>
    <message>
        <location filename="../FleetWindow.cpp" line="495"/>
        <source>%1: %2 in %3 s</source>
        <translation>%1 (%2) за %3 с</translation>
    </message>
    <message>
        <location filename="../FleetWindow.cpp" line="496"/>
        <source> (stopped)</source>
        <translation> (остановлено)</translation>
    </message>
    <message>
        <location filename="../FleetWindow.cpp" line="714"/>
        <location filename="../FleetWindow.cpp" line="723"/>
        <source>Cancel</source>
        <translation>Отмена</translation>
    </message>
    <message>
        <location filename="../FleetWindow.cpp" line="576"/>
        <source>Nothing to write: no row is changed.</source>
        <translation>Нечего записывать: ни одна строка не изменена.</translation>
    </message>
    <message>
        <location filename="../FleetWindow.cpp" line="571"/>
        <source>Write the changed rows</source>
        <translation>Запись изменённых строк</translation>
    </message>
    <message>
        <location filename="../FleetWindow.cpp" line="222"/>
        <source>Export devices…</source>
        <translation>Экспорт устройств…</translation>
    </message>
    <message>
        <location filename="../FleetWindow.cpp" line="205"/>
        <source>Message</source>
        <translation>Сообщение</translation>
    </message>
    <message>
        <location filename="../FleetWindow.cpp" line="224"/>
        <source>Export selected devices…</source>
        <translation>Экспорт выбранных устройств…</translation>
    </message>
    <message>
        <location filename="../FleetWindow.cpp" line="226"/>
        <source>Export changes…</source>
        <translation>Экспорт изменений…</translation>
    </message>
    <message>
        <location filename="../FleetWindow.cpp" line="406"/>
        <source>%1 ended %2: %3</source>
        <translation>%1: итог %2: %3</translation>
    </message>
    <message numerus="yes">
        <location filename="../FleetWindow.cpp" line="498"/>
        <source>; %n failed</source>
        <translation>
            <numerusform>; %n неудачная</numerusform>
            <numerusform>; %n неудачные</numerusform>
            <numerusform>; %n неудачных</numerusform>
        </translation>
    </message>
    <message numerus="yes">
        <location filename="../FleetWindow.cpp" line="519"/>
        <source>A write is in progress on %n devices. Stop after the devices in flight and quit?</source>
        <translation>
            <numerusform>Идёт запись на %n устройство. Остановить после устройств, которым уже отправлен запрос, и выйти?</numerusform>
            <numerusform>Идёт запись на %n устройства. Остановить после устройств, которым уже отправлен запрос, и выйти?</numerusform>
            <numerusform>Идёт запись на %n устройств. Остановить после устройств, которым уже отправлен запрос, и выйти?</numerusform>
        </translation>
    </message>
    <message>
        <location filename="../FleetWindow.cpp" line="534"/>
        <source>Changes not written</source>
        <translation>Изменения не записаны</translation>
    </message>
    <message numerus="yes">
        <location filename="../FleetWindow.cpp" line="535"/>
        <source>%n rows have changes not written. Quit and drop them?</source>
        <translation>
            <numerusform>В %n строке есть незаписанные изменения. Выйти и отбросить их?</numerusform>
            <numerusform>В %n строках есть незаписанные изменения. Выйти и отбросить их?</numerusform>
            <numerusform>В %n строках есть незаписанные изменения. Выйти и отбросить их?</numerusform>
        </translation>
    </message>
    <message>
        <location filename="../FleetWindow.cpp" line="536"/>
        <source>&amp;Quit and drop them</source>
        <translation>&amp;Выйти и отбросить их</translation>
    </message>
    <message>
        <location filename="../FleetWindow.cpp" line="555"/>
        <source>Redo</source>
        <translation>Повторить</translation>
    </message>
    <message>
        <location filename="../FleetWindow.cpp" line="583"/>
        <source>the device has not answered a read</source>
        <translation>устройство не ответило на чтение</translation>
    </message>
    <message>
        <location filename="../FleetWindow.cpp" line="626"/>
        <source>No failed row has a change left to write.</source>
        <translation>Ни в одной неудачной строке не осталось изменений для записи.</translation>
    </message>
    <message>
        <location filename="../FleetWindow.cpp" line="627"/>
        <source>Write the failed rows again</source>
        <translation>Повторная запись неудачных строк</translation>
    </message>
    <message>
        <location filename="../FleetWindow.cpp" line="634"/>
        <source>Select the rows whose clocks to set.</source>
        <translation>Выберите строки, на устройствах которых нужно установить часы.</translation>
    </message>
    <message>
        <location filename="../FleetWindow.cpp" line="645"/>
        <source>There is no write to undo.</source>
        <translation>Нет записи, которую можно откатить.</translation>
    </message>
    <message>
        <location filename="../FleetWindow.cpp" line="691"/>
        <source>Undo the last write</source>
        <translation>Откат последней записи</translation>
    </message>
    <message>
        <location filename="../FleetWindow.cpp" line="692"/>
        <source>Undo the write %1</source>
        <translation>Откат записи %1</translation>
    </message>
    <message>
        <location filename="../FleetWindow.cpp" line="694"/>
        <source>&amp;Keep the devices changed since the journal as they are</source>
        <translation>&amp;Оставить как есть устройства, изменённые после журнала</translation>
    </message>
    <message>
        <location filename="../FleetWindow.cpp" line="710"/>
        <source>Select the rows to remove.</source>
        <translation>Выберите строки для удаления.</translation>
    </message>
    <message numerus="yes">
        <location filename="../FleetWindow.cpp" line="712"/>
        <source>Remove %n rows?</source>
        <translation>
            <numerusform>Удалить %n строку?</numerusform>
            <numerusform>Удалить %n строки?</numerusform>
            <numerusform>Удалить %n строк?</numerusform>
        </translation>
    </message>
    <message numerus="yes">
        <location filename="../FleetWindow.cpp" line="713"/>
        <source>%n of them have changes not written; they are dropped.</source>
        <translation>
            <numerusform>В %n из них есть незаписанные изменения; они будут потеряны.</numerusform>
            <numerusform>В %n из них есть незаписанные изменения; они будут потеряны.</numerusform>
            <numerusform>В %n из них есть незаписанные изменения; они будут потеряны.</numerusform>
        </translation>
    </message>
    <message>
        <location filename="../FleetWindow.cpp" line="714"/>
        <source>Remove</source>
        <translation>Удалить</translation>
    </message>
    <message>
        <location filename="../FleetWindow.cpp" line="714"/>
        <source>Remove rows</source>
        <translation>Удаление строк</translation>
    </message>
    <message numerus="yes">
        <location filename="../FleetWindow.cpp" line="722"/>
        <source>Clear the table? %n rows have changes not written; they are dropped.</source>
        <translation>
            <numerusform>Очистить таблицу? В %n строке есть незаписанные изменения; они будут потеряны.</numerusform>
            <numerusform>Очистить таблицу? В %n строках есть незаписанные изменения; они будут потеряны.</numerusform>
            <numerusform>Очистить таблицу? В %n строках есть незаписанные изменения; они будут потеряны.</numerusform>
        </translation>
    </message>
    <message>
        <location filename="../FleetWindow.cpp" line="723"/>
        <source>Clear</source>
        <translation>Очистить</translation>
    </message>
    <message>
        <location filename="../FleetWindow.cpp" line="728"/>
        <source>Select the rows to give one value.</source>
        <translation>Выберите строки, которым нужно задать одно значение.</translation>
    </message>
    <message>
        <location filename="../FleetWindow.cpp" line="734"/>
        <source>Select the rows to number.</source>
        <translation>Выберите строки для нумерации.</translation>
    </message>
    <message>
        <location filename="../FleetWindow.cpp" line="743"/>
        <source>Select the rows to export.</source>
        <translation>Выберите строки для экспорта.</translation>
    </message>
    <message>
        <location filename="../FleetWindow.cpp" line="749"/>
        <source>Nothing to export: no row that answered has changes.</source>
        <translation>Нечего экспортировать: ни в одной ответившей строке нет изменений.</translation>
    </message>
    <message numerus="yes">
        <location filename="../FleetWindow.cpp" line="756"/>
        <source>%n rows&apos; changes exported to %1.</source>
        <translation>
            <numerusform>Изменения %n строки экспортированы в %1.</numerusform>
            <numerusform>Изменения %n строк экспортированы в %1.</numerusform>
            <numerusform>Изменения %n строк экспортированы в %1.</numerusform>
        </translation>
    </message>
    <message numerus="yes">
        <location filename="../FleetWindow.cpp" line="757"/>
        <source>%n devices exported to %1.</source>
        <translation>
            <numerusform>%n устройство экспортировано в %1.</numerusform>
            <numerusform>%n устройства экспортированы в %1.</numerusform>
            <numerusform>%n устройств экспортировано в %1.</numerusform>
        </translation>
    </message>
    <message>
        <location filename="../FleetWindow.cpp" line="773"/>
        <source>Cannot write %1: %2</source>
        <translation>Не удаётся записать %1: %2</translation>
    </message>
    <message numerus="yes">
        <location filename="../FleetWindow.cpp" line="799"/>
        <source>%n rows changed</source>
        <translation>
            <numerusform>изменена %n строка</numerusform>
            <numerusform>изменены %n строки</numerusform>
            <numerusform>изменено %n строк</numerusform>
        </translation>
    </message>
    <message numerus="yes">
        <location filename="../FleetWindow.cpp" line="800"/>
        <source>, %n devices added</source>
        <translation>
            <numerusform>, добавлено %n устройство</numerusform>
            <numerusform>, добавлены %n устройства</numerusform>
            <numerusform>, добавлено %n устройств</numerusform>
        </translation>
    </message>
    <message>
        <location filename="../FleetWindow.cpp" line="802"/>
        <source>; 1 row not taken: %1</source>
        <translation>; не принята 1 строка: %1</translation>
    </message>
    <message>
        <location filename="../FleetWindow.cpp" line="804"/>
        <source>; %1 rows not taken (listed)</source>
        <translation>; не принято строк: %1 (см. список)</translation>
    </message>
    <message>
        <location filename="../FleetWindow.cpp" line="821"/>
        <source>The journal holds no write yet.</source>
        <translation>В журнале пока нет ни одной записи.</translation>
    </message>
    <message numerus="yes">
        <location filename="../FleetWindow.cpp" line="839"/>
        <source>%n records of %1 exported to %2.</source>
        <translation>
            <numerusform>%n запись задания %1 экспортирована в %2.</numerusform>
            <numerusform>%n записи задания %1 экспортированы в %2.</numerusform>
            <numerusform>%n записей задания %1 экспортировано в %2.</numerusform>
        </translation>
    </message>
    <message>
        <location filename="../FleetWindow.cpp" line="783"/>
        <source>Cannot read %1: %2</source>
        <translation>Не удаётся прочитать %1: %2</translation>
    </message>
    <message>
        <location filename="../FleetWindow.cpp" line="789"/>
        <source>%1 is a journal of writes, not a file of changes: it names each device before and after its write. History (Ctrl+H) lists its jobs and undoes one; Undo last write undoes the newest. Nothing taken.</source>
        <translation>%1 — журнал записей, а не файл изменений: в нём каждое устройство указано до и после записи. История (Ctrl+H) показывает его задания и откатывает любое из них; «Откатить последнюю запись» откатывает последнее. Ничего не принято.</translation>
    </message>
    <message>
        <location filename="../FleetWindow.cpp" line="796"/>
        <source>%1: %2; nothing taken.</source>
        <translation>%1: %2; ничего не принято.</translation>
    </message>
    <message>
        <location filename="../FleetWindow.cpp" line="233"/>
        <source>Provision new devices…</source>
        <translation>Ввод новых устройств…</translation>
    </message>
</context>
<context>
    <name>tirv::fleetui::HistoryDialog</name>
    <message>
        <location filename="../HistoryDialog.cpp" line="22"/>
        <source>History of writes</source>
        <translation>История записей</translation>
    </message>
    <message>
        <location filename="../HistoryDialog.cpp" line="26"/>
        <source>Time</source>
        <translation>Время</translation>
    </message>
    <message>
        <location filename="../HistoryDialog.cpp" line="26"/>
        <source>Job</source>
        <translation>Задание</translation>
    </message>
    <message>
        <location filename="../HistoryDialog.cpp" line="26"/>
        <source>Devices</source>
        <translation>Устройства</translation>
    </message>
    <message>
        <location filename="../HistoryDialog.cpp" line="26"/>
        <source>Outcomes</source>
        <translation>Итоги</translation>
    </message>
    <message>
        <location filename="../HistoryDialog.cpp" line="26"/>
        <source>Undo</source>
        <translation>Откат</translation>
    </message>
    <message>
        <location filename="../HistoryDialog.cpp" line="33"/>
        <source>undo</source>
        <translation>откат</translation>
    </message>
    <message>
        <location filename="../HistoryDialog.cpp" line="34"/>
        <source>redo</source>
        <translation>повтор</translation>
    </message>
    <message>
        <location filename="../HistoryDialog.cpp" line="35"/>
        <source>provision</source>
        <translation>ввод</translation>
    </message>
    <message numerus="yes">
        <location filename="../HistoryDialog.cpp" line="39"/>
        <source>; stopped after %1 of %n</source>
        <translation>
            <numerusform>; остановлено после %1 из %n</numerusform>
            <numerusform>; остановлено после %1 из %n</numerusform>
            <numerusform>; остановлено после %1 из %n</numerusform>
        </translation>
    </message>
    <message>
        <location filename="../HistoryDialog.cpp" line="47"/>
        <source>Host</source>
        <translation>Узел</translation>
    </message>
    <message>
        <location filename="../HistoryDialog.cpp" line="47"/>
        <source>Setting</source>
        <translation>Параметр</translation>
    </message>
    <message>
        <location filename="../HistoryDialog.cpp" line="47"/>
        <source>Before</source>
        <translation>До</translation>
    </message>
    <message>
        <location filename="../HistoryDialog.cpp" line="47"/>
        <source>After</source>
        <translation>После</translation>
    </message>
    <message>
        <location filename="../HistoryDialog.cpp" line="47"/>
        <source>Status</source>
        <translation>Состояние</translation>
    </message>
    <message>
        <location filename="../HistoryDialog.cpp" line="47"/>
        <source>Detail</source>
        <translation>Подробности</translation>
    </message>
    <message>
        <location filename="../HistoryDialog.cpp" line="55"/>
        <source>&amp;Undo this job</source>
        <translation>&amp;Откатить это задание</translation>
    </message>
    <message>
        <location filename="../HistoryDialog.cpp" line="57"/>
        <source>Undo this job</source>
        <translation>Откатить это задание</translation>
    </message>
    <message>
        <location filename="../HistoryDialog.cpp" line="58"/>
        <source>&amp;Export…</source>
        <translation>&amp;Экспорт…</translation>
    </message>
    <message>
        <location filename="../HistoryDialog.cpp" line="60"/>
        <source>Export…</source>
        <translation>Экспорт…</translation>
    </message>
    <message>
        <location filename="../HistoryDialog.cpp" line="61"/>
        <source>C&amp;lose</source>
        <translation>&amp;Закрыть</translation>
    </message>
    <message>
        <location filename="../HistoryDialog.cpp" line="98"/>
        <source>Export</source>
        <translation>Экспорт</translation>
    </message>
    <message>
        <location filename="../HistoryDialog.cpp" line="98"/>
        <source>CSV files (*.csv)</source>
        <translation>Файлы CSV (*.csv)</translation>
    </message>
</context>
<context>
    <name>tirv::fleetui::ImportProblemsDialog</name>
    <message>
        <location filename="../ImportProblemsDialog.cpp" line="15"/>
        <source>Rows not taken from %1</source>
        <translation>Строки, не принятые из %1</translation>
    </message>
    <message>
        <location filename="../ImportProblemsDialog.cpp" line="26"/>
        <source>Close</source>
        <translation>Закрыть</translation>
    </message>
</context>
<context>
    <name>tirv::fleetui::NumberDialog</name>
    <message>
        <location filename="../NumberDialog.cpp" line="15"/>
        <source>Consecutive IP addresses</source>
        <translation>IP-адреса по порядку</translation>
    </message>
    <message>
        <location filename="../NumberDialog.cpp" line="19"/>
        <location filename="../NumberDialog.cpp" line="23"/>
        <source>First address</source>
        <translation>Первый адрес</translation>
    </message>
    <message>
        <location filename="../NumberDialog.cpp" line="35"/>
        <source>No selected row has answered a read.</source>
        <translation>Ни одна выбранная строка не ответила на чтение.</translation>
    </message>
    <message numerus="yes">
        <location filename="../NumberDialog.cpp" line="36"/>
        <source>%n rows: %1 to %2</source>
        <translation>
            <numerusform>%n строка: с %1 по %2</numerusform>
            <numerusform>%n строки: с %1 по %2</numerusform>
            <numerusform>%n строк: с %1 по %2</numerusform>
        </translation>
    </message>
    <message numerus="yes">
        <location filename="../NumberDialog.cpp" line="39"/>
        <source>%n addresses the table shows in use passed over</source>
        <translation>
            <numerusform>пропущен %n адрес, уже занятый в таблице</numerusform>
            <numerusform>пропущено %n адреса, уже занятых в таблице</numerusform>
            <numerusform>пропущено %n адресов, уже занятых в таблице</numerusform>
        </translation>
    </message>
    <message numerus="yes">
        <location filename="../NumberDialog.cpp" line="42"/>
        <source>%n network and broadcast addresses passed over</source>
        <translation>
            <numerusform>Пропущен %n адрес сети или широковещательный адрес</numerusform>
            <numerusform>Пропущено %n адреса сети и широковещательных адреса</numerusform>
            <numerusform>Пропущено %n адресов сети и широковещательных адресов</numerusform>
        </translation>
    </message>
    <message>
        <location filename="../NumberDialog.cpp" line="44"/>
        <source>Warning: the addresses run past the end of the subnet.</source>
        <translation>Внимание: адреса выходят за конец подсети.</translation>
    </message>
</context>
<context>
    <name>tirv::fleetui::OptionsDialog</name>
    <message>
        <location filename="../OptionsDialog.cpp" line="20"/>
        <source>Options</source>
        <translation>Параметры</translation>
    </message>
    <message>
        <location filename="../OptionsDialog.cpp" line="32"/>
        <source> ms</source>
        <translation> мс</translation>
    </message>
    <message>
        <location filename="../OptionsDialog.cpp" line="33"/>
        <source>no limit</source>
        <translation>без ограничения</translation>
    </message>
    <message>
        <location filename="../OptionsDialog.cpp" line="36"/>
        <source>Set the clock after each write</source>
        <translation>Устанавливать часы после каждой записи</translation>
    </message>
    <message>
        <location filename="../OptionsDialog.cpp" line="42"/>
        <source>Device command port</source>
        <translation>Командный порт устройства</translation>
    </message>
    <message>
        <location filename="../OptionsDialog.cpp" line="42"/>
        <source>Reply port</source>
        <translation>Порт ответов</translation>
    </message>
    <message>
        <location filename="../OptionsDialog.cpp" line="42"/>
        <source>Timeout per attempt</source>
        <translation>Ожидание ответа на попытку</translation>
    </message>
    <message>
        <location filename="../OptionsDialog.cpp" line="43"/>
        <source>Retries</source>
        <translation>Повторы</translation>
    </message>
    <message>
        <location filename="../OptionsDialog.cpp" line="43"/>
        <source>Datagrams a second</source>
        <translation>Датаграмм в секунду</translation>
    </message>
    <message>
        <location filename="../OptionsDialog.cpp" line="43"/>
        <source>Devices written at once</source>
        <translation>Устройств записывать одновременно</translation>
    </message>
    <message>
        <location filename="../OptionsDialog.cpp" line="44"/>
        <source>Local address</source>
        <translation>Локальный адрес</translation>
    </message>
    <message>
        <location filename="../OptionsDialog.cpp" line="59"/>
        <source>Local address: %1</source>
        <translation>Локальный адрес: %1</translation>
    </message>
</context>
<context>
    <name>tirv::fleetui::ProvisionPage</name>
    <message>
        <location filename="../ProvisionPage.cpp" line="80"/>
        <source>Provision new devices</source>
        <translation>Ввод новых устройств</translation>
    </message>
    <message>
        <location filename="../ProvisionPage.cpp" line="95"/>
        <source>until the pool is used up</source>
        <translation>пока не кончится пул</translation>
    </message>
    <message>
        <location filename="../ProvisionPage.cpp" line="97"/>
        <source>Set each device&apos;s clock</source>
        <translation>Устанавливать часы каждого устройства</translation>
    </message>
    <message>
        <location filename="../ProvisionPage.cpp" line="100"/>
        <location filename="../ProvisionPage.cpp" line="251"/>
        <source>Pool</source>
        <translation>Пул адресов</translation>
    </message>
    <message>
        <location filename="../ProvisionPage.cpp" line="101"/>
        <location filename="../ProvisionPage.cpp" line="251"/>
        <source>Factory address</source>
        <translation>Заводской адрес</translation>
    </message>
    <message>
        <location filename="../ProvisionPage.cpp" line="102"/>
        <location filename="../ProvisionPage.cpp" line="251"/>
        <source>Factory net mask</source>
        <translation>Заводская маска сети</translation>
    </message>
    <message>
        <location filename="../ProvisionPage.cpp" line="103"/>
        <source>Net mask</source>
        <translation>Маска сети</translation>
    </message>
    <message>
        <location filename="../ProvisionPage.cpp" line="104"/>
        <source>Gateway</source>
        <translation>Шлюз</translation>
    </message>
    <message>
        <location filename="../ProvisionPage.cpp" line="105"/>
        <source>Controller IP</source>
        <translation>IP контроллера</translation>
    </message>
    <message>
        <location filename="../ProvisionPage.cpp" line="106"/>
        <source>Telemetry port</source>
        <translation>Порт телеметрии</translation>
    </message>
    <message>
        <location filename="../ProvisionPage.cpp" line="107"/>
        <source>H323 port</source>
        <translation>Порт H323</translation>
    </message>
    <message>
        <location filename="../ProvisionPage.cpp" line="108"/>
        <source>Devices</source>
        <translation>Устройств</translation>
    </message>
    <message>
        <location filename="../ProvisionPage.cpp" line="109"/>
        <source>Record file</source>
        <translation>Файл учёта</translation>
    </message>
    <message>
        <location filename="../ProvisionPage.cpp" line="113"/>
        <location filename="../ProvisionPage.cpp" line="257"/>
        <location filename="../ProvisionPage.cpp" line="377"/>
        <source>stopped</source>
        <translation>остановлено</translation>
    </message>
    <message>
        <location filename="../ProvisionPage.cpp" line="131"/>
        <source>MAC</source>
        <translation>MAC</translation>
    </message>
    <message>
        <location filename="../ProvisionPage.cpp" line="131"/>
        <source>Address</source>
        <translation>Адрес</translation>
    </message>
    <message>
        <location filename="../ProvisionPage.cpp" line="131"/>
        <source>Time</source>
        <translation>Время</translation>
    </message>
    <message>
        <location filename="../ProvisionPage.cpp" line="131"/>
        <source>Status</source>
        <translation>Состояние</translation>
    </message>
    <message>
        <location filename="../ProvisionPage.cpp" line="142"/>
        <source>Start</source>
        <translation>Пуск</translation>
    </message>
    <message>
        <location filename="../ProvisionPage.cpp" line="144"/>
        <source>Stop</source>
        <translation>Стоп</translation>
    </message>
    <message>
        <location filename="../ProvisionPage.cpp" line="197"/>
        <source>The record file lists no device yet.</source>
        <translation>В файле учёта пока нет устройств.</translation>
    </message>
    <message>
        <location filename="../ProvisionPage.cpp" line="198"/>
        <source>Cannot read the record file: %1</source>
        <translation>Не удаётся прочитать файл учёта: %1</translation>
    </message>
    <message numerus="yes">
        <location filename="../ProvisionPage.cpp" line="202"/>
        <source>The record file already lists %n devices.</source>
        <translation>
            <numerusform>В файле учёта уже %n устройство.</numerusform>
            <numerusform>В файле учёта уже %n устройства.</numerusform>
            <numerusform>В файле учёта уже %n устройств.</numerusform>
        </translation>
    </message>
    <message>
        <location filename="../ProvisionPage.cpp" line="215"/>
        <source>waiting</source>
        <translation>ожидание</translation>
    </message>
    <message>
        <location filename="../ProvisionPage.cpp" line="216"/>
        <source>reading</source>
        <translation>чтение</translation>
    </message>
    <message>
        <location filename="../ProvisionPage.cpp" line="217"/>
        <source>two devices</source>
        <translation>два устройства</translation>
    </message>
    <message>
        <location filename="../ProvisionPage.cpp" line="218"/>
        <source>probing</source>
        <translation>проверка адреса</translation>
    </message>
    <message>
        <location filename="../ProvisionPage.cpp" line="219"/>
        <source>writing</source>
        <translation>запись</translation>
    </message>
    <message>
        <location filename="../ProvisionPage.cpp" line="220"/>
        <source>done: disconnect</source>
        <translation>готово: отключите</translation>
    </message>
    <message>
        <location filename="../ProvisionPage.cpp" line="221"/>
        <source>SET IT ASIDE</source>
        <translation>ОТЛОЖИТЕ ЕГО</translation>
    </message>
    <message>
        <location filename="../ProvisionPage.cpp" line="276"/>
        <source>starting</source>
        <translation>запуск</translation>
    </message>
    <message>
        <location filename="../ProvisionPage.cpp" line="279"/>
        <source>warning: %1</source>
        <translation>предупреждение: %1</translation>
    </message>
    <message>
        <location filename="../ProvisionPage.cpp" line="333"/>
        <source>stopping: the device in flight is finished</source>
        <translation>остановка: устройство в работе будет завершено</translation>
    </message>
    <message>
        <location filename="../ProvisionPage.cpp" line="355"/>
        <source>%1 done, %2 left</source>
        <translation>готово %1, осталось %2</translation>
    </message>
    <message>
        <location filename="../ProvisionPage.cpp" line="375"/>
        <source>the count is done</source>
        <translation>заданное число выполнено</translation>
    </message>
    <message>
        <location filename="../ProvisionPage.cpp" line="376"/>
        <source>the pool is used up</source>
        <translation>пул исчерпан</translation>
    </message>
</context>
<context>
    <name>tirv::fleetui::SetColumnDialog</name>
    <message>
        <location filename="../SetColumnDialog.cpp" line="14"/>
        <source>One value for the selected rows</source>
        <translation>Одно значение для выбранных строк</translation>
    </message>
    <message>
        <location filename="../SetColumnDialog.cpp" line="18"/>
        <location filename="../SetColumnDialog.cpp" line="23"/>
        <source>Column</source>
        <translation>Столбец</translation>
    </message>
    <message>
        <location filename="../SetColumnDialog.cpp" line="22"/>
        <location filename="../SetColumnDialog.cpp" line="24"/>
        <source>Value</source>
        <translation>Значение</translation>
    </message>
</context>
</TS>
