// Writes the demo project: two HMIs on loopback ports, a database-logging linkage with a periodic
// and a triggered table, and a workbook linkage with a periodic sheet; then prints the address
// records of the words and the bit the demo's simulators change, for their standard input.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <memory>
#include <string>

#include "core/hmi_address.h"
#include "linkage/project.h"
#include "linkages/database/db_rpc.h"
#include "linkages/database/tableset.h"
#include "linkages/excel/sheet_range.h"
#include "linkages/excel/xl_rpc.h"

namespace {

const char* const kUsage =
    "usage: demoproject --out FILE.tdx --dsn NAME --template FILE.xlsx --workbook-folder DIR\n"
    "                   --hmi1-port N --hmi2-port N --server-port N [--password P] [--postgres]\n"
    "                   [--table-period MS] [--sheet-period MS]\n";

// The HMIs and the memory the demo logs; the simulators are fed the same addresses.
constexpr const char* kHmis[2] = {"Press", "Oven"};
constexpr const char* kCounter = "$100";
constexpr const char* kLevel = "$101";
constexpr const char* kEdgeBit = "$M10.0";

std::string Word(const char* hmi, const char* address, const char* format)
{
    return std::string(hmi) + ":W[" + format + "|" + address + "]";
}

std::string g_password;

std::unique_ptr<CHmi> MakeHmi(const char* name, int port)
{
    auto hmi = std::make_unique<CHmi>();
    hmi->SetPassword(g_password);
    hmi->SetName(name);
    hmi->SetIPAddress("127.0.0.1");
    hmi->SetPort(port);
    return hmi;
}

std::unique_ptr<MEMCELL> Cell(const std::string& hmi, const std::string& table, int target, const std::string& descriptor)
{
    auto cell = std::make_unique<MEMCELL>();
    cell->HmiName = hmi;
    cell->TableName = table;
    cell->TargetIndex = target;
    cell->Descriptor = descriptor;
    return cell;
}

std::unique_ptr<CDBRpc> MakeDatabaseLinkage(const std::map<std::string, std::string>& args, int ports[2])
{
    auto link = std::make_unique<CDBRpc>();
    link->SetLinkageName("Line");
    link->SetActiveFlag(1);
    // PostgreSQL takes no brackets around names.
    link->SetDbType(args.count("--postgres") ? 0 : kDbTypeBrackets);
    link->SetDsn(args.at("--dsn"));
    for (int i = 0; i < 2; ++i)
        link->AddHmi(MakeHmi(kHmis[i], ports[i]));

    auto periodic = std::make_unique<CTableset>();
    periodic->SetTableName("Periodic");
    periodic->SetTrgMethod(kTrgPeriodic);
    periodic->SetScanTime(std::atoi(args.count("--table-period") ? args.at("--table-period").c_str() : "2000"));
    periodic->AddField("Stamp", "%y-%m-%d %H:%M:%S", 1);
    link->AddTableset(std::move(periodic));
    auto events = std::make_unique<CTableset>();
    events->SetTableName("Events");
    events->SetTrgMethod(kTrgTrigger);
    events->AddField("Stamp", "%y-%m-%d %H:%M:%S", 1);
    link->AddTableset(std::move(events));

    // Periodic: columns 1..4 are each HMI's counter and level; Events: columns 1..2 the counters.
    int column = 1;
    for (const char* hmi : kHmis) {
        link->AddLogMem(Cell(hmi, "Periodic", column++, Word(hmi, kCounter, "UNSIGNED%5.0")));
        link->AddLogMem(Cell(hmi, "Periodic", column++, Word(hmi, kLevel, "SIGNED%5.0")));
    }
    link->AddLogMem(Cell(kHmis[0], "Events", 1, Word(kHmis[0], kCounter, "UNSIGNED%5.0")));
    link->AddLogMem(Cell(kHmis[1], "Events", 2, Word(kHmis[1], kCounter, "UNSIGNED%5.0")));
    link->AddLogCond(Cell(kHmis[0], "Events", 0, std::string(kHmis[0]) + ":B[RISING EDGE|" + kEdgeBit + "]"));
    return link;
}

std::unique_ptr<CXLRpc> MakeWorkbookLinkage(const std::map<std::string, std::string>& args, int ports[2])
{
    auto xl = std::make_unique<CXLRpc>();
    xl->SetLinkageName("Book");
    xl->SetActiveFlag(1);
    xl->SetExcelVersion(15);
    xl->SetWorkbookPath(args.at("--template"));
    xl->SetOutputFilePath(args.at("--workbook-folder"));
    xl->SetOutputFileName("Demo_%y%m%d");
    xl->SetXLEnableCSVOutput(1);
    xl->SetEndsessionSave(1);
    xl->SetOverWriteSaveFile(1);
    // Rows from B3 (column A holds the time), one per pass: the counter and level of each HMI.
    auto sheet = std::make_unique<CSheetRange>();
    sheet->LogMethod = 2;
    sheet->LogAreaLeft = 2;
    sheet->LogAreaTop = 3;
    sheet->LogAreaRight = 5;
    sheet->LogAreaBottom = 1002;
    sheet->HasTimeStamp = 1;
    sheet->TimeStampFormat = "%H:%M:%S";
    sheet->SheetScanTime = std::atoi(args.count("--sheet-period") ? args.at("--sheet-period").c_str() : "1000");
    sheet->SheetTrgMethod = kSheetPeriodic;
    xl->AddSheet(std::move(sheet));
    for (int i = 0; i < 2; ++i)
        xl->AddHmi(MakeHmi(kHmis[i], ports[i]));
    int column = 2;
    for (const char* hmi : kHmis) {
        for (const char* address : {kCounter, kLevel}) {
            auto cell = Cell(hmi, "", 1, Word(hmi, address, address == kCounter ? "UNSIGNED%5.0" : "SIGNED%5.0"));
            cell->Number1 = column++;
            cell->Number2 = 3;
            xl->AddLogMem(std::move(cell));
        }
    }
    return xl;
}

// "<name> <hex record>" for the simulators' standard input.
bool PrintRecord(const char* name, const char* address, bool word)
{
    std::string text = address;
    std::array<uint8_t, 4> code{};
    int length = 0;
    if (ParseInternalAddress(text, code, length, word ? 1 : 0) != kInternalValid)
        return false;
    std::printf("%s", name);
    for (int i = 0; i < length; ++i)
        std::printf(" %02X", code[static_cast<size_t>(i)]);
    std::printf("\n");
    return true;
}

} // namespace

