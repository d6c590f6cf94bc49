// The database-logging kind's part in a run: its runner, the job of its tick and its resume and
// stop steps, registered with run control under kind code 2.
#include <algorithm>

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

// A failed row ends this linkage alone; the driver's error, the end of logging and the rows that
// reached no table are shown once the tick has returned.
TickOutcome EndOnWriteFailure(CCRpc& linkage, LinkageRunContext& context)
{
    auto& db = static_cast<CDBRpc&>(linkage);
    CDBRpc::WriteFailure failure;
    if (!db.TakeWriteFailure(failure))
        return TickOutcome::kGoOn;
    WriteRpcLog("Database Insert Failure [SQL:" + failure.statement + "]");
    // Nothing after the failed row is written: the rows still queued are counted now, so the box
    // tells all of them.
    db.GiveUpQueuedRows(CDBRpc::kRowsBehindFailure);
    const std::vector<UnwrittenRows::Count> lost = db.TakeUnwrittenRows();
    const bool othersGoOn = context.EndLinkage(linkage, failure.error);
    std::string text = std::string(kTextSqlCommandFail) + "\n\n";
    if (const size_t total = UnwrittenRows::Total(lost); total > 0)
        text += std::to_string(total) + (total == 1 ? " row was" : " rows were") + " not written:\n" +
                UnwrittenRows::TableLines(lost) + "\n\n";
    text += "Linkage [" + linkage.GetLinkageName() + "] has ended" +
            (othersGoOn ? "; the other linkages go on." : ", and with it the run.");
    context.ShowAfterTick(failure.error, "Error", platform::kMbIconError);
    context.ShowAfterTick(text, "Error", platform::kMbIconError | platform::kMbTopmost);
    return TickOutcome::kEnd;
}

TickOutcome WriteDatabaseRows(CCRpc& linkage, LinkageRunContext& context)
{
    auto& db = static_cast<CDBRpc&>(linkage);
    db.WriteRows(db.GetWordBuffer(), db.GetWordBufferSize());
    if (db.TakeQueueFullNotice())
        context.ShowAfterTick("Database [" + db.GetDsn() + "] keeps " + std::to_string(db.RowQueueLimit()) +
                                  " rows waiting: the rows that come until it has written some are not written. "
                                  "The run log counts them by table.",
                              "Warning", platform::kMbIconWarning);
    if (const std::string lag = db.TakeLagNotice(); !lag.empty())
        context.ShowAfterTick(lag, "Warning", platform::kMbIconWarning);
    return EndOnWriteFailure(linkage, context);
}

// Stop: a data source still answering writes the rows it was given, behind the busy window with
// Cancel once the stop's deadline has passed (without the window when the session ends: nobody
// is there to cancel). Rows given up (the user's Cancel, a data source that no longer answered,
// or a failure not yet shown) are counted and told, saying which.
void StopDatabaseLinkage(CCRpc& linkage, LinkageRunContext& context)
{
    auto& db = static_cast<CDBRpc&>(linkage);
    db.StopLogging(context.StopTimeLeftMs(), [&context](const std::string& text, const std::function<void()>& work,
                                                        const std::function<void()>& cancel) {
        if (context.SessionEnds()) {
            work();
            return true;
        }
        // The session's end during the wait cancels it, but it is no user's Cancel: the rows
        // still go in while the data source answers.
        const bool finished =
            context.RunWithProgress(text, work, [&context, &cancel] {
                if (!context.SessionEnds())
                    cancel();
            });
        return finished || context.SessionEnds();
    });
    const std::vector<UnwrittenRows::Count> lost = db.TakeUnwrittenRows();
    const size_t total = UnwrittenRows::Total(lost);
    if (total == 0)
        return;
    const bool cancelled = std::any_of(lost.begin(), lost.end(), [](const UnwrittenRows::Count& count) {
        return count.why == CDBRpc::kRowsCancelledAtStop;
    });
    const std::string rows = std::to_string(total) + (total == 1 ? " row" : " rows") + " not written.\n";
    context.ShowAfterTick(cancelled ? "The wait for database [" + db.GetDsn() +
                                          "] was cancelled at the stop while it still answered: " + rows +
                                          UnwrittenRows::TableLines(lost)
                                    : "Database [" + db.GetDsn() + "] did not take every row by the stop: " + rows +
                                          UnwrittenRows::TableLines(lost),
                          "Error", platform::kMbIconError);
}

} // namespace

LinkageRunEntry DatabaseLoggingRunEntry()
{
    LinkageRunEntry entry;
    entry.run = RunDatabaseLinkage;
    entry.reap = EndOnWriteFailure;
    entry.job = WriteDatabaseRows;
    entry.resume = [](CCRpc& linkage, LinkageRunContext&) { static_cast<CDBRpc&>(linkage).Resume(); };
    entry.ticksBegin = entry.resume;
    entry.requestStop = [](CCRpc& linkage, LinkageRunContext&) { static_cast<CDBRpc&>(linkage).RequestWriterStop(); };
    entry.stop = StopDatabaseLinkage;
    return entry;
}

int RegisterDatabaseLinkageRun()
{
    return RegisterLinkageRun(kLinkageDatabase, DatabaseLoggingRunEntry());
}
