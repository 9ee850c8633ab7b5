// The engine's details of moves in order, the way back and a torn journal as
// the Russian window shows them: one case a form of the table in
// EngineTexts.cpp, composed as the engine composes them (a note, "; ", then
// the detail), and the texts the engine itself makes for a swap, a shift, a
// change by hand and a torn journal, none left in English.

#include <gtest/gtest.h>
#include <unistd.h>

#include <QRegularExpression>
#include <cstdio>
#include <fstream>

#include "fleet-ui/EngineTexts.h"
#include "fleet/Journal.h"
#include "fleet/MoveOrder.h"
#include "fleet/Rollback.h"
#include "support/FakeEngine.h"
#include "WindowSettings.h"

namespace tirv::fleetui {
namespace {

// Runs English engine details through EngineText with a Russian window language installed and
// checks the result in two ways. The first test compares fixed sentences with their exact Russian
// wording. The second takes sentences that the fleet code makes itself, from move orders, changed
// settings and a journal with a cut last record, and looks for English words left after
// translation. So the table pins the wording, and the second test notices when the engine's own
// sentences no longer match what the translation recognises. Both need the language installed
// before EngineText is called, which the fixture does for each test.
class RussianEngineTexts : public testing::Test {
protected:
    // The locale is named outright, so the result does not depend on the locale of the machine. As
    // a member it lives from before SetUp until after the test body, so the language stays in
    // place for every EngineText call.
    WindowLanguage language{QLocale(QLocale::Russian, QLocale::Russia)};
    // A fatal failure in SetUp keeps the test body from running, so a translation that cannot be
    // installed shows up once here and not as a mismatch in each row of the table.
    void SetUp() override { ASSERT_TRUE(language.Installed()); }
};

// Each row stands alone: one English detail in, one Russian sentence out, compared in full. Rows
// that differ only in a number are there for the Russian plural: 1 byte gives "1 байт перенесён",
// 37 bytes give "37 байт перенесены", and 3 bytes give "3 байта".
TEST_F(RussianEngineTexts, EachNewFormOfTheEngineReadsInRussian) {
    // A new form of engine detail needs a row here with both texts. Composed details have rows as
    // well, since a note and the detail after "; " must each be translated within one string.
    const struct {
        // The whole detail as EngineText receives it, punctuation included. Changing a sentence in
        // the engine means changing it here too, or the row goes on testing the old form.
        const char* english;
        // Addresses, MACs, file names and free remainders come through untouched, such as the x in
        // "reads back x", while a setting's name becomes its caption: telemetry_port turns into
        // "Порт телеметрии". A status name is translated inside quotes, as no-reply is in «нет
        // ответа».
        const char* russian;
    } cases[] = {
        // The order of moves (MoveOrder.cpp), and a dry run's free address (Job.cpp).
        {"round 1", "раунд 1"},
        {"round 2 after the device at 10.0.0.4 has left", "раунд 2, после того как устройство на 10.0.0.4 уйдёт"},
        {"round 3 after its step before", "раунд 3, после своего предыдущего шага"},
        {"round 1 to a free address, round 3 on to 10.0.0.4",
         "раунд 1 — на свободный адрес, раунд 3 — дальше на 10.0.0.4"},
        {"round 1 to free address 10.0.0.253 (free by GO), round 3 on to 10.0.0.4 after the device at 10.0.0.4 has left",
         "раунд 1 — на свободный адрес 10.0.0.253 (свободен по GO), раунд 3 — дальше на 10.0.0.4, после того как "
         "устройство на 10.0.0.4 уйдёт"},
        {"round 1 to free address 10.0.0.253 (free by GO and ARP), round 2 on to 10.0.0.4 after its step before",
         "раунд 1 — на свободный адрес 10.0.0.253 (свободен по GO и ARP), раунд 2 — дальше на 10.0.0.4, после своего "
         "предыдущего шага"},
        // A move others waited for, seen at its new address right after the write, then not (Write.cpp).
        {"answered at 10.0.0.4 right after the write, then at the read-back no reply after 3 attempts; nothing is sent "
         "back to 10.0.0.3, which is free for the next move",
         "сразу после записи ответило на 10.0.0.4, а при контрольном чтении — нет ответа после 3 попыток; на 10.0.0.3 "
         "больше ничего не отправляется: адрес свободен для следующего переноса"},
        {"answered at 10.0.0.4 right after the write, then at the read-back another device (MAC 00-AC-09) answers there; "
         "nothing is sent back to 10.0.0.3, which is free for the next move",
         "сразу после записи ответило на 10.0.0.4, а при контрольном чтении — там отвечает другое устройство (MAC "
         "00-AC-09); на 10.0.0.3 больше ничего не отправляется: адрес свободен для следующего переноса"},
        {"answered at 10.0.0.4 right after the write, then at the read-back two different replies from 10.0.0.4; "
         "nothing is sent back to 10.0.0.3, which is free for the next move",
         "сразу после записи ответило на 10.0.0.4, а при контрольном чтении — два разных ответа от 10.0.0.4; на 10.0.0.3 "
         "больше ничего не отправляется: адрес свободен для следующего переноса"},
        {"reply does not decode: <1#2>", "ответ не разбирается: <1#2>"},
        // A device rollback did not find (Rollback.cpp).
        {"not found where the journal has seen it: 10.0.0.4 holds MAC 00-AC-09, not 00-AC-01 or 00-AC-02, no reply at "
         "10.0.0.3, no settings from 10.0.0.2",
         "не найдено там, где его видел журнал: на 10.0.0.4 MAC 00-AC-09, а не 00-AC-01 или 00-AC-02, нет ответа на "
         "10.0.0.3, нет настроек от 10.0.0.2"},
        // A read-back that differs from what was written (Write.cpp), each setting by its caption.
        {"reads back telemetry_port 6024 (written 6100)", "при проверке читается Порт телеметрии 6024 (записано 6100)"},
        {"answers at 10.0.0.3, not yet at 10.0.0.4; reads back telemetry_port 6024 (written 6100), mac 00-AC-01 "
         "(written 00-AC-02) after 3 writes",
         "отвечает на 10.0.0.3, ещё не на 10.0.0.4; при проверке читается Порт телеметрии 6024 (записано 6100), MAC "
         "00-AC-01 (записано 00-AC-02) после 3 записей"},
        // How a ring's breaker went (Job.cpp).
        {"moved from 10.0.0.3 to 10.0.0.4 through free address 10.0.0.253",
         "перенесено с 10.0.0.3 на 10.0.0.4 через свободный адрес 10.0.0.253"},
        {"went through free address 10.0.0.253 first; no reply after 2 attempts",
         "сначала перенесено на свободный адрес 10.0.0.253; нет ответа после 2 попыток"},
        {"moved to free address 10.0.0.253 on the way; not moved on: the job ended",
         "по пути перенесено на свободный адрес 10.0.0.253; дальше не перенесено: задание завершилось"},
        {"moved to free address 10.0.0.253 on the way; not moved on: stopped",
         "по пути перенесено на свободный адрес 10.0.0.253; дальше не перенесено: остановлено"},
        {"on the way through free address 10.0.0.253: no reply after 2 attempts",
         "по пути через свободный адрес 10.0.0.253: нет ответа после 2 попыток"},
        {"a ring of moves: no free address of its subnet to go through (no address to probe)",
         "кольцо переносов: в его подсети нет свободного адреса для обхода (нет адреса для проверки)"},
        {"a ring of moves: no free address of its subnet to go through (10.0.0.254: the device with MAC 00-AC-09 answers "
         "there; 10.0.0.253: a host with MAC 02-00-00-00-00-01 answers ARP for it; 10.0.0.252: something answers GO there; "
         "10.0.0.251: another station is claiming 10.0.0.251 (MAC 02-00-00-00-00-02))",
         "кольцо переносов: в его подсети нет свободного адреса для обхода (10.0.0.254: там отвечает устройство с MAC "
         "00-AC-09; 10.0.0.253: на ARP за него отвечает узел с MAC 02-00-00-00-00-01; 10.0.0.252: там кто-то отвечает на "
         "GO; 10.0.0.251: другая станция занимает 10.0.0.251 (MAC 02-00-00-00-00-02))"},
        {"no CAP_NET_RAW for ARP probes: a free address for a ring of moves is probed with GO only, so a host that is no "
         "device is not seen",
         "нет CAP_NET_RAW для ARP-проверок: свободный адрес для кольца переносов проверяется только по GO, поэтому узел, "
         "который не устройство, не виден"},
        // Rows that never started (MoveOrder.cpp, Job.cpp).
        {"not started: the device at 10.0.0.4 (10.0.0.4) did not leave: 10.0.0.4 ended mismatch",
         "не начато: устройство на 10.0.0.4 (10.0.0.4) не ушло: 10.0.0.4 завершилось со статусом «расхождение»"},
        {"not started: the step before of this device failed: 10.0.0.9 ended no-reply",
         "не начато: предыдущий шаг этого устройства не удался: 10.0.0.9 завершилось со статусом «нет ответа»"},
        {"not started: the move it waited for never came", "не начато: перенос, которого оно ждало, так и не случился"},
        {"address conflict: 10.0.0.5 stays at 10.0.0.4 in this run too",
         "конфликт адресов: 10.0.0.5 в этом же задании остаётся на 10.0.0.4"},
        // The way back (Rollback.cpp): a move undone, with a change made by hand before it.
        {"undoes the move from 10.0.0.2 to 10.0.0.9 of job 2026-01-01T00:00:00+00:00/42",
         "отменяет перенос с 10.0.0.2 на 10.0.0.9 задания 2026-01-01T00:00:00+00:00/42"},
        {"telemetry_port 7200, the journal left 7100: changed since; undoes the move from 10.0.0.2 to 10.0.0.9 of job 7",
         "Порт телеметрии 7200, по журналу 7100: изменено после; отменяет перенос с 10.0.0.2 на 10.0.0.9 задания 7"},
        {"h323_port 1800, the journal left 1720; telemetry_port 7200, the journal left 7100 or 6024: changed since",
         "Порт H.323 1800, по журналу 1720; Порт телеметрии 7200, по журналу 7100 или 6024: изменено после"},
        {"10.0.0.1: telemetry_port 7200, the journal left 7100: changed since; written back all the same",
         "10.0.0.1: Порт телеметрии 7200, по журналу 7100: изменено после; всё равно записано обратно"},
        {"telemetry_port 7200, the journal left 7100: changed since; left as it is (--keep-changed)",
         "Порт телеметрии 7200, по журналу 7100: изменено после; оставлено как есть (--keep-changed)"},
        // The revert sent blind to a silent device.
        {"answers neither at 10.0.0.5 nor at 10.0.0.1; would send the revert blind to 10.0.0.5, then read it at 10.0.0.1",
         "не отвечает ни на 10.0.0.5, ни на 10.0.0.1; возврат был бы отправлен вслепую на 10.0.0.5, затем прочитан на "
         "10.0.0.1"},
        {"answers neither at 10.0.0.5 nor at 10.0.0.1; sent the revert blind to 10.0.0.5; answers at 10.0.0.1 with its "
         "settings from before",
         "не отвечает ни на 10.0.0.5, ни на 10.0.0.1; возврат отправлен вслепую на 10.0.0.5; отвечает на 10.0.0.1 с "
         "прежними настройками"},
        {"sent the revert blind to 10.0.0.5; no reply at 10.0.0.1 after it",
         "возврат отправлен вслепую на 10.0.0.5; после этого нет ответа на 10.0.0.1"},
        {"sent the revert blind to 10.0.0.5; no settings from 10.0.0.1 after it",
         "возврат отправлен вслепую на 10.0.0.5; после этого нет настроек от 10.0.0.1"},
        {"sent the revert blind to 10.0.0.5; 10.0.0.1 answers with MAC 00-AC-09, not 00-AC-01",
         "возврат отправлен вслепую на 10.0.0.5; на 10.0.0.1 отвечает MAC 00-AC-09, а не 00-AC-01"},
        {"answers at 10.0.0.1, but reads back x", "отвечает на 10.0.0.1, но при проверке читается x"},
        {"the revert cannot be built: nothing sent", "возврат не собрать: ничего не отправлено"},
        {"not written: nothing sent", "не записано: ничего не отправлено"},
        {"found at 10.0.0.1 with MAC 00-AC-01, where the journal last left another device with that MAC (the one first at "
         "10.0.0.2): not written, so that it never gets another's settings",
         "найдено на 10.0.0.1 с MAC 00-AC-01, где журнал последним оставил другое устройство с этим MAC (то, что сначала "
         "было на 10.0.0.2): не записано, чтобы оно не получило чужих настроек"},
        {"two devices share MAC 00-AC-01 at 10.0.0.1, this one and the one first at 10.0.0.2: the journal cannot tell which "
         "answers there, so neither is written",
         "у двух устройств один MAC 00-AC-01 на 10.0.0.1, у этого и у того, что сначала было на 10.0.0.2: по журналу не "
         "понять, какое отвечает там, поэтому ни одно не записывается"},
        // A torn journal: opened for a write, checked for a plan, read.
        {"--journal '/j.csv': its last record is cut short (a crash or a power cut while it was written); its 1 byte was "
         "moved to '/j.csv.torn-1'",
         "--journal '/j.csv': его последняя запись оборвана (сбой или отключение питания во время записи); её 1 байт "
         "перенесён в '/j.csv.torn-1'"},
        {"--journal '/j.csv': its last record is cut short (a crash or a power cut while it was written); its 37 bytes were "
         "moved to '/j.csv.torn-2'",
         "--journal '/j.csv': его последняя запись оборвана (сбой или отключение питания во время записи); её 37 байт "
         "перенесены в '/j.csv.torn-2'"},
        {"--journal '/j.csv': its last record is cut short (a crash or a power cut while it was written); a run that writes "
         "moves its 3 bytes to '/j.csv.torn-1'",
         "--journal '/j.csv': его последняя запись оборвана (сбой или отключение питания во время записи); запуск с "
         "записью перенесёт её 3 байта в '/j.csv.torn-1'"},
        {"journal '/j.csv': the last record (line 5) is cut short; it is left out",
         "журнал '/j.csv': последняя запись (строка 5) оборвана; она пропущена"},
    };
    // EXPECT and not ASSERT inside the loop, so one run reports every row that differs.
    for (const auto& c : cases) {
        // toStdString gives UTF-8, so the Russian literals must be compiled as UTF-8 too for the
        // bytes to be equal. The English text is printed to tell which row failed.
        EXPECT_EQ(EngineText(c.english).toStdString(), c.russian) << c.english;
    }
}

// What the Russian text still holds in English: words of three or more
// small letters, leaving out the quoted file names and the options.
std::vector<std::string> EnglishLeft(const QString& text) {
    // QString::remove edits in place and the parameter is const, so the work is done on a copy.
    QString bare = text;
    // Quoted names and options stay as they are in the Russian text. With "--journal '/j.csv'"
    // left in, "journal" and "csv" would count as untranslated words.
    bare.remove(QRegularExpression(QStringLiteral("'[^']*'|--[a-z-]+")));
    std::vector<std::string> words;
    // The three-letter minimum and small letters let MAC, GO, ARP and H.323 pass, but also short
    // words such as "to" and "at"; "round" or "left" is caught. An underscore counts as part of a
    // word, so telemetry_port is no match here, and the captions of settings are pinned by the
    // table above.
    auto it = QRegularExpression(QStringLiteral("\\b[a-z]{3,}\\b")).globalMatch(bare);
    while (it.hasNext()) words.push_back(it.next().captured().toStdString());
    // Words come in the order they stand in the text, repeats included. An empty list means that
    // nothing was found.
    return words;
}

// No Russian wording is expected here, only the absence of English. The sentences are gathered
// first and translated in one loop at the end, so a change of wording in the engine reaches this
// test without an edit to it.
TEST_F(RussianEngineTexts, TheTextsTheEngineMakesForMovesChangesAndATornJournalAreAllRussian) {
    std::vector<std::string> made;
    // A swap, a shift of three and a device's two steps back, as the order tells them.
    const auto at = [](int host) { return *fleet::CheckAddress("10.0.0." + std::to_string(host)).value; };
    // In the swap each device wants the address the other holds. In the shift the last must go
    // first: .5 to .6, then .4 to .5, then .3 to .4. In the third, rows 0 and 1 are the same
    // device, and the moves fit only as .3 to .9, then .2 to .3, then .9 to .2, so its second step
    // waits both for its own first and for the other device.
    const std::vector<std::vector<fleet::MoveRow>> orders = {
        {{"10.0.0.3", 0, at(3), at(4)}, {"10.0.0.4", 1, at(4), at(3)}},
        {{"10.0.0.3", 0, at(3), at(4)}, {"10.0.0.4", 1, at(4), at(5)}, {"10.0.0.5", 2, at(5), at(6)}},
        {{"10.0.0.3", 0, at(3), at(9)}, {"10.0.0.9", 0, at(9), at(2)}, {"10.0.0.2", 1, at(2), at(3)}},
    };
    for (const auto& rows : orders) {
        for (const std::string& note : fleet::MoveOrderNotes(rows)) {
            // A row can come without a note. An empty text must stay out, because the loop at the
            // end demands English in each one it is given.
            if (!note.empty()) made.push_back(note);
        }
    }
    // A change by hand since the journal, one field and two.
    fleet::Chain chain;
    // held is the state that the journal left the device in, and now is what the device is said to
    // hold today.
    chain.held = test::FleetDevice("10.0.0.1", "00-AC-01");
    // Starting from a copy makes the fields set below the only differences.
    DeviceSettings now = chain.held;
    now.TelemetryPort = "7200";
    // One differing field, for the form with a single setting.
    made.push_back(fleet::ChangedSince(chain, now));
    // The port set before stays changed, so the next text has to name two settings.
    now.H323Port = "1800";
    // A second state the device may have been left in. It comes from the same helper call as held,
    // so the two differ only in the telemetry port set next, which brings out the "or" form: "the
    // journal left 7100 or 6024" in the table. The value must be assigned before the arrow below
    // may reach into it.
    chain.heldOtherwise = test::FleetDevice("10.0.0.1", "00-AC-01");
    chain.heldOtherwise->TelemetryPort = "6000";
    // Both the second setting and the second possible value go into this one text.
    made.push_back(fleet::ChangedSince(chain, now));
    // A journal whose last record was cut short: read, checked for a plan, opened to write.
    const std::string path = testing::TempDir() + "torn-texts-" + std::to_string(getpid()) + ".csv";
    // Clears a file left by an earlier run that had the same process id, so the journal written
    // next starts from nothing.
    std::remove(path.c_str());
    { fleet::Journal journal(path, "job-1"); journal.Record("10.0.0.1", now, now, fleet::Status::Ok, ""); }
    { std::ofstream(path, std::ios::binary | std::ios::app) << "2026-01-01T00:00:00+00:00,job-2,10.0"; }
    // Binary, as the torn tail was appended, so the text holds exactly the bytes on disk.
    std::ifstream in(path, std::ios::binary);
    // The empty braces stand for a default-built iterator, which is the end of the stream.
    const std::string text((std::istreambuf_iterator<char>(in)), {});
    std::vector<std::string> warnings;
    // A cut last record must not make the journal unreadable: the records before it still come
    // back as a value, and the cut is told through the warnings.
    ASSERT_TRUE(fleet::ReadJournal(text, &warnings).value);
    // ReadJournal gets only the text and cannot name the file, so the path is put in front here,
    // in the same form as the table's row that begins "journal '/j.csv': the last record".
    for (const std::string& warning : warnings) made.push_back("journal '" + path + "': " + warning);
    // The order matters. The check alone leaves the torn bytes where they are and tells what a
    // writing run would do; opening to write then moves them aside. The other way round, the check
    // would find a whole journal and have nothing to say.
    for (const bool checkOnly : {true, false}) {
        // Scoped to one pass, so the checking journal is gone before the writing one opens the
        // same file.
        const fleet::Journal journal(path, "job-3", checkOnly);
        // Copied out while the journal still exists.
        made.insert(made.end(), journal.Warnings().begin(), journal.Warnings().end());
    }
    // Both files go before the checks below, since a failed ASSERT there would leave the test at
    // once. The texts only mention the paths and do not need the files.
    std::remove(path.c_str());
    // This is where the writing journal moved the cut bytes.
    std::remove((path + ".torn-1").c_str());
    // Keeps the loop from passing over an almost empty list. The orders have 2 + 3 + 3 = 8 rows;
    // with two texts of changes and one warning from each of the three journal steps that makes
    // 13, so a few rows may go without a note.
    ASSERT_GE(made.size(), 10u);
    for (const std::string& english : made) {
        // Tests the check itself: a sentence in which EnglishLeft sees nothing would pass below
        // even if it were never translated.
        ASSERT_FALSE(EnglishLeft(QString::fromStdString(english)).empty()) << "the check sees English: " << english;
        const QString russian = EngineText(english);
        // Compared with an empty list instead of asking empty(), so that a failure prints the very
        // words that were left.
        EXPECT_EQ(EnglishLeft(russian), std::vector<std::string>{}) << english << "\n" << russian.toStdString();
    }
}

}  // namespace
}  // namespace tirv::fleetui
