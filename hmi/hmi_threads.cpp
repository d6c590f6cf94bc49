// CHmi: the cache, reconnect and keep-alive threads, and the readers the cache thread runs.
#include "hmi/hmi.h"

#include <algorithm>
#include <cstring>

#include "core/text_helpers.h"
#include "core/value_format.h"
#include "hmi/keep_alive_loop.h"
#include "hmi/wait_deadline.h"
#include "platform/clock.h"
#include "platform/thread.h"

namespace {

constexpr uint32_t kKeepAliveInterval = 5000;
// The reply buffer of an item read alone.
constexpr size_t kItemReplyBytes = 512;

uint16_t WordAt(const std::vector<uint16_t>& buffer, size_t index)
{
    return index < buffer.size() ? buffer[index] : 0;
}

// A comparison value as the condition pages write it.
uint32_t Reference(const ConditionRecord& condition)
{
    return static_cast<uint32_t>(TextToInt(condition.value));
}

// The bit of a bit place; numbers past the word read 0.
uint32_t BitAt(const std::vector<uint16_t>& buffer, const CachePlace& place)
{
    const uint32_t word = WordAt(buffer, place.offset);
    return place.bit < 16 && (word & (1u << place.bit)) ? 1u : 0u;
}

void SetResult(ConditionRecord& condition, bool holds) { condition.setFlag.store(holds ? 1 : 0); }

// Whether the HMI refused the block that holds a place on the last read.
bool BlockRefused(const std::vector<tagRpcCache>& requests, const CachePlace& place)
{
    for (const tagRpcCache& request : requests)
        if (place.offset >= request.offset && place.offset < request.offset + request.words)
            return request.refused;
    return false;
}

// A level condition on one bit: "!=" holds when the bit differs from the value, any other
// operator when they are equal.
void SetBitLevel(tagXCell& item, uint32_t bit)
{
    const uint32_t reference = Reference(*item.condition);
    SetResult(*item.condition, item.condition->op == "!=" ? bit != reference : bit == reference);
}

} // namespace

void CHmi::SetValueBuffer(uint16_t* buffer, size_t words)
{
    // A read under way writes through the buffer it started with; it is not swapped under it
    // (the linkage hands the buffer again on every pass).
    if (m_readOutstanding.load())
        return;
    m_valueBuffer = buffer;
    m_valueBufferWords = buffer ? words : 0;
}

void CHmi::UpdatePromptWindow(int list, int action)
{
    if (m_promptWindow)
        m_promptWindow->UpdateHmiList(list, action, m_name, m_ipAddress, m_port);
}

void CHmi::MarkDisconnected()
{
    if (!IsDisconnected())
        SetDisconnected(1);
}

// ---- Cache reader -----------------------------------------------------------------------------

bool CHmi::StartCacheThread()
{
    // A read not yet reaped is the one the linkage waits for: no second read writes the buffer.
    if (m_readOutstanding.load() || m_useCache.load() != 1)
        return true;
    // The pace a late answer is judged by: a read that ended without answer (a silence, a
    // time-out) or was left off says nothing of how long the panel takes to answer, and before
    // the first answer it is not known (-1).
    if (m_cacheFresh.load())
        m_priorReadLengthMs = m_lastReadLengthMs.load();
    else if (m_cacheReadNumber == 0)
        m_priorReadLengthMs = -1;
    m_cacheFresh.store(false);
    m_readAbandoned.store(false);
    if (m_cacheWorker)
        m_cacheWorker->Ready().Reset();
    ++m_cacheReadNumber;
    m_cacheReadStartMs.store(platform::LocalTimeMs());
    m_readRequestSent.store(false);
    m_cacheReadStartTick.store(platform::TickCount());
    m_cacheReadEndMs.store(-1);
    m_rpc.SetReadUnderWay(true);
    m_readOutstanding.store(true);
    m_readRequested.store(true);
    if (m_readsByHand) {
        if (!m_cacheWorker) {
            m_cacheWorker = std::make_shared<HmiWorker>();
            m_cacheWorker->StartWithoutThread();
        }
        return true;
    }
    if (!m_cacheWorker) {
        // The node's one reader lasts from its first read to the end of the run: a read wakes
        // it, and no thread is started per read.
        m_readWake.Reset();
        m_cacheWorker = std::make_shared<HmiWorker>();
        HmiWorker* worker = m_cacheWorker.get();
        if (!worker->Start([this, worker] { ReaderLoop(*worker); })) {
            m_cacheWorker.reset();
            m_rpc.SetReadUnderWay(false);
            m_readOutstanding.store(false);
            m_readRequested.store(false);
            return false;
        }
    } else {
        // The node outlives its reader (joined before it goes): the wake need not hold the lock.
        m_readWake.SetOutsideLock();
    }
    return true;
}

