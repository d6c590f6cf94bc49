// The database-logging kind's part in a run: its runner, the job of its tick and its resume and
// stop steps, registered with run control under kind code 2.
#include "linkages/database/db_rpc.h"

namespace {

int RunDatabaseLinkage(CCRpc& linkage, LinkageRunContext& context)
{
    auto& db = static_cast<CDBRpc&>(linkage);
    // Preparation, connection and column check show their own message when they refuse.
    if (db.StartLogging(&context) != 1)
        return 0;
    context.StartRunCount(linkage);
    if (context.CheckHmiFirmware(linkage) != 1)
        return 0;
    context.SetRunning();
    context.StartLinkageTimer(linkage);
    return 1;
}

TickOutcome WriteDatabaseRows(CCRpc& linkage, LinkageRunContext& context)
{
    auto& db = static_cast<CDBRpc&>(linkage);
    if (db.WriteRows(db.GetWordBuffer(), db.GetWordBufferSize()) > 0)
        return TickOutcome::kGoOn;
    context.StopRun();
    CDBRpc::ShowInsertFailure();
    return TickOutcome::kEnd;
}

} // namespace

LinkageRunEntry DatabaseLoggingRunEntry()
{
    LinkageRunEntry entry;
    entry.run = RunDatabaseLinkage;
    entry.job = WriteDatabaseRows;
    entry.resume = [](CCRpc& linkage, LinkageRunContext&) { static_cast<CDBRpc&>(linkage).RestartTimers(); };
    entry.stop = [](CCRpc& linkage, LinkageRunContext&) { static_cast<CDBRpc&>(linkage).StopLogging(); };
    return entry;
}

int RegisterDatabaseLinkageRun()
{
    return RegisterLinkageRun(kLinkageDatabase, DatabaseLoggingRunEntry());
}
