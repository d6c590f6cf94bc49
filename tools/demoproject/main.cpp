// Writes the demo project: two HMIs on loopback ports, a database-logging linkage with a periodic
// and a triggered table, and a workbook linkage with a periodic sheet (or, with --hmi-ports, the
// benchmarks' project of many HMIs and the database linkage alone); then prints the address
// records of the words and the bit the demo's simulators change, for their standard input.
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "core/hmi_address.h"
#include "linkage/project.h"
#include "linkages/database/db_rpc.h"
#include "linkages/database/tableset.h"
#include "linkages/excel/sheet_range.h"
#include "linkages/excel/xl_rpc.h"

namespace {

// Printed to stderr with exit status 2, both for a word main cannot parse and for a missing
// option.
const char* const kUsage =
    "usage: demoproject --out FILE.tdx --dsn NAME --template FILE.xlsx --workbook-folder DIR\n"
    "                   --hmi1-port N --hmi2-port N --server-port N [--password P] [--postgres]\n"
    "                   [--table-period MS] [--sheet-period MS] [--press-only-period MS]\n"
    "   or: demoproject --out FILE.tdx --dsn NAME --hmi-ports P1,P2,... --server-port N [--password P]\n"
    "                   [--postgres] [--table-period MS] [--edge-all]\n"
    "       the benchmarks' project: one HMI per port (HMI0001, HMI0002, ...) and only the database\n"
    "       linkage: \"Periodic\" gets each HMI's counter in columns 1..N (period 1000 ms unless\n"
    "       given), \"Events\" the first HMI's counter in column 1 on each rising edge of its bit\n"
    "       (with --edge-all, of any HMI's bit)\n"
    "       (first form) --press-only-period adds the table \"PressOnly\": the Press's counter in\n"
    "       column 1 every MS, a job of the Press alone beside the jobs it shares with the Oven\n";

// The HMIs and the memory the demo logs; the simulators are fed the same addresses.
constexpr const char* kHmis[2] = {"Press", "Oven"};
// MakeWorkbookLinkage tells the counter from the level by comparing pointers with this constant,
// so hand it the constant itself and not an equal string.
constexpr const char* kCounter = "$100";
constexpr const char* kLevel = "$101";
constexpr const char* kEdgeBit = "$M10.0";

// Builds a word descriptor: "Press", "$100" and "UNSIGNED%5.0" give "Press:W[UNSIGNED%5.0|$100]".
std::string Word(const char* hmi, const char* address, const char* format)
{
    return std::string(hmi) + ":W[" + format + "|" + address + "]";
}

// main sets it before it builds a linkage, because MakeHmi reads it while the HMIs are made. It
// stays empty without --password.
std::string g_password;

// The HMIs differ in name and port alone: they share the loopback address and the password of the
// command line.
std::unique_ptr<CHmi> MakeHmi(const char* name, int port)
{
    auto hmi = std::make_unique<CHmi>();
    hmi->SetPassword(g_password);
    hmi->SetName(name);
    hmi->SetIPAddress("127.0.0.1");
    hmi->SetPort(port);
    return hmi;
}

// Ties an address to its HMI and its table by name, so callers pass the names they gave MakeHmi
// and SetTableName. The target is a column for logged words and 0 for trigger conditions. The
// workbook linkage leaves the table empty and sets Number1 and Number2 afterwards.
std::unique_ptr<MEMCELL> Cell(const std::string& hmi, const std::string& table, int target, const std::string& descriptor)
{
    auto cell = std::make_unique<MEMCELL>();
    cell->HmiName = hmi;
    cell->TableName = table;
    cell->TargetIndex = target;
    cell->Descriptor = descriptor;
    return cell;
}

// The part both project forms share. args.at throws when the option is absent, so main checks for
// --dsn before it gets here.
std::unique_ptr<CDBRpc> NewDatabaseLinkage(const std::map<std::string, std::string>& args)
{
    auto link = std::make_unique<CDBRpc>();
    link->SetLinkageName("Line");
    link->SetActiveFlag(1);
    // PostgreSQL takes no brackets around names.
    link->SetDbType(args.count("--postgres") ? 0 : kDbTypeBrackets);
    link->SetDsn(args.at("--dsn"));
    return link;
}

// The table "Periodic" written every period and "Events" written on a trigger.
void AddTables(CDBRpc& link, const std::map<std::string, std::string>& args, const char* defaultPeriod)
{
    auto periodic = std::make_unique<CTableset>();
    periodic->SetTableName("Periodic");
    periodic->SetTrgMethod(kTrgPeriodic);
    // The option wins over the caller's default: 2000 ms for the two-HMI project, 1000 ms for the
    // benchmarks' one.
    periodic->SetScanTime(std::atoi(args.count("--table-period") ? args.at("--table-period").c_str() : defaultPeriod));
    periodic->AddField("Stamp", "%y-%m-%d %H:%M:%S", 1);
    link.AddTableset(std::move(periodic));
    auto events = std::make_unique<CTableset>();
    events->SetTableName("Events");
    // No scan time is set here: this table is written on the conditions that the callers add with
    // AddLogCond under the same table name.
    events->SetTrgMethod(kTrgTrigger);
    events->AddField("Stamp", "%y-%m-%d %H:%M:%S", 1);
    link.AddTableset(std::move(events));
}

// Expects exactly two ports, in the order of kHmis: ports[0] is the Press's and ports[1] the
// Oven's.
std::unique_ptr<CDBRpc> MakeDatabaseLinkage(const std::map<std::string, std::string>& args, int ports[2])
{
    auto link = NewDatabaseLinkage(args);
    for (int i = 0; i < 2; ++i)
        link->AddHmi(MakeHmi(kHmis[i], ports[i]));
    AddTables(*link, args, "2000");

    // Periodic: columns 1..4 are each HMI's counter and level; Events: columns 1..2 the counters.
    int column = 1;
    // The column runs on across the HMIs: the Press takes 1 (counter) and 2 (level), the Oven 3
    // and 4. Another word per HMI would shift the columns of the Oven.
    for (const char* hmi : kHmis) {
        link->AddLogMem(Cell(hmi, "Periodic", column++, Word(hmi, kCounter, "UNSIGNED%5.0")));
        link->AddLogMem(Cell(hmi, "Periodic", column++, Word(hmi, kLevel, "SIGNED%5.0")));
    }
    // Both counters go into a row of this table, although the condition below watches a bit of the
    // Press alone.
    link->AddLogMem(Cell(kHmis[0], "Events", 1, Word(kHmis[0], kCounter, "UNSIGNED%5.0")));
    link->AddLogMem(Cell(kHmis[1], "Events", 2, Word(kHmis[1], kCounter, "UNSIGNED%5.0")));
    // The target is 0 since a condition fills no column. The descriptor comes out as
    // "Press:B[RISING EDGE|$M10.0]".
    link->AddLogCond(Cell(kHmis[0], "Events", 0, std::string(kHmis[0]) + ":B[RISING EDGE|" + kEdgeBit + "]"));
    if (args.count("--press-only-period")) {
        auto pressOnly = std::make_unique<CTableset>();
        pressOnly->SetTableName("PressOnly");
        pressOnly->SetTrgMethod(kTrgPeriodic);
        pressOnly->SetScanTime(std::atoi(args.at("--press-only-period").c_str()));
        pressOnly->AddField("Stamp", "%y-%m-%d %H:%M:%S", 1);
        link->AddTableset(std::move(pressOnly));
        // The same word as column 1 of "Periodic", so the Press's counter is logged under two
        // independent periods.
        link->AddLogMem(Cell(kHmis[0], "PressOnly", 1, Word(kHmis[0], kCounter, "UNSIGNED%5.0")));
    }
    return link;
}

// Lays out the sheet area and the cells separately, so the two must agree: four values need the
// four columns 2 to 5, and the cells start in the top left corner of the area.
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
    // Columns count from 1, so 2 to 5 are B to E. Rows 3 to 1002 make 1002 - 3 + 1 = 1000 passes.
    // Column A stays outside the area for the time.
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
    // Starts at LogAreaLeft and ends at LogAreaRight: the Press's counter and level get 2 and 3,
    // the Oven's 4 and 5.
    int column = 2;
    for (const char* hmi : kHmis) {
        for (const char* address : {kCounter, kLevel}) {
            // The table name is empty and the target 1 for every cell here; what places a value is
            // the column and row set below. The pointer comparison works because the loop takes
            // its addresses from the constants themselves.
            auto cell = Cell(hmi, "", 1, Word(hmi, address, address == kCounter ? "UNSIGNED%5.0" : "SIGNED%5.0"));
            cell->Number1 = column++;
            // The row of the first pass, equal to LogAreaTop.
            cell->Number2 = 3;
            xl->AddLogMem(std::move(cell));
        }
    }
    return xl;
}