void CHmi::ReaderLoop(HmiWorker& worker)
{
    LogF("%15s, Start Cache Thread", IpText());
    for (;;) {
        if (worker.StopRequested())
            break;
        if (m_readRequested.exchange(false)) {
            CacheThread();
            m_rpc.SetReadUnderWay(false);
            NoteReadLength(m_cacheFresh.load());
            m_cacheReadEndMs.store(platform::LocalTimeMs());
            // The last the reader touches of this read: the linkage may reap it from now on.
            worker.Ready().Set();
            std::lock_guard<std::mutex> lock(m_noticeLock);
            if (m_readDoneNotice)
                m_readDoneNotice();
            continue;
        }
        // Idle until a read or the end is asked for; the end sets this wake too, so the wait
        // needs no time-out of its own, and an idle reader costs no timed wake-ups.
        m_readWake.Wait();
    }
    LogF("%15s, Cache Thread Done", IpText());
}

bool CHmi::AnswerReadByHand(bool fresh)
{
    if (!m_readsByHand || !IsCacheReading())
        return false;
    m_cacheFresh.store(fresh);
    m_rpc.SetReadUnderWay(false);
    NoteReadLength(fresh);
    m_cacheReadEndMs.store(platform::LocalTimeMs());
    m_readRequested.store(false);
    m_cacheWorker->Ready().Set();
    return true;
}

bool CHmi::SendReadRequestByHand()
{
    if (!m_readsByHand || !IsCacheReading() || m_readRequestSent.exchange(true))
        return false;
    m_cacheReadStartTick.store(platform::TickCount());
    m_cacheReadStartMs.store(platform::LocalTimeMs());
    return true;
}

void CHmi::NoteReadLength(bool answered)
{
    // Only an answer tells how long the panel takes: a read without one (a silence, a time-out,
    // one left off) keeps the length of the last answered read.
    if (!answered)
        return;
    const int64_t length = static_cast<uint32_t>(platform::TickCount() - m_cacheReadStartTick.load());
    m_lastReadLengthMs.store(length);
    if (length > m_longestReadLengthMs.load())
        m_longestReadLengthMs.store(length);
}

int64_t CHmi::GetCurrentReadLengthMs() const
{
    // The reader sets the length before the end: an end seen is this read's length, or for a
    // read without answer the last answered one's.
    if (m_cacheReadEndMs.load() >= 0)
        return m_lastReadLengthMs.load();
    // The start first: the reader may set it from its request as we look, and a start taken
    // after our look at the tick would make the read look weeks long.
    const uint32_t start = m_cacheReadStartTick.load();
    return static_cast<uint32_t>(platform::TickCount() - start);
}

void CHmi::SetReadDoneNotice(std::function<void()> notice)
{
    std::lock_guard<std::mutex> lock(m_noticeLock);
    m_readDoneNotice = std::move(notice);
}

