// How long the window thread is busy when a large project is opened and when it is run: N HMIs
// (1000 by default) on simulators in this process, one database-logging linkage on a SQLite data
// source whose table has a column per HMI, so the hub's address page has a row per HMI and each
// row offers every HMI and every column. Offscreen.
//
//   window_busy [hmis]
//
// Figures: the window thread's CPU seconds and wall seconds for the open (the project read, the
// hub built and filled, the data source's columns taken in), and for Run (from the command until
// every HMI was asked its log-in), with the longest single time the event loop did not come
// round (at Run that includes the log-ins, which the window thread waits for one after another).
// The target is under 0.5 s of the window thread's CPU time each.
#include <QApplication>
#include <QElapsedTimer>
#include <QThread>
#include <QTimer>

#include <atomic>
#include <chrono>
#include <clocale>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "app/main_frame.h"
#include "app/register_kinds.h"
#include "app/telvium_view.h"
#include "linkages/database/db_rpc.h"
#include "linkages/database/tableset.h"
#include "platform/open_files.h"
#include "platform/ui_hooks.h"
#include "run/telvium_app.h"
#include "tests/support/odbc_test_env.h"
#include "tools/hmisim/hmi_simulator.h"
#include "ui/pages/main_tab_page.h"

namespace {

constexpr const char* kPassword = "1234";

double ThreadCpuSeconds()
{
    timespec ts{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
    return static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) / 1e9;
}

// The longest time between two rounds of the event loop, seen by a timer that asks for every
// round and by the pumps of the waits.
class LoopWatch {
public:
    LoopWatch()
    {
        timer_.setInterval(0);
        QObject::connect(&timer_, &QTimer::timeout, [this] { Round(); });
    }
    void Round()
    {
        if (clock_.isValid())
            longest_ = std::max(longest_, clock_.restart());
    }
    void Start()
    {
        longest_ = 0;
        clock_.start();
        timer_.start();
    }
    // Also the stretch up to now, which no round ended.
    double StopSeconds()
    {
        longest_ = std::max(longest_, clock_.elapsed());
        timer_.stop();
        clock_.invalidate();
        return static_cast<double>(longest_) / 1000.0;
    }

private:
    QTimer timer_;
    QElapsedTimer clock_;
    qint64 longest_ = 0;
};

// Boxes are recorded, not shown, and waits pump the event loop as the program's own hooks do.
class BenchUiHooks : public platform::RecordingUiHooks {
public:
    explicit BenchUiHooks(LoopWatch& watch) : watch_(watch) {}
    void PumpMessages() override
    {
        RecordingUiHooks::PumpMessages();
        if (QThread::currentThread() == QCoreApplication::instance()->thread()) {
            watch_.Round();
            QCoreApplication::processEvents();
        }
    }

private:
    LoopWatch& watch_;
};

struct Phase {
    double cpu = 0;
    double wall = 0;
    double longestStall = 0;
};

void Print(const char* what, const Phase& p)
{
    std::printf("  %-5s window thread CPU %.3f s, wall %.3f s, longest stall of the event loop %.3f s (target < 0.5 s: %s)\n",
                what, p.cpu, p.wall, p.longestStall, p.cpu < 0.5 ? "met" : "NOT met");
}

} // namespace