// The benchmarks' linkage: an HMI per port, each HMI's counter in its own column of "Periodic",
// and the first HMI's counter in "Events" on the rising edge of its bit.
std::unique_ptr<CDBRpc> MakeFarmLinkage(const std::map<std::string, std::string>& args, const std::vector<int>& ports)
{
    // The list of ports must not be empty, because names[0] is used below without a check; main
    // refuses an empty list first.
    auto link = NewDatabaseLinkage(args);
    std::vector<std::string> names;
    for (size_t i = 0; i < ports.size(); ++i) {
        char name[24];
        // Numbers start at 1 and are padded to four digits: index 0 gives HMI0001, index 41
        // HMI0042. The buffer of 24 holds "HMI", the 20 digits of the largest 64-bit number and
        // the closing zero.
        std::snprintf(name, sizeof name, "HMI%04zu", i + 1);
        names.emplace_back(name);
        link->AddHmi(MakeHmi(name, ports[i]));
    }
    AddTables(*link, args, "1000");
    // Index plus one is the column, so three ports fill columns 1 to 3 and the database table
    // needs at least as many value columns as there are ports.
    for (size_t i = 0; i < names.size(); ++i)
        link->AddLogMem(Cell(names[i], "Periodic", static_cast<int>(i + 1), Word(names[i].c_str(), kCounter, "UNSIGNED%5.0")));
    link->AddLogMem(Cell(names[0], "Events", 1, Word(names[0].c_str(), kCounter, "UNSIGNED%5.0")));
    // With --edge-all and three ports there are three conditions, otherwise one. The value logged
    // stays the first HMI's counter whichever bit rises.
    const size_t edges = args.count("--edge-all") ? names.size() : 1;
    for (size_t i = 0; i < edges; ++i)
        link->AddLogCond(Cell(names[i], "Events", 0, names[i] + ":B[RISING EDGE|" + kEdgeBit + "]"));
    return link;
}