void CHmi::SetDisconnectNotice(std::function<void()> notice)
{
    std::lock_guard<std::mutex> lock(m_noticeLock);
    m_disconnectNotice = std::move(notice);
}

bool CHmi::IsCacheReady() const
{
    return m_useCache.load() == 1 && m_readOutstanding.load() && m_cacheWorker && m_cacheWorker->Ready().IsSet() &&
           m_cacheFresh.load();
}

bool CHmi::IsCacheReading() const
{
    return m_readOutstanding.load() && m_cacheWorker && !m_cacheWorker->Ready().IsSet();
}

bool CHmi::WaitCacheReady(uint32_t ms)
{
    return m_useCache.load() == 1 && m_readOutstanding.load() && m_cacheWorker && m_cacheWorker->Ready().Wait(ms) &&
           m_cacheFresh.load();
}

bool CHmi::IsCacheStale() const
{
    return m_readOutstanding.load() && m_cacheWorker && m_cacheWorker->Ready().IsSet() && !m_cacheFresh.load();
}

void CHmi::StopCacheThread()
{
    if (!m_readOutstanding.load())
        return;
    // Held for the whole wait: the pump may run a tick that ends the reader and frees its slot.
    const std::shared_ptr<HmiWorker> worker = m_cacheWorker;
    const uint32_t number = m_cacheReadNumber;
    if (worker && !worker->Ready().IsSet()) {
        // A read under way leaves off after its current block and is waited for.
        m_readAbandoned.store(true);
        worker->WaitReadyPumping([this, number] { return m_cacheReadNumber != number; });
        if (m_readsByHand) {
            m_rpc.SetReadUnderWay(false);
            m_cacheReadEndMs.store(platform::LocalTimeMs());
        }
    }
    // A stop re-entered from the pump may have reaped this read and started the next one.
    if (m_cacheReadNumber != number || !m_readOutstanding.load())
        return;
    m_readOutstanding.store(false);
    SetValueBuffer(nullptr, 0);
}

void CHmi::RequestReaderEnd()
{
    if (!m_cacheWorker)
        return;
    m_readAbandoned.store(true);
    m_cacheWorker->RequestStop();
    m_readWake.Set();
}

void CHmi::EndReader()
{
    RequestReaderEnd();
    StopWorker(m_cacheWorker);
    m_readRequested.store(false);
    m_rpc.SetReadUnderWay(false);
    m_readOutstanding.store(false);
    SetValueBuffer(nullptr, 0);
    // The run's reads are over: the next run's first answer has no pace to be judged by, nor is
    // what this run's reads took any length of the next run's.
    m_cacheFresh.store(false);
    m_lastReadLengthMs.store(0);
    m_longestReadLengthMs.store(0);
    m_priorReadLengthMs = -1;
}

void CHmi::CacheThread()
{
    m_cacheFresh.store(false);
    int result = ReadBlocks();
    if (result > 0 && !m_readAbandoned.load())
        result = ReadConditionItems();
    if (result > 0 && !m_readAbandoned.load())
        result = ReadMemoryItems();
    // A read without answer left old values behind that look just read: that pass is not the
    // linkage's data, nor is one left off half-way, nor one that lost its connection (it is
    // reaped and read again once the node is back, not taken for a read after the outage).
    m_cacheFresh.store(result > 0 && !m_readAbandoned.load());
}

