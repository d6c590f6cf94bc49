// A database-logging project edited in the program and run: opened, its first HMI renamed and
// given its port, its second HMI's address found by the HMI search, the node tab left, saved and
// opened again, then run against the simulated HMIs into SQLite. The search broadcasts for real,
// so the whole road runs in a copy of this test inside a network namespace of its own, holding
// only loopback and a veth pair; where no namespace can be made the test is skipped, saying why.
#include <fcntl.h>
#include <poll.h>
#include <sched.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QSignalSpy>
#include <QTableWidget>
#include <QTreeWidget>
#include <QCheckBox>
#include <QTest>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "app/main_frame.h"
#include "app/project_tree.h"
#include "app/register_kinds.h"
#include "run/telvium_app.h"
#include "app/telvium_view.h"
#include "hmi/rpc_message.h"
#include "linkage/read_item_parser.h"
#include "linkages/database/tableset.h"
#include "platform/clock.h"
#include "platform/ui_hooks.h"
#include "tests/app/frame/database_frame_fixture.h"
#include "tests/linkages/database/logging_test_support.h"
#include "tests/support/odbc_test_env.h"
#include "tests/support/test_support.h"
#include "tools/hmisim/discovery_responder.h"
#include "tools/hmisim/hmi_simulator.h"
#include "ui/controls/grid_ctrl.h"
#include "ui/controls/tab_ctrl_sp.h"
#include "ui/pages/ip_setup_dialog.h"
#include "ui/pages/main_tab_page.h"
#include "ui/pages/node_tab_page.h"

extern char** environ;

namespace {

namespace fs = std::filesystem;

constexpr const char* kTestName = "SettingsRoad.RenameReaddressSearchSaveReopenAndRun";
// Set in the copy that runs inside the namespace: the namespace of the test that started it.
constexpr const char* kInsideVariable = "TELVIUM_SETTINGS_ROAD_PARENT_NS";
constexpr int kNoNamespace = 121;
// The PC's side of the veth pair: the one address the search probes from.
constexpr const char* kProbeAddress = "10.213.9.1";

std::string NamespaceId(const std::string& path)
{
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0)
        return {};
    return std::to_string(st.st_dev) + ":" + std::to_string(st.st_ino);
}

std::string SelfPath()
{
    char path[4096];
    const ssize_t n = ::readlink("/proc/self/exe", path, sizeof path - 1);
    return n > 0 ? std::string(path, static_cast<size_t>(n)) : std::string();
}

std::string FindIp()
{
    for (const char* path : {"/usr/sbin/ip", "/sbin/ip", "/usr/bin/ip", "/bin/ip"})
        if (::access(path, X_OK) == 0)
            return path;
    return {};
}

