// The cost of the text views as the stream log grows: one line added to the
// stream log, the reply view's Clear and Add, and the views' whole work for
// one datagram, with the stream log holding 1,000 to 1,000,000 lines. The
// views are those of the real window, on its page in front, and every
// measured step includes the events it leaves (scrolling, drawing).
// bytes_per_line: heap growth per line while the stream log filled.

#include <benchmark/benchmark.h>

#include <QApplication>
#include <QPlainTextEdit>
#include <QTabWidget>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>
#include <chrono>
#include <malloc.h>
#include <memory>
#include <string>

#include "../window/Harness.h"

namespace {

using namespace tirv;
using namespace tirv::bench;
using Clock = std::chrono::steady_clock;

// A 64-byte datagram's text.
const std::string kLine = std::string("0000000000000001") + std::string(48, 'x');

struct Views {
    SilentPlatform platform;
    HarnessHost host{false};
    StartedWindow window{platform, host.Get()};
    double bytesPerLine = 0;

    TForm1& form() { return *window.form; }
    void Front(QWidget* page) {
        form().ui.PageControl1->setCurrentWidget(page);
        QCoreApplication::processEvents();
    }
    // Tops the stream log up to lines lines, as datagrams would.
    void FillStreamLog(int lines) {
        const int from = form().Memo2.Count();
        if (from >= lines) return;
        const std::size_t heapBefore = mallinfo2().uordblks + mallinfo2().hblkhd;
        for (int i = from; i < lines; ++i) {
            form().Memo2.Add(kLine);
            if (i % 256 == 0) QCoreApplication::processEvents();
        }
        QCoreApplication::processEvents();
        const std::size_t heapAfter = mallinfo2().uordblks + mallinfo2().hblkhd;
        bytesPerLine = static_cast<double>(heapAfter - heapBefore) / (lines - from);
    }
    // Takes the stream log's last line away again, outside the measurement.
    void DropLastLine() {
        QTextDocument* document = form().ui.Memo2->document();
        QTextCursor cursor(document);
        cursor.setPosition(document->lastBlock().previous().position());
        cursor.setPosition(document->lastBlock().position(), QTextCursor::KeepAnchor);
        cursor.removeSelectedText();
        QCoreApplication::processEvents();
    }
};

Views* views = nullptr;

template <class Step>
void Measure(benchmark::State& state, Step step) {
    for (auto _ : state) {
        const auto start = Clock::now();
        step();
        QCoreApplication::processEvents();
        state.SetIterationTime(std::chrono::duration<double>(Clock::now() - start).count());
        views->DropLastLine();
    }
}

void BM_StreamLogAdd(benchmark::State& state) {
    views->Front(views->form().ui.TabSheet3);
    views->FillStreamLog(static_cast<int>(state.range(0)));
    Measure(state, [] { views->form().Memo2.Add(kLine); });
    state.counters["bytes_per_line"] = views->bytesPerLine;
}

void BM_ReplyViewClearAdd(benchmark::State& state) {
    views->Front(views->form().ui.TabSheet1);
    views->FillStreamLog(static_cast<int>(state.range(0)));
    // Only the stream log's line is dropped afterwards: add one to drop.
    Measure(state, [] {
        views->form().Memo1.Clear();
        views->form().Memo1.Add(kLine);
        views->form().Memo2.Add(kLine);
    });
}

// By size, so that the stream log only grows from one to the next.
void Register() {
    for (int lines : {1000, 10000, 100000, 1000000}) {
        for (auto* b : {benchmark::RegisterBenchmark("BM_StreamLogAdd", BM_StreamLogAdd),
                        benchmark::RegisterBenchmark("BM_ReplyViewClearAdd", BM_ReplyViewClearAdd)})
            b->Arg(lines)->UseManualTime()->Unit(benchmark::kMicrosecond);
    }
}

}  // namespace

int main(int argc, char** argv) {
    DefaultToOffscreen();
    QApplication application(argc, argv);
    Views all;
    views = &all;
    Register();
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    views = nullptr;
    return 0;
}