int CHmi::ReadCacheRequest(const RPCHEADER& request, std::span<const uint8_t> packet, uint8_t* dest, size_t capacity)
{
    // Only a reply that matched the request fills the header; a zero-length reply and a read
    // that nothing answered both give 0 otherwise.
    RPCHEADER reply;
    std::vector<uint8_t> data;
    // Started before the call's own, so it has passed whenever the call's has.
    const WaitDeadline waited(kRpcTimeout);
    CRpcClient::PendingCall call = m_rpc.BeginCall(request, packet, kRpcTimeout);
    // The panel answers the read with what it holds as the request comes, not as the read was
    // asked for: a call before it on the connection (a keep-alive the panel is slow to answer)
    // may have held it past its row's period. The read's length runs from there too: the wait
    // for the connection is no time the panel took to answer, and a pace taken with it would
    // make the next reads look quick and this one hung.
    if (call.Sent() && !m_readRequestSent.exchange(true)) {
        m_cacheReadStartTick.store(call.SentAtTick());
        m_cacheReadStartMs.store(call.SentAtMs());
    }
    const int result = m_rpc.FinishCall(call, WaitDeadline(kRpcTimeout), &reply, &data);
    if (result < 0)
        return result;
    if (!HasRpcMagic(reply)) {
        // A panel that keeps its connection but answers nothing within its time-out (hung, or a
        // path that drops packets) is as away as one that closed it, as after a keep-alive
        // without answer: its rows are skipped and the reconnect takes over. A wrong answer in
        // time only spoils this pass.
        if (waited.Passed())
            MarkDisconnected();
        return kNoAnswer;
    }
    if (result == 0)
        return reply.status == 1 ? -2 : 0;
    const size_t n = dest ? std::min(data.size(), capacity) : 0;
    if (n > 0)
        std::memcpy(dest, data.data(), n);
    return static_cast<int>(n);
}

int CHmi::ReadBlocks()
{
    struct Pass {
        std::vector<tagRpcCache>& requests;
        std::vector<uint16_t>& buffer;
        const char* lostLine;
        const char* emptyLine;
        const char* silentLine;
        const char* answersAgainLine;
        const char* shortLine;
    };
    const Pass passes[] = {
        {m_wordRequests, m_wordBlockBuffer, "%15s, ReadAddress(Word) : HMI[%s] is disconnect\n",
         "%15s, WordCache Packet Length = 0\n", "%15s, ReadAddress(Word) : HMI[%s] did not answer\n",
         "%15s, ReadAddress(Word) : HMI[%s] answers the block at word %u again\n",
         "%15s, ReadAddress(Word) : HMI[%s] answered %d of %zu bytes of the block at word %u\n"},
        {m_bitRequests, m_bitBlockBuffer, "%15s, ReadAddress(Bit) : HMI[%s] is disconnect\n",
         "%15s, BitCache Packet Length = 0\n", "%15s, ReadAddress(Bit) : HMI[%s] did not answer\n",
         "%15s, ReadAddress(Bit) : HMI[%s] answers the block at word %u again\n",
         "%15s, ReadAddress(Bit) : HMI[%s] answered %d of %zu bytes of the block at word %u\n"},
    };
    std::vector<uint8_t> reply;
    for (const Pass& pass : passes) {
        for (tagRpcCache& request : pass.requests) {
            // The reply lands in this block's own words and nowhere else.
            const size_t words = request.offset < pass.buffer.size()
                                     ? std::min<size_t>(request.words, pass.buffer.size() - request.offset)
                                     : 0;
            reply.assign(words * 2, 0);
            const int got = ReadCacheRequest(request.header, request.packet, reply.data(), reply.size());
            if (got == kNoAnswer) {
                LogF(pass.silentLine, IpText(), IpText());
                return 0;
            }
            if (got == -1) {
                MarkDisconnected();
                LogF(pass.lostLine, IpText(), IpText());
                return -1;
            }
            if (got == -2) {
                // Its items get no value while it is refused: one line when that starts, one
                // when it ends, not one each pass.
                if (!request.refused)
                    LogF(pass.lostLine, IpText(), IpText());
                request.refused = true;
                UpdatePromptWindow(0, 0);
            } else if (static_cast<size_t>(got) < reply.size()) {
                // Words the reply left out were not read: the block's items get no value, as when
                // it is refused (the HMI's own memory is read item by item), never the old words.
                if (got == 0)
                    LogF(pass.emptyLine, IpText());
                else if (!request.refused)
                    LogF(pass.shortLine, IpText(), IpText(), got, reply.size(), request.offset);
                request.refused = true;
            } else {
                if (request.refused)
                    LogF(pass.answersAgainLine, IpText(), IpText(), request.offset);
                request.refused = false;
                for (size_t i = 0; i + 1 < reply.size(); i += 2)
                    pass.buffer[request.offset + i / 2] = GetU16LE(&reply[i]);
            }
            if (m_readAbandoned.load())
                return 1;
        }
    }
    return 1;
}