// Runs a program to its end; its exit code.
int RunProgram(const std::vector<std::string>& args)
{
    std::vector<char*> argv;
    for (const auto& a : args)
        argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    pid_t pid = -1;
    if (::posix_spawn(&pid, argv[0], nullptr, nullptr, argv.data(), environ) != 0)
        return -1;
    int status = 0;
    ::waitpid(pid, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// The copy of this test in a new network namespace: its exit code and what it printed.
int RunInsideNamespace(std::string& output)
{
    int out[2];
    if (::pipe2(out, O_CLOEXEC) != 0)
        return -1;
    const std::string self = SelfPath();
    const std::string filter = std::string("--gtest_filter=") + kTestName;
    const std::string marker = std::string(kInsideVariable) + "=" + NamespaceId("/proc/self/ns/net");
    std::vector<char*> argv = {const_cast<char*>(self.c_str()), const_cast<char*>(filter.c_str()), nullptr};
    std::vector<char*> envp;
    for (char** e = environ; *e; ++e)
        envp.push_back(*e);
    envp.push_back(const_cast<char*>(marker.c_str()));
    envp.push_back(nullptr);
    const pid_t pid = ::fork();
    if (pid == 0) {
        ::dup2(out[1], 1);
        ::dup2(out[1], 2);
        if (::unshare(CLONE_NEWNET) != 0) {
            static const char text[] = "unshare(CLONE_NEWNET) failed\n";
            [[maybe_unused]] const ssize_t w = ::write(1, text, sizeof text - 1);
            ::_exit(kNoNamespace);
        }
        ::execve(argv[0], argv.data(), envp.data());
        ::_exit(127);
    }
    ::close(out[1]);
    if (pid < 0) {
        ::close(out[0]);
        return -1;
    }
    // The copy prints as it goes; a silence of two minutes means it hangs.
    for (;;) {
        pollfd p{out[0], POLLIN, 0};
        if (::poll(&p, 1, 120000) <= 0) {
            ::kill(pid, SIGKILL);
            output += "\n(no output for two minutes: killed)";
            break;
        }
        char buffer[4096];
        const ssize_t n = ::read(out[0], buffer, sizeof buffer);
        if (n <= 0)
            break;
        output.append(buffer, static_cast<size_t>(n));
    }
    ::close(out[0]);
    int status = 0;
    ::waitpid(pid, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// The road itself, inside the namespace; outside it only starts the copy.
class SettingsRoad : public frametest::DatabaseRoad {
protected:
    void SetUpNetwork()
    {
        const std::string ip = FindIp();
        ASSERT_FALSE(ip.empty());
        ASSERT_EQ(RunProgram({ip, "link", "set", "lo", "up"}), 0);
        ASSERT_EQ(RunProgram({ip, "link", "add", "tvr0", "type", "veth", "peer", "name", "tvr1"}), 0);
        ASSERT_EQ(RunProgram({ip, "addr", "add", std::string(kProbeAddress) + "/24", "dev", "tvr0"}), 0);
        ASSERT_EQ(RunProgram({ip, "link", "set", "tvr0", "up"}), 0);
        ASSERT_EQ(RunProgram({ip, "link", "set", "tvr1", "up"}), 0);
    }

    void StartHmis()
    {
        // Each HMI on an address of its own, answering the search from there.
        for (int i = 0; i < 2; ++i) {
            hmisim::DiscoveryIdentity id;
            id.address = addresses[i];
            id.name = i == 0 ? "Press1" : "HMI2";
            id.model = "QZ-10";
            id.port = StartSim(addresses[i]).Port();
            ASSERT_TRUE(responder.AddHmi(id));
        }
        ASSERT_TRUE(responder.Start(kHmiProbePort, "0.0.0.0"));
    }

    // "Line": HMI1 with the wrong port, HMI2 at an address where nothing answers; a table of
    // both counters every second and a table of HMI1's counter on the rise of its bit.
    void WriteProject()
    {
        AddDsn("road");
        Sql("CREATE TABLE \"Periodic\" (\"Stamp\" VARCHAR(40), \"Counter1\" INTEGER, \"Counter2\" INTEGER)");
        Sql("CREATE TABLE \"Events\" (\"Stamp\" VARCHAR(40), \"Counter1\" INTEGER)");
        std::unique_ptr<CDBRpc> line = DbLinkage("Line");
        const std::pair<const char*, std::pair<std::string, uint16_t>> nodes[] = {
            {"HMI1", {addresses[0], testsupport::FreeTcpPort()}}, {"HMI2", {"127.0.0.9", 4000}}};
        for (const auto& [name, where] : nodes) {
            CHmi* hmi = line->AddHmi(testsupport::LoopbackHmi(name, where.second, frametest::kPassword));
            hmi->SetIPAddress(where.first);
        }
        dbtest::AddTable(*line, "Periodic", kTrgPeriodic)->SetScanTime(1000);
        dbtest::AddTable(*line, "Events", kTrgTrigger);
        dbtest::AddItem(*line, "HMI1", "Periodic", 1, "HMI1:W[UNSIGNED%5.0|$100]");
        dbtest::AddItem(*line, "HMI2", "Periodic", 2, "HMI2:W[UNSIGNED%5.0|$100]");
        dbtest::AddItem(*line, "HMI1", "Events", 1, "HMI1:W[UNSIGNED%5.0|$100]");
        dbtest::AddCondition(*line, "HMI1", "Events", "HMI1:B[RISING EDGE|$M10.0]");
        path = (dir / "road.tdx").string();
        ASSERT_EQ(frametest::SaveProjectFile(path, std::move(line)), 1);
    }

    CDBRpc& Line() { return *dynamic_cast<CDBRpc*>(app.GetLinkage(0)); }
    CGridCtrl& Grid() { return *Hub().NodePage()->Grid(); }
    void Type(int row, int column, const std::string& text)
    {
        Grid().SetCurrentCell(row, column);
        Grid().EditorTextChanged(text);
    }

    // The search as the user runs it: the box ticked, the answers waited for, HMI2 chosen.
    bool Search(QWidget* parent, std::string& ip, uint16_t& port, std::string& name)
    {
        CIPSetupDialog dialog(parent);
        dialog.SetSelectedIp(ip);
        dialog.SetPort(port);
        dialog.show();
        QSignalSpy finished(&dialog, &CIPSetupDialog::searchFinished);
        dialog.SearchCheck()->click();
        EXPECT_TRUE(dialog.IsSearching());
        if (!finished.wait(20000))
            return false;
        searchedRows = dialog.SearchList()->rowCount();
        for (int r = 0; r < dialog.SearchList()->rowCount(); ++r)
            if (dialog.SearchList()->item(r, 0)->text() == QStringLiteral("HMI2"))
                dialog.SearchList()->selectRow(r);
        dialog.OnOK();
        if (dialog.result() != QDialog::Accepted)
            return false;
        ip = dialog.GetSelectedIp();
        port = dialog.GetPort();
        name = dialog.GetSelectedName();
        return true;
    }

    void Edit()
    {
        ShowFrame();
        ASSERT_TRUE(frame->OpenProjectFile(path));
        frame->GetProjectTree()->SelectLinkage("Line");
        ASSERT_NE(frame->View().Hub(), nullptr);
        ASSERT_EQ(Hub().PageCount(), 5);
        ASSERT_EQ(Grid().GetRowCount(), 2);
        PageDialogs dialogs = PageDialogs::Defaults();
        dialogs.pickAddress = [this](QWidget* parent, std::string& ip, uint16_t& port, std::string& name) {
            return Search(parent, ip, port, name);
        };
        frame->View().SetPageDialogs(dialogs);

        Type(0, NodePageModel::kColName, "Press1");
        Type(0, NodePageModel::kColPort, std::to_string(sims[0]->Port()));
        frametest::PressCellButton(Grid(), 1, NodePageModel::kColIp);
        EXPECT_EQ(searchedRows, 2);
        EXPECT_EQ(Grid().GetCell(1, NodePageModel::kColIp)->text, addresses[1]);
        EXPECT_EQ(Grid().GetCell(1, NodePageModel::kColPort)->text, std::to_string(sims[1]->Port()));
        // The tree followed the typed name at once.
        QTreeWidgetItem* lineNode = frame->GetProjectTree()->Root()->child(0);
        EXPECT_EQ(lineNode->child(0)->text(0), QStringLiteral("Press1"));

        // Leaving the node tab stores it.
        ASSERT_TRUE(ClickTab(2));
        EXPECT_EQ(Line().GetHmiNames(), "Press1|HMI2");
        ASSERT_TRUE(frame->OnFileSave());
        frame->OnFileClose();
        ASSERT_FALSE(frame->IsDocumentOpen());
        ASSERT_EQ(app.GetLinkageCount(), 0);
    }

    void CheckReopened()
    {
        ASSERT_TRUE(frame->OpenProjectFile(path));
        ASSERT_EQ(app.GetLinkageCount(), 1);
        CDBRpc& line = Line();
        ASSERT_EQ(line.GetHmiCount(), 2);
        EXPECT_EQ(line.GetHmi(0)->GetName(), "Press1");
        EXPECT_EQ(line.GetHmi(0)->GetIPAddress(), addresses[0]);
        EXPECT_EQ(line.GetHmi(0)->GetPort(), sims[0]->Port());
        EXPECT_EQ(line.GetHmi(1)->GetName(), "HMI2");
        EXPECT_EQ(line.GetHmi(1)->GetIPAddress(), addresses[1]);
        EXPECT_EQ(line.GetHmi(1)->GetPort(), sims[1]->Port());
        const auto named = [](const MEMCELL& cell) { return cell.HmiName + "|" + cell.Descriptor; };
        const std::vector<std::string> items = frametest::CellTexts(line, named, named);
        EXPECT_EQ(items, (std::vector<std::string>{"Press1|Press1:W[UNSIGNED%5.0|$100]", "HMI2|HMI2:W[UNSIGNED%5.0|$100]",
                                                   "Press1|Press1:W[UNSIGNED%5.0|$100]",
                                                   // The condition page stores the edge as it names it.
                                                   "Press1|Press1:B[Rising edge|$M10.0]"}));
    }

    // The counter the linkage reads from that HMI, in its simulator's memory.
    void SetCounter(size_t hmi, uint16_t value)
    {
        testsupport::SetWord(*sims[hmi], Line(), Line().GetLogMem(static_cast<int>(hmi))->Descriptor, value);
    }

    void RunIt()
    {
        ASSERT_NO_FATAL_FAILURE(SetCounter(0, 111));
        ASSERT_NO_FATAL_FAILURE(SetCounter(1, 222));
        platform::FakeClock clock;
        platform::ScopedClock scopedClock(clock);
        ASSERT_TRUE(StartRun());
        // The condition reached the renamed HMI.
        EXPECT_EQ(sims[0]->Edges().Registrations().size(), 1u);
        // Nodes in use by the run cannot be edited.
        EXPECT_FALSE(frame->View().isEnabled());

        std::vector<std::vector<std::string>> rows;
        for (int tick = 0; tick < 40 && rows.empty(); ++tick) {
            ASSERT_TRUE(Tick(clock, kLinkageDatabase, Line(), 100));
            rows = Query("SELECT \"Counter1\", \"Counter2\" FROM \"Periodic\"");
        }
        ASSERT_FALSE(rows.empty());
        EXPECT_EQ(rows[0], (std::vector<std::string>{"111", "222"}));
        frame->OnStop();
        EXPECT_FALSE(frame->Run().IsRunning());
        EXPECT_TRUE(frame->View().isEnabled());
    }

    std::string path;
    const std::string addresses[2] = {"127.0.0.2", "127.0.0.3"};
    hmisim::DiscoveryResponder responder;
    int searchedRows = 0;
};

TEST_F(SettingsRoad, RenameReaddressSearchSaveReopenAndRun)
{
    if (const char* parent = std::getenv(kInsideVariable)) {
        // Nothing is sent unless this copy is in a namespace other than the one it was started from.
        ASSERT_NE(NamespaceId("/proc/self/ns/net"), parent) << "still in the starting network namespace";
        RegisterLinkageKinds();
        ASSERT_NO_FATAL_FAILURE(SetUpNetwork());
        ASSERT_NO_FATAL_FAILURE(StartHmis());
        ASSERT_NO_FATAL_FAILURE(WriteProject());
        ASSERT_NO_FATAL_FAILURE(Edit());
        ASSERT_NO_FATAL_FAILURE(CheckReopened());
        ASSERT_NO_FATAL_FAILURE(RunIt());
        frametest::Pump();
        return;
    }
    if (::geteuid() != 0)
        GTEST_SKIP() << "making a private network namespace needs root (CAP_SYS_ADMIN); the search's broadcast is "
                        "not tried";
    if (FindIp().empty())
        GTEST_SKIP() << "the ip program (iproute2) is not installed; the search's broadcast is not tried";
    std::string output;
    const int code = RunInsideNamespace(output);
    if (code == kNoNamespace)
        GTEST_SKIP() << "cannot make a network namespace here (" << output << "); the search's broadcast is not tried";
    EXPECT_EQ(code, 0) << output;
    EXPECT_NE(output.find("[  PASSED  ] 1 test"), std::string::npos) << output;
}

} // namespace