int main(int argc, char** argv)
{
    std::map<std::string, std::string> args;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg == "--postgres") {
            args.insert_or_assign(arg, std::string(1, '1'));
        } else if (arg.rfind("--", 0) == 0 && i + 1 < argc) {
            args[arg] = argv[++i];
        } else {
            std::fputs(kUsage, stderr);
            return 2;
        }
    }
    for (const char* required : {"--out", "--dsn", "--template", "--workbook-folder", "--hmi1-port", "--hmi2-port",
                                 "--server-port"}) {
        if (!args.count(required)) {
            std::fprintf(stderr, "demoproject: %s is missing\n%s", required, kUsage);
            return 2;
        }
    }
    int ports[2] = {std::atoi(args.at("--hmi1-port").c_str()), std::atoi(args.at("--hmi2-port").c_str())};
    const int serverPort = std::atoi(args.at("--server-port").c_str());
    if (ports[0] <= 0 || ports[0] > 0xFFFF || ports[1] <= 0 || ports[1] > 0xFFFF || serverPort <= 0 ||
        serverPort > 0xFFFF) {
        std::fputs("demoproject: a port is not a number from 1 to 65535\n", stderr);
        return 2;
    }
    if (args.count("--password"))
        g_password = args.at("--password");
    RegisterDatabaseLinkageKind();
    RegisterExcelLinkageKind();

    CProject project;
    project.Options().LocalHostPortNum = static_cast<uint16_t>(serverPort);
    project.AddLinkage(MakeDatabaseLinkage(args, ports));
    project.AddLinkage(MakeWorkbookLinkage(args, ports));
    if (project.SaveProject(args.at("--out")) != 1) {
        std::fprintf(stderr, "demoproject: cannot write %s\n", args.at("--out").c_str());
        return 1;
    }
    if (!PrintRecord("counter", kCounter, true) || !PrintRecord("level", kLevel, true) ||
        !PrintRecord("edge", kEdgeBit, false))
        return 1;
    return 0;
}