bool CHmi::ReadsAlone(const tagXCell& item) const
{
    // An item of the HMI's own memory keeps its own request beside its place: when the HMI
    // refuses its block, it is read alone, so that a refused word costs no other item its value.
    return item.place && item.header &&
           BlockRefused(item.place->isBit ? m_bitRequests : m_wordRequests, *item.place);
}

int CHmi::ReadConditionItems()
{
    std::vector<uint8_t> reply;
    for (const auto& owned : m_conditionItems) {
        tagXCell& item = *owned;
        // An edge is the HMI's to watch: it reports the edge itself, and nothing of the row is
        // read from the condition's address.
        if (!item.condition || IsEdgeCondition(item.conditionKind))
            continue;
        const bool alone = ReadsAlone(item);
        if (item.place && !alone && item.header && item.refused.exchange(false))
            LogF("ReadCacheAddress : HMI[%s] answers %s again\n", IpText(), item.address.c_str());
        if (item.place && !alone && !item.place->isBit) {
            // A double word is read low word first.
            uint32_t value = WordAt(m_wordBlockBuffer, item.place->offset);
            if (CellWordCount(item) >= 2)
                value |= static_cast<uint32_t>(WordAt(m_wordBlockBuffer, item.place->offset + 1u)) << 16;
            SetResult(*item.condition,
                      CompareByOperator(item.condition->op, value, Reference(*item.condition), item.conditionKind));
        } else if (item.place && !alone) {
            if (item.conditionKind == kConditionLevel)
                SetBitLevel(item, BitAt(m_bitBlockBuffer, *item.place));
        } else if (item.header && item.header->command == kRpcReadBlock && !IsDisconnected()) {
            reply.assign(std::min<size_t>(item.header->param1, kItemReplyBytes), 0);
            const int got = ReadCacheRequest(*item.header, item.packet, reply.data(), reply.size());
            if (got == kNoAnswer) {
                LogF("ReadCacheAddress : %s did not answer\n", IpText());
                return 0;
            }
            if (got >= 1) {
                if (item.refused.exchange(false))
                    LogF("ReadCacheAddress : HMI[%s] answers %s again\n", IpText(), item.address.c_str());
                if (item.dataType != kCellBit) {
                    uint32_t value = got >= 2 ? GetU16LE(reply.data()) : reply[0];
                    if (CellWordCount(item) >= 2 && got >= 4)
                        value = GetU32LE(reply.data());
                    SetResult(*item.condition,
                              CompareByOperator(item.condition->op, value, Reference(*item.condition), item.conditionKind));
                } else if (item.conditionKind == kConditionLevel) {
                    const uint32_t bit = reply[0] != 0 ? 1 : 0;
                    SetResult(*item.condition, bit == Reference(*item.condition));
                }
            } else if (got == -2) {
                // One line when the refusal starts, not one each pass.
                if (!item.refused.exchange(true))
                    LogF("ReadCacheAddress : %s Read address failure\n", IpText());
                UpdatePromptWindow(0, 0);
            } else if (got == -1) {
                MarkDisconnected();
                LogF("ReadCacheAddress : %s Read address failure\n", IpText());
                return -1;
            }
            if (m_readAbandoned.load())
                return 1;
        }
    }
    return 1;
}