// "1234,1235,..." as ports; empty when an entry is not a port.
std::vector<int> ParsePorts(const std::string& list)
{
    std::vector<int> ports;
    size_t at = 0;
    // The comparison is <= so that an empty entry at the end is still looked at: "1234," and an
    // empty list both come to an empty entry and are refused.
    while (at <= list.size()) {
        // find gives npos for the last entry, which min turns into the end of the text. For
        // "80,443" the comma is at 2, then 6 stands for the end, and at becomes 7, which ends the
        // loop.
        const size_t comma = std::min(list.find(',', at), list.size());
        const std::string entry = list.substr(at, comma - at);
        const int port = std::atoi(entry.c_str());
        // The digit check is needed beside atoi, which would read "12ab" as 12 and accept a sign
        // or leading blanks. One bad entry empties the whole result, so no HMI is silently left
        // out.
        if (entry.empty() || entry.find_first_not_of("0123456789") != std::string::npos || port <= 0 || port > 0xFFFF)
            return {};
        ports.push_back(port);
        at = comma + 1;
    }
    return ports;
}

// Takes an int so that a number too large is seen before it is narrowed: 70000 cast to 16 bits
// would pass as 4464. Text that atoi cannot read gives 0 and fails too.
bool ValidPort(int port)
{
    return port > 0 && port <= 0xFFFF;
}

