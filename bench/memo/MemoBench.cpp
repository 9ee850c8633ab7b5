// The cost of the text views under a flood of received texts, per line and
// with everything it leaves to the event loop: the lines go into the views of
// the real window in frames of kFrameLines (about one frame's worth at 60,000
// datagrams a second), and a frame counts from its first line until the view
// in front has drawn the last one (the catch-up once a frame, scrolling and
// drawing included). Each figure is the CPU time
// of the whole process over the frame, divided by its lines.
//   BM_StreamLogAdd/N     the stream log, its page in front, holding N lines;
//                         N = 1,000,000: after a million lines added, when it
//                         holds 200,000 and drops one per line added
//   BM_DatagramViews/N    the views' whole work of one datagram (the reply
//                         view shows it, the stream log adds it), the work
//                         page in front, the stream log holding N lines
// Below the limit the stream log goes back to N lines before each frame,
// outside the measurement. Counters: add_us, the Add and Show calls' share
// per line; frame_us, the event loop's work per frame.
//   BM_StreamLogHeap      bytes_per_line: the heap per held line, from the
//                         fresh window's empty stream log to a full one
//   BM_StreamLogLongestPart/M  a view like the stream log (same size, same
//                         font, in sight, 200,000 lines), but bounded to
//                         M MiB, full of 1,400-byte lines; then lines keep
//                         coming, and after every 24 the view catches up and
//                         draws. Counters: longest_ms and median_ms of one
//                         catch-up with its drawing. The longest is a stall
//                         of the event loop.

#include <benchmark/benchmark.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QPlainTextEdit>
#include <QTabWidget>
#include <QTextBlock>
#include <QTextDocument>
#include <QTimer>
#include <algorithm>
#include <functional>
#include <ctime>
#include <malloc.h>
#include <string>
#include <vector>

#include "../echo/EchoLoad.h"
#include "../window/Harness.h"

namespace {

using namespace tirv;
using namespace tirv::bench;

constexpr int kFrameLines = 1000;
constexpr int kFramesPerRun = 30;
constexpr long long kLimit = TForm1::kStreamLogLines;
constexpr long long kBeyondLimit = 1000000;  // lines added

double ProcessCpuSeconds() {
    timespec now{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &now);
    return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) / 1e9;
}

double HeapInUse() {
    const struct mallinfo2 info = mallinfo2();
    return static_cast<double>(info.uordblks + info.hblkhd);
}

// Sees a view draw its last line: the reply view's document caught up with
// its model (ending with that line and an empty block, as the model does),
// the stream log's viewport painted with its ring ending in that line.
class DrawnWatch : public QObject {
public:
    explicit DrawnWatch(const TMemo& memo) : viewport_(memo.View()->viewport()) {
        shows_ = [&memo](const QString& last) {
            const QTextDocument* document = memo.View()->document();
            return document->blockCount() == memo.Count() + 1 && document->lastBlock().text().isEmpty() &&
                   document->lastBlock().previous().text() == last;
        };
        viewport_->installEventFilter(this);
    }
    explicit DrawnWatch(const TLogView& log) : viewport_(log.viewport()) {
        shows_ = [&log](const QString& last) {
            return last.isEmpty() ? log.Count() == 0 : log.Count() > 0 && log.ShownRow(log.Count() - 1) == last;
        };
        viewport_->installEventFilter(this);
    }
    void Expect(const std::string& lastLine) {
        lastLine_ = QString::fromLatin1(lastLine.data(), static_cast<qsizetype>(lastLine.size()));
        drawn_ = false;
    }
    // Runs the event loop until the view has drawn; false after two seconds
    // without.
    bool Wait() const {
        QTimer giveUp;
        giveUp.setSingleShot(true);
        giveUp.start(2000);
        while (!drawn_ && giveUp.isActive()) QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
        return drawn_;
    }

protected:
    bool eventFilter(QObject*, QEvent* event) override {
        if (event->type() == QEvent::Paint && !drawn_) drawn_ = shows_(lastLine_);
        return false;
    }

private:
    QWidget* viewport_;
    std::function<bool(const QString&)> shows_;
    QString lastLine_;
    bool drawn_ = false;
};

struct Views {
    SilentPlatform platform;
    HarnessHost host{false};
    StartedWindow window{platform, host.Get()};
    TMemo& replyView = window.form->Memo1;
    TLogView& streamLog = window.form->Memo2;
    DrawnWatch replyViewDrawn{replyView};
    DrawnWatch streamLogDrawn{streamLog};
    std::string line = std::string(64, 'x');  // a datagram as the load generator sends it
    std::uint64_t sequence = 0;
    long long streamLogAdded = 0;  // since the last Clear

    const std::string& NextLine() {
        WriteSequence(line, sequence++);
        return line;
    }
    void AddToStreamLog(const std::string& text) {
        streamLog.Add(text);
        ++streamLogAdded;
    }
    void Front(QWidget* page) {
        window.form->ui.PageControl1->setCurrentWidget(page);
        QCoreApplication::processEvents();
    }
    // Empties the stream log; when it is in front, until it has drawn that.
    bool ClearStreamLog() {
        streamLog.Clear();
        streamLogAdded = 0;
        streamLogDrawn.Expect("");
        return !streamLog.isVisible() || streamLogDrawn.Wait();
    }
    // Brings the stream log to lines held, as datagrams would (at or beyond
    // the limit: to that many lines added); when it is in front, until it
    // has drawn them.
    bool FillStreamLog(long long lines) {
        if (lines < kLimit && streamLogAdded > lines && !ClearStreamLog()) return false;
        if (streamLogAdded >= lines) return true;
        while (streamLogAdded < lines) {
            for (int i = 0; i < 4096 && streamLogAdded < lines; ++i) AddToStreamLog(NextLine());
            QCoreApplication::processEvents();
        }
        streamLogDrawn.Expect(line);
        return !streamLog.isVisible() || streamLogDrawn.Wait();
    }
};