int CHmi::ReadMemoryItems()
{
    // Everything lands inside the linkage's buffer, whatever an item claims.
    const auto put = [this](uint32_t wordIndex, size_t byteIndex, uint8_t byte) {
        const size_t word = wordIndex + byteIndex / 2;
        if (!m_valueBuffer || word >= m_valueBufferWords)
            return;
        uint16_t& w = m_valueBuffer[word];
        w = byteIndex % 2 ? static_cast<uint16_t>((w & 0x00FF) | (byte << 8)) : static_cast<uint16_t>((w & 0xFF00) | byte);
    };
    std::vector<uint8_t> reply(kItemReplyBytes);
    for (const auto& owned : m_memoryItems) {
        tagXCell& item = *owned;
        if (item.condition)
            continue;
        const bool alone = ReadsAlone(item);
        if (item.place && !alone && item.header && item.refused.exchange(false))
            LogF("ReadCacheAddress : HMI[%s] answers %s again\n", IpText(), item.address.c_str());
        if (item.place && !alone && !item.place->isBit) {
            item.refused.store(BlockRefused(m_wordRequests, *item.place));
            const uint32_t words = CellWordCount(item);
            for (uint32_t i = 0; i < words; ++i) {
                const uint16_t value = WordAt(m_wordBlockBuffer, item.place->offset + static_cast<size_t>(i));
                put(item.wordIndex, i * 2u, static_cast<uint8_t>(value));
                put(item.wordIndex, i * 2u + 1, static_cast<uint8_t>(value >> 8));
            }
        } else if (item.place && !alone) {
            item.refused.store(BlockRefused(m_bitRequests, *item.place));
            put(item.wordIndex, 0, static_cast<uint8_t>(BitAt(m_bitBlockBuffer, *item.place)));
            put(item.wordIndex, 1, 0);
        } else if (item.header && item.header->command == kRpcReadBlock && !IsEdgeCondition(item.conditionKind) &&
                   !IsDisconnected()) {
            const int got = ReadCacheRequest(*item.header, item.packet, reply.data(), reply.size());
            if (got == kNoAnswer) {
                LogF("ReadCacheAddress : HMI[%s] did not answer\n", IpText());
                return 0;
            }
            if (got >= 1) {
                // No further than the item's own words: the words after them are other items'
                // (other HMIs' too), which a longer reply must not overwrite.
                const size_t bytes = std::min<size_t>(static_cast<size_t>(got), size_t{CellWordCount(item)} * 2);
                for (size_t i = 0; i < bytes; ++i)
                    put(item.wordIndex, i, reply[i]);
                if (item.refused.exchange(false))
                    LogF("ReadCacheAddress : HMI[%s] answers %s again\n", IpText(), item.address.c_str());
            } else if (got == -1) {
                MarkDisconnected();
                LogF("ReadCacheAddress : HMI[%s] is disconnect\n", IpText());
                return -1;
            } else if (got == -2) {
                // The row gets no value for it until a read fills it again; one line when that
                // starts and one when it ends.
                if (!item.refused.exchange(true))
                    LogF("ReadCacheAddress : HMI[%s] is disconnect\n", IpText());
                UpdatePromptWindow(0, 0);
            } else {
                LogF("result == 0 in ReadCacheAddress");
            }
            // A stop or a reap leaves off between items as between blocks: each item read alone
            // may take its whole time-out.
            if (m_readAbandoned.load())
                return 1;
        }
    }
    return 1;
}

// ---- Reconnect thread -----------------------------------------------------------------------

int CHmi::StartReconnectThread()
{
    if (!IsDisconnected())
        return 0;
    if (!m_reconnectWorker) {
        m_reconnectWorker = std::make_shared<HmiWorker>();
        if (!m_reconnectWorker->Start([this] { Reconnect(); }))
            m_reconnectWorker.reset();
    }
    return m_reconnectWorker ? 1 : 0;
}