int main(int argc, char** argv)
{
    const int count = argc > 1 ? std::atoi(argv[1]) : 1000;
    if (count < 1 || count > 5000) {
        std::fprintf(stderr, "usage: window_busy [hmis 1..5000]\n");
        return 2;
    }
    platform::RaiseOpenFileLimit();
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication application(argc, argv);
    std::setlocale(LC_NUMERIC, "C");
    LoopWatch watch;
    BenchUiHooks ui(watch);
    platform::ScopedUiHooks scopedUi(ui);
    RegisterLinkageKinds();

    testsupport::OdbcTestEnv env;
    const std::string dsn = env.AddSqliteDsn("bench");
    std::string columns;
    for (int i = 0; i < count; ++i) {
        char column[32];
        std::snprintf(column, sizeof column, ", \"C%04d\" INTEGER", i + 1);
        columns += column;
    }
    if (const std::string error = testsupport::OdbcTestEnv::Run(dsn, "CREATE TABLE \"Periodic\" (\"Stamp\" VARCHAR(40)" + columns + ")");
        !error.empty()) {
        std::fprintf(stderr, "window_busy: %s\n", error.c_str());
        return 1;
    }

    // The simulators, each counting as logged in at its first request after the log-in.
    std::vector<std::unique_ptr<hmisim::HmiSimulator>> sims;
    std::vector<std::atomic<bool>> seen(static_cast<size_t>(count));
    std::atomic<int> reached{0};
    for (int i = 0; i < count; ++i) {
        auto sim = std::make_unique<hmisim::HmiSimulator>();
        sim->SetPassword(kPassword);
        if (!sim->Start(0, "127.0.0.1")) {
            std::fprintf(stderr, "window_busy: simulator %d cannot listen\n", i);
            return 1;
        }
        sim->SetObserver([&seen, &reached, i](const hmisim::RecordedRequest&) {
            if (!seen[static_cast<size_t>(i)].exchange(true))
                ++reached;
        });
        sims.push_back(std::move(sim));
    }

    // The project: an HMI per simulator, each one's word in its own column.
    const std::string project = (env.Folder() / "bench.tdx").string();
    {
        auto link = std::make_unique<CDBRpc>();
        link->SetLinkageName("Line");
        link->SetActiveFlag(1);
        link->SetDbType(kDbTypeBrackets);
        link->SetDsn(dsn);
        auto table = std::make_unique<CTableset>();
        table->SetTableName("Periodic");
        table->SetTrgMethod(kTrgPeriodic);
        table->SetScanTime(1000);
        table->AddField("Stamp", "%y-%m-%d %H:%M:%S", 1);
        link->AddTableset(std::move(table));
        for (int i = 0; i < count; ++i) {
            char name[24];
            std::snprintf(name, sizeof name, "HMI%04d", i + 1);
            auto hmi = std::make_unique<CHmi>();
            hmi->SetPassword(kPassword);
            hmi->SetName(name);
            hmi->SetIPAddress("127.0.0.1");
            hmi->SetPort(sims[static_cast<size_t>(i)]->Port());
            link->AddHmi(std::move(hmi));
            auto cell = std::make_unique<MEMCELL>();
            cell->HmiName = name;
            cell->TableName = "Periodic";
            cell->TargetIndex = i + 1;
            cell->Descriptor = std::string(name) + ":W[UNSIGNED%5.0|$100]";
            link->AddLogMem(std::move(cell));
        }
        CTelviumApp writer;
        writer.AddLinkage(std::move(link));
        if (writer.Project().SaveProject(project, true) != 1) {
            std::fprintf(stderr, "window_busy: the project was not written\n");
            return 1;
        }
    }

    CTelviumApp app;
    app.SetLocalHostPortNum(0);
    auto frame = std::make_unique<CMainFrame>(app);
    frame->show();
    QCoreApplication::processEvents();
    double load[3] = {0, 0, 0};
    getloadavg(load, 3);
    std::printf("window thread busy time, %d HMIs, one database linkage (%d address rows, %d columns); load average %.1f\n",
                count, count, count + 1, load[0]);

    // The open, until the data source's columns are in the pages.
    Phase open;
    QElapsedTimer wall;
    double cpu = ThreadCpuSeconds();
    wall.start();
    watch.Start();
    if (!frame->OpenProjectFile(project)) {
        std::fprintf(stderr, "window_busy: the project did not open\n");
        return 1;
    }
    CMainTabPage* hub = frame->View().Hub();
    if (!hub) {
        std::fprintf(stderr, "window_busy: the project opened without its linkage shown\n");
        return 1;
    }
    while (hub && hub->IsReadingSchema())
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 50);
    QCoreApplication::processEvents();
    open.cpu = ThreadCpuSeconds() - cpu;
    open.wall = static_cast<double>(wall.elapsed()) / 1000.0;
    open.longestStall = watch.StopSeconds();
    Print("open", open);

    // Run, until every HMI was asked something after its log-in.
    Phase run;
    frame->Run().SetServerAddress("127.0.0.1");
    app.SetAutorun(1);
    cpu = ThreadCpuSeconds();
    wall.start();
    watch.Start();
    frame->Action(CMainFrame::kFileRun)->trigger();
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(120);
    while (frame->Run().IsRunning() && reached.load() < count && std::chrono::steady_clock::now() < deadline)
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 20);
    run.cpu = ThreadCpuSeconds() - cpu;
    run.wall = static_cast<double>(wall.elapsed()) / 1000.0;
    run.longestStall = watch.StopSeconds();
    Print("Run", run);
    if (reached.load() < count)
        std::printf("  only %d of %d HMIs were reached (running: %s)%s%s\n", reached.load(), count,
                    frame->Run().IsRunning() ? "yes" : "no", ui.Messages().empty() ? "" : "; last message: ",
                    ui.Messages().empty() ? "" : ui.Messages().back().text.c_str());

    frame->OnStop();
    frame.reset();
    app.CloseProjectLinkages();
    for (auto& sim : sims)
        sim->Stop();
    return reached.load() == count ? 0 : 1;
}
