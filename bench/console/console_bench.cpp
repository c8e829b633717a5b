// The message console's intake, beside an anchor that does the least the same picture needs:
//  - Console/10000: ten thousand records reported through ReportError from a worker thread, until
//    the console's table (sorted by time, severity filter, rows fitted, newest scrolled to) holds
//    them all and the event queue is empty.
//  - ConsoleOnGuiThread/10000: the same records appended on the GUI thread (the console's own
//    share, without the queue between the threads).
//  - BareTable/10000: the same six cells per record (severity icon, time, source, message,
//    details) appended row by row to a QStandardItemModel shown in a QTableView on the GUI thread.
// Prints the ratio (goal: within 3x). Needs an X display: without one it runs itself again under
// xvfb-run.
#include "Console/ConsoleController.h"
#include "Console/ConsoleIcons.h"
#include "vh_bench_reporter.h"
#include "vh_bench_run.h"
#include "vh_bench_xvfb.h"

#include <QApplication>
#include <QEventLoop>
#include <QStandardItemModel>
#include <QTableView>
#include <benchmark/benchmark.h>

#include <string>
#include <thread>
#include <vector>

namespace {

constexpr int kRecords = 10000;

CQualifiedError RecordNumber(int i)
{
    return CQualifiedError("Buffer " + std::to_string(i) + " delivered late",
                           "Frame interval exceeded by 3 ms", static_cast<ErrorSeverity>(i % 3), "Stream0");
}

void Console(benchmark::State& state)
{
    CConsoleController console;
    console.GetView()->resize(1200, 400);
    console.GetView()->show();
    QCoreApplication::processEvents();
    SetErrorTarget(&console);
    for (auto _ : state) {
        state.PauseTiming();
        console.ClearContent();
        QCoreApplication::processEvents();
        state.ResumeTiming();
        // The GUI thread waits in its event loop, as the application's does, until the last row is in.
        QEventLoop loop;
        const QMetaObject::Connection done =
            QObject::connect(console.GetModel(), &QAbstractItemModel::rowsInserted, &loop, [&] {
                if (console.GetModel()->rowCount() >= kRecords)
                    loop.quit();
            });
        std::thread worker([] {
            for (int i = 0; i < kRecords; ++i)
                ReportError(RecordNumber(i));
        });
        loop.exec();
        QObject::disconnect(done);
        worker.join();
        QCoreApplication::processEvents(); // the last rows drawn
    }
    SetErrorTarget(nullptr);
    state.SetItemsProcessed(state.iterations() * kRecords);
}

// The console's own share: the same records appended on the GUI thread, no worker and no queue.
void ConsoleOnGuiThread(benchmark::State& state)
{
    CConsoleController console;
    console.GetView()->resize(1200, 400);
    console.GetView()->show();
    QCoreApplication::processEvents();
    for (auto _ : state) {
        state.PauseTiming();
        console.ClearContent();
        QCoreApplication::processEvents();
        state.ResumeTiming();
        for (int i = 0; i < kRecords; ++i)
            console.AppendError(RecordNumber(i));
        QCoreApplication::processEvents();
    }
    state.SetItemsProcessed(state.iterations() * kRecords);
}

void BareTable(benchmark::State& state)
{
    QStandardItemModel model;
    QTableView table;
    table.setModel(&model);
    table.resize(1200, 400);
    table.show();
    QCoreApplication::processEvents();
    for (auto _ : state) {
        state.PauseTiming();
        model.clear();
        QCoreApplication::processEvents();
        state.ResumeTiming();
        for (int i = 0; i < kRecords; ++i) {
            const CQualifiedError record = RecordNumber(i);
            model.appendRow(
                {new QStandardItem(GetErrorTypeIcon(static_cast<int>(record.GetSeverity())), QString()),
                 new QStandardItem(QString::fromStdString(record.GetTimestamp())),
                 new QStandardItem(QString::fromStdString(record.GetSource())),
                 new QStandardItem(QString::fromStdString(record.GetMessage())),
                 new QStandardItem(QString::fromStdString(record.GetDetails()))});
        }
        QCoreApplication::processEvents();
    }
    state.SetItemsProcessed(state.iterations() * kRecords);
}

} // namespace

BENCHMARK(Console)->Name("Console/10000")->Unit(benchmark::kMillisecond)->Iterations(5)->UseRealTime();
BENCHMARK(ConsoleOnGuiThread)
    ->Name("ConsoleOnGuiThread/10000")
    ->Unit(benchmark::kMillisecond)
    ->Iterations(5)
    ->UseRealTime();
BENCHMARK(BareTable)->Name("BareTable/10000")->Unit(benchmark::kMillisecond)->Iterations(5)->UseRealTime();

int main(int argc, char** argv)
{
    vhbench::RequireDisplay(argc, argv);
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    vhbench::TimeReporter reporter;
    const bool measured = vhbench::RunBenchmarks(&reporter);
    vhbench::PrintRatio("Console/10000", reporter.time("Console/10000/iterations:5/real_time"),
                        "BareTable/10000", reporter.time("BareTable/10000/iterations:5/real_time"),
                        "within 3x");
    vhbench::PrintRatio("ConsoleOnGuiThread/10000",
                        reporter.time("ConsoleOnGuiThread/10000/iterations:5/real_time"), "BareTable/10000",
                        reporter.time("BareTable/10000/iterations:5/real_time"), "none, for reading");
    benchmark::Shutdown();
    return measured ? 0 : 1;
}