Views* views = nullptr;

// The frames of one run, each a frame's lines through step(line) until the
// view in front has drawn the last; before each, the stream log goes back to
// held lines.
template <class Step>
void MeasureFrames(benchmark::State& state, DrawnWatch& inFront, long long held, Step step) {
    double addSeconds = 0;
    double eventLoopSeconds = 0;
    for (auto _ : state) {
        if (!views->FillStreamLog(held)) {
            state.SkipWithError("the stream log did not draw its lines within two seconds");
            return;
        }
        const double start = ProcessCpuSeconds();
        for (int i = 0; i < kFrameLines; ++i) step(views->NextLine());
        const double added = ProcessCpuSeconds();
        inFront.Expect(views->line);
        if (!inFront.Wait()) {
            state.SkipWithError("the view in front did not draw its last line within two seconds");
            return;
        }
        const double drawn = ProcessCpuSeconds();
        addSeconds += added - start;
        eventLoopSeconds += drawn - added;
        state.SetIterationTime((drawn - start) / kFrameLines);
    }
    const double frames = static_cast<double>(state.iterations());
    state.counters["add_us"] = 1e6 * addSeconds / frames / kFrameLines;
    state.counters["frame_us"] = 1e6 * eventLoopSeconds / frames;
}

// The heap per held line, from the fresh window's empty stream log to a full
// one, drawn. Measured once, before the stream log has ever held a line: an
// emptied document keeps some of what it held.
void BM_StreamLogHeap(benchmark::State& state) {
    static double bytesPerLine = -1;
    views->Front(views->window.form->ui.TabSheet3);
    for (auto _ : state) {
        if (bytesPerLine >= 0) continue;
        const double empty = HeapInUse();
        if (views->streamLogAdded != 0 || !views->FillStreamLog(kLimit)) {
            state.SkipWithError("the stream log was not empty, or did not draw its lines within two seconds");
            return;
        }
        bytesPerLine = (HeapInUse() - empty) / static_cast<double>(kLimit);
    }
    state.counters["bytes_per_line"] = bytesPerLine;
}

void BM_StreamLogAdd(benchmark::State& state) {
    const long long held = state.range(0);
    views->Front(views->window.form->ui.TabSheet3);
    MeasureFrames(state, views->streamLogDrawn, held, [](const std::string& line) { views->AddToStreamLog(line); });
    if (held >= kLimit && views->streamLog.Count() != kLimit + 1 /* the first line says lines were dropped */)
        state.SkipWithError("the stream log does not keep to its limit");
}

void BM_DatagramViews(benchmark::State& state) {
    views->Front(views->window.form->ui.TabSheet1);
    MeasureFrames(state, views->replyViewDrawn, state.range(0), [](const std::string& line) {
        views->replyView.Show(line);
        views->AddToStreamLog(line);
    });
}

void BM_StreamLogLongestPart(benchmark::State& state) {
    constexpr int kPartLines = 24;
    const std::size_t maxBytes = static_cast<std::size_t>(state.range(0)) << 20;
    const TLogView& shape = *views->window.form->ui.Memo2;
    TLogView view;
    view.resize(shape.size());
    view.setFont(shape.font());
    view.SetLimits(TForm1::kStreamLogLines, maxBytes);
    view.show();
    std::string line(1400, 'x');
    std::uint64_t sequence = 0;
    const auto add = [&] {
        WriteSequence(line, sequence++);
        view.Add(line);
    };
    // Full, and then as many lines again as it holds, twice.
    const std::size_t held = maxBytes / line.size();
    while (sequence < held) {
        for (int i = 0; i < 512; ++i) add();
        view.Sync();
        QCoreApplication::processEvents();
    }
    std::vector<double> partsMs;
    for (auto _ : state) {
        for (std::size_t parts = 2 * held / kPartLines; parts > 0; --parts) {
            for (int i = 0; i < kPartLines; ++i) add();
            QElapsedTimer spent;
            spent.start();
            view.Sync();
            view.viewport()->repaint();
            partsMs.push_back(static_cast<double>(spent.nsecsElapsed()) / 1e6);
        }
    }
    state.counters["longest_ms"] = *std::max_element(partsMs.begin(), partsMs.end());
    state.counters["median_ms"] = Percentile(partsMs, 0.5);
}

// The heap first, on the fresh window; then by size, so that at and beyond
// the limit the stream log only grows from one to the next.
void Register() {
    benchmark::RegisterBenchmark("BM_StreamLogHeap", BM_StreamLogHeap)->Iterations(1);
    for (long long lines : {1000LL, 10000LL, 100000LL, kLimit, kBeyondLimit}) {
        for (auto* b : {benchmark::RegisterBenchmark("BM_StreamLogAdd", BM_StreamLogAdd),
                        benchmark::RegisterBenchmark("BM_DatagramViews", BM_DatagramViews)})
            b->Arg(lines)->UseManualTime()->Iterations(kFramesPerRun)->Unit(benchmark::kMicrosecond);
    }
    benchmark::RegisterBenchmark("BM_StreamLogLongestPart", BM_StreamLogLongestPart)
        ->Args({4})
        ->Args({8})
        ->Args({16})
        ->Args({64})
        ->Iterations(1)
        ->Unit(benchmark::kMillisecond);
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