bool CHmi::IsReconnectDone(uint32_t waitMs)
{
    if (!m_reconnectWorker)
        return false;
    return waitMs == 0 ? m_reconnectWorker->IsDone() : m_reconnectWorker->WaitDone(waitMs);
}

void CHmi::StopReconnectThread()
{
    // Held for the whole wait: a stop re-entered from the pump may release the slot meanwhile.
    const std::shared_ptr<HmiWorker> worker = m_reconnectWorker;
    if (!worker)
        return;
    // A thread that has logged in may still be registering the edge conditions from the items:
    // it is always waited for, even when the node is connected again.
    worker->RequestStop();
    worker->WaitDonePumping();
    if (IsDisconnected() && m_reconnectWorker == worker)
        m_reconnectWorker.reset();
}

void CHmi::JoinFinishedReconnect()
{
    if (m_reconnectWorker)
        m_reconnectWorker->JoinIfDone();
}

void CHmi::ReapReconnectThread()
{
    StopWorker(m_reconnectWorker);
}

void CHmi::RestartDisconnectWait()
{
    const uint32_t now = platform::TickCount();
    m_disconnectTick.store(now ? now : 1);
}

void CHmi::Reconnect()
{
    if (!IsDisconnected()) {
        SetDisconnected(0);
        return;
    }
    m_rpc.Close();
    // Several HMIs may share an address (and so a log file): the lines name the node and port.
    const unsigned port = m_port;
    if (m_rpc.Connect(m_port, IpText()) != 1) {
        const int error = CSocketObject::LastError();
        RestartDisconnectWait();
        LogF("HMI[%s][%s:%u] is reconnect fail (connect: %s)\n", m_name.c_str(), IpText(), port,
             error ? std::strerror(error) : "address not resolved");
        return;
    }
    const int login = m_rpc.Login(m_password);
    if (login != 0) {
        RestartDisconnectWait();
        // A refused password and a panel that does not answer the log-in call for different help.
        LogF("HMI[%s][%s:%u] is reconnect fail (%s)\n", m_name.c_str(), IpText(), port,
             login == 1 ? "PWD" : "log-in not answered");
        return;
    }
    SetDisconnected(0);
    LogF("HMI[%s][%s:%u] is reconnect\n", m_name.c_str(), IpText(), port);
    SendEdgeConditions();
}

// ---- Keep-alive ---------------------------------------------------------------------------------

int CHmi::StartKeepAliveThread()
{
    KeepAliveLoop& loop = KeepAliveLoop::Shared();
    if (loop.Serves(*this))
        return 1;
    // The interval starts now, before the loop looks at the node, so nothing can slip in between.
    m_lastKeepAliveTick.store(platform::TickCount());
    return loop.Add(*this) ? 1 : 0;
}

void CHmi::RequestKeepAliveStop()
{
    KeepAliveLoop::Shared().RequestStop(*this);
}

void CHmi::StopKeepAliveThread()
{
    KeepAliveLoop::Shared().Remove(*this);
}

CRpcClient::PendingCall CHmi::BeginKeepAlive(uint32_t sendTimeoutMs)
{
    CRpcClient::PendingCall call =
        m_rpc.TryBeginCall(BuildRpcHeader(kRpcKeepAlive, 0, 0, 0, 0), {}, sendTimeoutMs);
    if (!call.Busy())
        m_lastKeepAliveTick.store(platform::TickCount());
    return call;
}

void CHmi::EndKeepAlive(bool answered)
{
    if (answered) {
        SetDisconnected(0);
    } else {
        MarkDisconnected();
        LogF("Keep alive failure");
    }
}

uint32_t CHmi::NextKeepAliveTick() const
{
    // While disconnected nothing is sent until the reconnect clears the flag; the flag is looked
    // at again one interval later.
    if (IsDisconnected())
        return platform::TickCount() + kKeepAliveInterval;
    return m_lastKeepAliveTick.load() + kKeepAliveInterval + 1;
}
