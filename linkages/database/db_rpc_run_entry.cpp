// The database-logging kind's part in a run: its runner, the job of its tick and its resume and
// stop steps, registered with run control under kind code 2.
#include "core/rpc_log.h"
#include "linkages/database/db_messages.h"
#include "linkages/database/db_rpc.h"
#include "platform/ui_hooks.h"

namespace {

int RunDatabaseLinkage(CCRpc& linkage, LinkageRunContext& context)
{
    auto& db = static_cast<CDBRpc&>(linkage);
    // Preparation, connection and column check show their own message when they refuse.
    if (db.StartLogging(&context) != 1)
        return 0;
    // Without its thread the rows are written on the window's thread, as they can be.
    if (!db.StartWriter(context.WorkerNotice(linkage)))
        WriteRpcLog("Database [" + db.GetDsn() + "]: no writer thread, the rows are written in the ticks");
    context.StartRunCount(linkage);
    return context.StartRunning(linkage);
}

// A failed row ends this linkage alone; the driver's error and the end of logging are shown
// once the tick has returned.
TickOutcome EndOnWriteFailure(CCRpc& linkage, LinkageRunContext& context)
{
    auto& db = static_cast<CDBRpc&>(linkage);
    CDBRpc::WriteFailure failure;
    if (!db.TakeWriteFailure(failure))
        return TickOutcome::kGoOn;
    context.ShowAfterTick(failure.error, "Error", platform::kMbIconError);
    WriteRpcLog("Database Insert Failure [SQL:" + failure.statement + "]");
    context.ShowAfterTick(kTextSqlCommandFail, "Error", platform::kMbIconError | platform::kMbTopmost);
    context.EndLinkage(linkage, failure.error);
    return TickOutcome::kEnd;
}

TickOutcome WriteDatabaseRows(CCRpc& linkage, LinkageRunContext& context)
{
    auto& db = static_cast<CDBRpc&>(linkage);
    db.WriteRows(db.GetWordBuffer(), db.GetWordBufferSize());
    return EndOnWriteFailure(linkage, context);
}

} // namespace

LinkageRunEntry DatabaseLoggingRunEntry()
{
    LinkageRunEntry entry;
    entry.run = RunDatabaseLinkage;
    entry.reap = EndOnWriteFailure;
    entry.job = WriteDatabaseRows;
    entry.resume = [](CCRpc& linkage, LinkageRunContext&) { static_cast<CDBRpc&>(linkage).RestartTimers(); };
    entry.requestStop = [](CCRpc& linkage, LinkageRunContext&) { static_cast<CDBRpc&>(linkage).RequestWriterStop(); };
    entry.stop = [](CCRpc& linkage, LinkageRunContext& context) {
        static_cast<CDBRpc&>(linkage).StopLogging(context.StopTimeLeftMs());
    };
    return entry;
}

int RegisterDatabaseLinkageRun()
{
    return RegisterLinkageRun(kLinkageDatabase, DatabaseLoggingRunEntry());
}