// "<name> <hex record>" for the simulators' standard input.
bool PrintRecord(const char* name, const char* address, bool word)
{
    std::string text = address;
    std::array<uint8_t, 4> code{};
    int length = 0;
    // The last argument is 1 for a word and 0 for a bit. Nothing is printed for an address that
    // does not parse.
    if (ParseInternalAddress(text, code, length, word ? 1 : 0) != kInternalValid)
        return false;
    std::printf("%s", name);
    // Prints the first length bytes of the record, two hexadecimal digits each, behind the name on
    // one line.
    for (int i = 0; i < length; ++i)
        std::printf(" %02X", code[static_cast<size_t>(i)]);
    std::printf("\n");
    return true;
}

} // namespace

// Checks the whole command line before anything is built, then saves the project and prints the
// records. Returns 2 for a bad command line, 1 when saving or an address fails, and 0 on success.
int main(int argc, char** argv)
{
    std::map<std::string, std::string> args;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        // These two take no value; the "1" is a filler, since the code asks whether the key is
        // present and nothing more.
        if (arg == "--postgres" || arg == "--edge-all") {
            args.insert_or_assign(arg, std::string(1, '1'));
        } else if (arg.rfind("--", 0) == 0 && i + 1 < argc) {
            // Takes the next word as the value and steps over it. An option given twice keeps its
            // last value.
            args[arg] = argv[++i];
        } else {
            std::fputs(kUsage, stderr);
            return 2;
        }
    }
    // The presence of --hmi-ports selects the benchmarks' form, which is why that option is absent
    // from the list of required ones.
    const bool farm = args.count("--hmi-ports") != 0;
    const std::vector<const char*> required =
        farm ? std::vector<const char*>{"--out", "--dsn", "--server-port"}
             : std::vector<const char*>{"--out", "--dsn", "--template", "--workbook-folder", "--hmi1-port",
                                        "--hmi2-port", "--server-port"};
    // The later args.at calls for these options rely on this check, as they throw on a missing
    // key.
    for (const char* name : required) {
        if (!args.count(name)) {
            std::fprintf(stderr, "demoproject: %s is missing\n%s", name, kUsage);
            return 2;
        }
    }
    const std::vector<int> ports = farm ? ParsePorts(args.at("--hmi-ports"))
                                        : std::vector<int>{std::atoi(args.at("--hmi1-port").c_str()),
                                                           std::atoi(args.at("--hmi2-port").c_str())};
    const int serverPort = std::atoi(args.at("--server-port").c_str());
    // ParsePorts reports a bad entry by an empty list, hence the first test. The two ports of the
    // other form come straight from atoi and are judged here.
    if (ports.empty() || !std::all_of(ports.begin(), ports.end(), ValidPort) || !ValidPort(serverPort)) {
        std::fputs("demoproject: a port is not a number from 1 to 65535\n", stderr);
        return 2;
    }
    // Must come before the linkages are made, as MakeHmi copies nothing but the value it finds at
    // that moment.
    if (args.count("--password"))
        g_password = args.at("--password");
    RegisterDatabaseLinkageKind();
    RegisterExcelLinkageKind();

    CProject project;
    project.Options().LocalHostPortNum = static_cast<uint16_t>(serverPort);
    if (farm) {
        project.AddLinkage(MakeFarmLinkage(args, ports));
    } else {
        int pair[2] = {ports[0], ports[1]};
        project.AddLinkage(MakeDatabaseLinkage(args, pair));
        project.AddLinkage(MakeWorkbookLinkage(args, pair));
    }
    // SaveProject reports success with 1, so any other result ends the run before a record is
    // printed.
    if (project.SaveProject(args.at("--out")) != 1) {
        std::fprintf(stderr, "demoproject: cannot write %s\n", args.at("--out").c_str());
        return 1;
    }
    // Runs after the save, so a simulator reading this output gets records just when the project
    // was written. The edge is the one bit among the three, hence false.
    if (!PrintRecord("counter", kCounter, true) || !PrintRecord("level", kLevel, true) ||
        !PrintRecord("edge", kEdgeBit, false))
        return 1;
    return 0;
}
