// CHmi: one HMI as the server sees it: its connection data, the PLC controllers behind it with
// their driver modules, its tags, the address checks on its items, its settings lines, the items
// and read blocks a linkage reads, the worker threads, its daily log and the image transfer.
#pragma once
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "hmi/alarm_item.h"
#include "hmi/cache_item.h"
#include "hmi/controller_entry.h"
#include "hmi/hmi_worker.h"
#include "hmi/image_transfer.h"
#include "hmi/read_block.h"
#include "hmi/rpc_client.h"
#include "hmi/tag_item.h"
#include "core/text_cursor.h"
#include "platform/dynamic_library.h"
#include "platform/event.h"
#include "platform/thread.h"

// The one program-wide lock under which the trigger handler finds and marks an HMI's condition
// items and the linkages test and reset them; a node frees its condition items under it too.
platform::CriticalSection& TriggerLock();

// The window that lists HMIs whose controller addresses or connection failed while a project
// runs. The GUI implements it; a node only borrows it.
class HmiPromptWindow {
public:
    virtual ~HmiPromptWindow() = default;
    // list 0 address failures, 1 connection failures; action 0 add, 1 remove. An HMI is known by
    // its address and port together: HMIs behind one address (a gateway, a test bench) are
    // listed and unlisted each on its own.
    virtual void UpdateHmiList(int list, int action, const std::string& name, const std::string& ipText,
                               uint16_t port) = 0;
};

class CHmi {
public:
    static constexpr std::string_view kDefaultName = "HMI";
    static constexpr uint16_t kDefaultPort = 12348;
    static constexpr std::string_view kDefaultPassword = "58204731";
    static constexpr size_t kPasswordMax = 8;
    // Address texts of the checks came in 260-byte buffers.
    static constexpr size_t kAddressTextMax = 259;
    // Key of the project's own tag list in the tag map.
    static constexpr std::string_view kNewVerTagKey = "NewVerTag";
    // The controller name that stands for the HMI's own memory.
    static constexpr std::string_view kInternalMemory = "Internal Memory";
    // The one text of every address error box.
    static constexpr std::string_view kIllegalAddressText = "Memory Addres is illegal !";

    // GetControllerInfo selectors.
    enum ControllerInfo : int {
        kInfoCommName = 0,
        kInfoControllerName = 1,
        kInfoControllerSection = 2,
        kInfoDefPLCStationNr = 3,
        kInfoPortNr = 5,
        kInfoInterface = 6,
        kInfoDriverModule = 14,
    };

    // The parts of an item descriptor (ParseDataType).
    struct ItemParts {
        std::string address;
        uint8_t kind = 0;         // HmiAddressKind of the address (or of the tag's address)
        std::string format;       // "Unsigned", "Signed", "Hex", "Floating", "Char", "BCD", ...
        std::string unit;         // "Word" or "Bit"
        std::string wordCount;
        std::string digits;
        std::string decimals;
        std::string controllerName; // "Internal Memory" or the controller's ControllerName
        // Condition parts, filled only when asked for.
        std::string op;
        std::string value;
        int decimalFlag = 0;      // 0 when the value was written as hexadecimal ("...X")
    };

    CHmi();
    // An independent node with the source's settings, languages, controllers (each loading its
    // own driver), tags and disconnection state; no connection, cache, threads or tag links.
    CHmi(const CHmi& other);
    CHmi& operator=(const CHmi&) = delete;
    virtual ~CHmi();

    // 1 equal; -1 names differ; -3 controller lists differ; -2 IP texts differ; -4 EnableConnect
    // differs. Port, password, other flags and items take no part.
    int Compare(const CHmi& other) const;

    // ---- Settings ----------------------------------------------------------------------------
    const std::string& GetName() const { return m_name; }
    void SetName(std::string_view name) { m_name = name; }
    std::string GetIPAddress() const { return m_ipAddress; }
    // A text without '.' that is a whole decimal number of 32 bits is stored dotted, most
    // significant byte first ("3232235777" becomes "192.168.1.1"); other texts as they are.
    void SetIPAddress(std::string_view text);
    uint16_t GetPort() const { return m_port; }
    void SetPort(uint16_t port) { m_port = port; }
    const std::string& GetPassword() const { return m_password; }
    // Keeps at most kPasswordMax bytes.
    void SetPassword(std::string_view password);
    int GetEnableConnect() const { return m_enableConnect; }
    void SetEnableConnect(int enable) { m_enableConnect = enable; }
    int GetEnableRcp() const { return m_enableRcp; }
    void SetEnableRcp(int enable) { m_enableRcp = enable; }
    int GetEnableRcp32() const { return m_enableRcp32; }
    void SetEnableRcp32(int enable) { m_enableRcp32 = enable; }
    int GetOptEnable() const { return m_optEnable; }
    void SetOptEnable(int enable) { m_optEnable = enable; }
    int GetOptLimit() const { return m_optLimit; }
    void SetOptLimit(int limit) { m_optLimit = limit; }
    const std::string& GetDefaultValue() const { return m_defaultValue; }
    void SetDefaultValue(std::string_view text) { m_defaultValue = text; }

    CRpcClient& GetRpcClient() { return m_rpc; }
    const CRpcClient& GetRpcClient() const { return m_rpc; }

    void AddLanguageName(std::string_view name) { m_languageNames.emplace_back(name); }
    // nullptr past the end.
    const std::string* GetLanguageName(int index) const;
    int GetLanguageCount() const { return static_cast<int>(m_languageNames.size()); }

    // Alarm text rows; the node owns them.
    CAlarmItem* AddAlarmItem(std::unique_ptr<CAlarmItem> item);
    // nullptr outside the list.
    CAlarmItem* GetAlarmItem(int index) const;
    int GetAlarmItemCount() const { return static_cast<int>(m_alarmItems.size()); }
    void FreeAlarmItems() { m_alarmItems.clear(); }

    // ---- Disconnection and cache use (written by worker threads, read without a lock) ----------
    // A non-zero flag stamps the disconnection and retry ticks with now; zero clears both.
    void SetDisconnected(uint32_t flag);
    uint32_t IsDisconnected() const { return m_disconnected.load(); }
    // Disconnected for at least `seconds` (tick arithmetic survives the counter's wrap).
    bool IsDisconnectedFor(uint32_t seconds) const;
    // True once per `seconds` while disconnected: restamps the retry tick when it fires.
    bool IsRetryDue(uint32_t seconds);
    void SetUseCache(uint32_t flag) { m_useCache.store(flag); }

    HmiPromptWindow* GetPromptWindow() const { return m_promptWindow; }
    void SetPromptWindow(HmiPromptWindow* window) { m_promptWindow = window; }

    // ---- Controllers (indexes 0-based; controller numbers are index + 1, 0 meaning none) ------
    // Appends a copy of the template's fields under the next index and loads its driver. The
    // caller keeps the template.
    const CONTROLLERENTRY* AddController(const CONTROLLERENTRY& entry);
    const CONTROLLERENTRY* FindController(int index) const;
    int GetControllerCount() const { return static_cast<int>(m_controllers.size()); }
    // 1 and the selected field when the entry exists, else 0. A selector of another kind than the
    // output copies nothing and still gives 1.
    int GetControllerInfo(int index, int selector, std::string& text) const;
    int GetControllerInfo(int index, int selector, uint32_t& number) const;
    int GetControllerInfo(int index, int selector, const platform::DynamicLibrary*& module) const;
    // The network address of an existing entry (the project reader meets these lines after the
    // entry was added). 1, or 0 when no entry has the index.
    int SetControllerPLCIP(int index, uint32_t plcIp);
    int SetControllerPLCPort(int index, uint32_t plcPort);
    // Unloads every driver and deletes every entry; numbering starts again at 0.
    void FreeControllers();
    static bool IsNetworkPort(uint32_t port) { return port < 1 || port > 3; }

    // High byte: rank of the controller's ControllerName among the distinct names of the network
    // controllers; low byte: earlier entries of any interface with the same name.
    uint16_t GetPortLink(int number) const;
    int FindControllerByPortLink(uint16_t portLink) const;
    int FindControllerByPortAndLink(uint8_t port, uint8_t link) const;
    // The first entry whose CommName equals the text ignoring case; 0 when none.
    uint8_t FindControllerByCommName(std::string_view commName) const;
    // The controller an address text belongs to (tag addresses, "comm#", "port#", "port:link#"
    // prefixes, or the first driver that accepts it); 1 when a text without a controller part is
    // claimed by no driver; 0 when its controller part names a controller this HMI does not have.
    int FindAddressController(std::string_view address, int type) const;
    // The controller part of a text whose controller this HMI does not have ("COM2", "0:1",
    // "{PLC2}"); empty when the text names none or names one the HMI has.
    std::string MissingControllerPart(std::string_view address, int type) const;
    // Tells the node's log that the item is not read or written: its controller is not here.
    void LogMissingController(std::string_view address, int type) const;
    // Logs a "<controller part>#<name>" whose controller has no tag of that name while another
    // port has one (the tag left the row's port after it was picked): nothing is read for it.
    void LogGoneTag(std::string_view address) const;
    // The driver's ParseAddress on an upper-cased copy with the controller's default station; 0
    // without entry, driver or export.
    int ParseAddressForController(int index, std::string_view text, int type, std::string& station,
                                  std::string& device, std::string& number) const;

    // ---- Address checks --------------------------------------------------------------------
    // Splits an item descriptor ("W2[Signed%6.2|D100]", with a leading "<name>:" of this node
    // dropped, and with `withCondition` a trailing operator and value) into its parts. Returns
    // the controller number of the address (FindAddressController); 0, with the address kept whole
    // and no controller name, when the address names a controller this HMI does not have.
    int ParseDataType(std::string_view descriptor, ItemParts& parts, bool withCondition) const;
    // 1 when the address is valid for `controller` (1-based) and data type (0 bit, 1 word, 2
    // double word); a valid text is rewritten in its normal form unless it is a tag name. With a
    // `window` every error shows the address error box. `refuseControlBlock` 1 refuses "CTRL".
    int CheckAddress(const void* window, std::string& text, int controller, int type, int refuseControlBlock) const;
    // The address record of a text for the controller at `index`: a driver's record for a PLC
    // address, the node's own code for HMI memory. `out` gets the bytes, or with `hex` their
    // lower-case hexadecimal text; `kind` the address kind. The record length, 0 on failure.
    int GetAddrData(std::string& text, int index, int type, int count, std::string& out, uint8_t& kind, int hex) const;
    // 1 and the tag's address when one of the node's tag lists knows the text as a tag name (the
    // first record of that name), or the text is "<controller part>#<name>" and the named
    // controller has a tag of that name (one name may stand for an address on each of two ports).
    int LookupTag(std::string_view text, std::string& address) const;
    // 1 and the address of the tag of that name whose address is on controller `controller`'s
    // port (1-based); 0 when that controller has none.
    int LookupTagOn(std::string_view name, int controller, std::string& address) const;
    // The controllers (1-based, each once, in list order) whose ports have a tag of that name;
    // empty for a tag of HMI memory and for no tag.
    std::vector<int> TagControllers(std::string_view name) const;
    int LookupTagString(std::string_view text, std::string& address) const { return LookupTag(text, address); }

    // ---- Tags --------------------------------------------------------------------------------
    // The "NewVerTag" list; made when the map is empty; nullptr when the map holds only others.
    CTagItem* GetNewVerTagItem();
    // 0 the "NewVerTag" list, k >= 1 the list under controller k-1's CommName; nullptr when none.
    CTagItem* GetTagItem(int index) const;
    int GetTagItemCount() const { return static_cast<int>(m_tagItems.size()); }
    // Stores the list under the key (replacing one there); 0 for no list.
    int AddTagItem(std::string_view key, std::unique_ptr<CTagItem> list);
    // Replaces the other node's tag map by copies of this one's.
    bool CopyTagsTo(CHmi& other) const;
    void DeleteTagItems() { m_tagItems.clear(); }
    // Reads `count` fixed 564-byte tag records into the "NewVerTag" list. With `convert`, older
    // PLC addresses of the second and later lists read are put into the tag address form.
    void ReadTagLinks(TextCursor& cursor, int count, bool convert);
    // Reads the length-prefixed tag records of a block of `byteSize` bytes into the "NewVerTag"
    // list; the cursor moves past the block.
    void ReadTagLinkBlock(TextCursor& cursor, size_t byteSize);
    // Replaces the tag-link list and restarts the count of lists read; gives its size.
    size_t SetTagLinkList(const std::vector<std::string>& links);
    // Names of the "NewVerTag" tags whose address belongs to the controller (by CommName) or to
    // "Internal Memory". 1 when any.
    int GetTagNames(std::string_view controllerName, std::vector<std::string>& names) const;
    // "{comm}station@device" into its parts; 0 with the outputs emptied (station -1) otherwise.
    int SplitTagAddress(std::string_view text, std::string& commName, int& station, std::string& device) const;
    // A tag name or tag-form PLC address as "station@device" for the driver (other texts as they
    // are); 0 when the PLC address is not in tag form for one of the node's controllers.
    int ResolveTagAddress(std::string_view text, std::string* out) const;
    // An older PLC address ("[port[:link]#][station@]device") as "{comm}station@device"; 0 when
    // its port or port:link names no controller of the node.
    int ConvertTagAddress(std::string_view text, int controller, uint8_t station, std::string& out) const;
    int FindControllerForAddress(std::string_view text, int controller, uint8_t station) const;

    // ---- Settings keys of the [HMIScheme] section ------------------------------------------------
    // The controller lines, keys numbered 0, 1, ... in list order. 1, or 0 when a write failed.
    int WriteControllerSection(std::FILE* file) const;
    // "TagLinkCount=", then per tag list "TagLinkSize=" and its records. 1, or 0 when a write failed.
    int WriteTagLinks(std::FILE* file) const;

    // ---- Items and read blocks ------------------------------------------------------------------
    // The node owns an item once added. Each item gets a fresh token.
    tagXCell* AddMemoryItem(std::unique_ptr<tagXCell> item);
    // Condition items (triggers and comparisons; kinds 11 and 12 are edge conditions).
    tagXCell* AddItem(std::unique_ptr<tagXCell> item);
    int GetMemoryItemCount() const { return static_cast<int>(m_memoryItems.size()); }
    int GetConditionItemCount() const { return static_cast<int>(m_conditionItems.size()); }
    // nullptr outside the list.
    tagXCell* GetMemoryItem(int index) const;
    tagXCell* GetConditionItem(int index) const;
    // Walks the condition items: the first position (-1 when none), then the item at a position,
    // moving the position on (-1 after the last).
    int GetFirstItem() const { return m_conditionItems.empty() ? -1 : 0; }
    tagXCell* GetNextItem(int& position) const;

    // Groups the active items' PLC addresses, and the words of the HMI's own memory, into read
    // blocks, places the items in the block buffers or gives them requests of their own, and
    // makes the block requests and buffers.
    // Called once per run, after the items were added. 1; 0 when a buffer cannot be had.
    int BuildCache();
    // Ends the cache reader, waits for a reconnect thread, then frees the read blocks and every
    // memory and condition item (the condition items under the trigger lock).
    void FreeCache();
    // Frees buffers, read requests, tables, registrations and blocks; the items stay.
    void FreeReadBlocks();
    // Gives an item its own request of `command` (20 write, 21 read) for the address record:
    // header and a zeroed packet of 29 bytes (plus the value bytes of a write). 1; 0 for a record
    // longer than 20 bytes or a count that the packet's byte cannot hold.
    int InitCacheItem(tagXCell& item, uint32_t command, const uint8_t* record, size_t length, uint32_t count);
    int GetWordReadRequestCount() const { return static_cast<int>(m_wordRequests.size()); }
    int GetBitReadRequestCount() const { return static_cast<int>(m_bitRequests.size()); }
    // The request at `index`; false (outputs untouched) when there is none.
    bool GetWordReadRequest(int index, const RPCHEADER*& header, const uint8_t*& packet, uint32_t& offset) const;
    bool GetBitReadRequest(int index, const RPCHEADER*& header, const uint8_t*& packet, uint32_t& offset) const;
    // Reads every controller's device and optimisation tables from its driver. Always 1.
    int FetchOptimizeTables();
    const ReadBlockPlan& GetReadBlocks() const { return m_blocks; }
    const std::vector<uint16_t>& GetWordBlockBuffer() const { return m_wordBlockBuffer; }
    const std::vector<uint16_t>& GetBitBlockBuffer() const { return m_bitBlockBuffer; }

    // ---- Worker threads -----------------------------------------------------------------------
    // The linkage's word buffer, borrowed until the cache thread is stopped: the cache thread
    // copies each memory item's value into it at the item's word index, never past `words`.
    void SetValueBuffer(uint16_t* buffer, size_t words);
    // The node's cache reads run on one lasting reader thread, started by the first read and
    // ended with the run (CloseNodes, FreeCache); a read wakes it. TRUE when a read is under way
    // or not yet reaped, or the use-cache flag is not set (nothing asked); else TRUE when the
    // reader was asked to read (and, for the first read, started).
    bool StartCacheThread();
    // TRUE when the cache read has ended and no read of it went unanswered: only such a read is
    // the linkage's data.
    bool IsCacheReady() const;
    // A cache read has been asked for and has not finished: it may still be writing the
    // linkage's word buffer.
    bool IsCacheReading() const;
    // As IsCacheReady, waiting up to `ms` for the read to end.
    bool WaitCacheReady(uint32_t ms);
    // The cache read has ended without fresh data (a read got no answer): the linkage reaps it
    // and reads again.
    bool IsCacheStale() const;
    // Reaps the read: one under way leaves off after its current block and is waited for
    // (pumping the user interface); the buffer is forgotten. The reader stays for the next read.
    void StopCacheThread();
    // The number of the cache read started last (0 before the first); it grows with each read,
    // so a job can tell a read started after some moment from one started before it.
    uint32_t GetCacheReadNumber() const { return m_cacheReadNumber; }
    // When the read started last was asked of the panel (local time in ms): when its first
    // request went out, which may be well after the read was asked for when another call (a
    // keep-alive) held the connection; until then when it was asked for. And when it ended: -1
    // while it is under way. A row takes only reads asked in its own period, and a read's length
    // says why a panel that answers still misses its periods.
    int64_t GetCacheReadStartMs() const { return m_cacheReadStartMs.load(); }
    int64_t GetCacheReadEndMs() const { return m_cacheReadEndMs.load(); }
    // How long the last read answered took (ms; 0 before the run's first), from the same start
    // as GetCacheReadStartMs; a read that ended without answer leaves it. Lengths are measured
    // on the steady tick: a step of the clock during a read is no time the panel took.
    int64_t GetLastReadLengthMs() const { return m_lastReadLengthMs.load(); }
    // The longest read answered in the run (ms; 0 before the first): how long the panel may take
    // to answer and still be answering, not gone silent.
    int64_t GetLongestReadLengthMs() const { return m_longestReadLengthMs.load(); }
    // How long the read started last has taken so far (under way), or once it ended, the last
    // read answered.
    int64_t GetCurrentReadLengthMs() const;
    // How long the last read answered before the one started last took, as it stood at that
    // start (ms; -1 before the run's first).
    int64_t GetPriorReadLengthMs() const { return m_priorReadLengthMs; }
    // Called on the reader's thread each time a read has ended (after its ready event is set),
    // so the linkage can take the data at once instead of at its next tick; empty for none. Set
    // and cleared by the user-interface thread; the reader never calls an old one after a clear.
    void SetReadDoneNotice(std::function<void()> notice);
    // Called on whichever thread marks the node disconnected when it was connected, so a tick
    // that sleeps while everything is at rest wakes to see to the reconnect; empty for none.
    void SetDisconnectNotice(std::function<void()> notice);
    // Tests of the schedule: the node's reads run on no thread. Each read started stays under way
    // until AnswerReadByHand ends it, fresh or not (a read without answer); a reap of a read
    // under way ends it at once, as left off. Set before the first read.
    void SetReadsByHand(bool byHand) { m_readsByHand = byHand; }
    // Ends the read under way; false when none is.
    bool AnswerReadByHand(bool fresh);
    // The read under way's first request goes out now, after another call on the connection
    // held it; false when no read is under way or its request went out already.
    bool SendReadRequestByHand();
    // A read was asked and is not reaped yet (whatever the use-cache flag says of it).
    bool HasReadOutstanding() const { return m_readOutstanding.load(); }
    // Tells the reader to end without waiting for it, so that the readers of many nodes wind
    // down side by side (EndReader then waits for each).
    void RequestReaderEnd();
    // Ends the reader (a read under way leaves off after its current block), pumping the user
    // interface while it finishes, and joins it; the read is reaped, and the run's read lengths
    // are forgotten.
    void EndReader();
    // 0 when the node is not marked disconnected; else 1 with a reconnect thread (started here
    // unless one is there).
    int StartReconnectThread();
    // TRUE when the reconnect thread has finished; the keep-alive pass never waits (`waitMs` 0).
    bool IsReconnectDone(uint32_t waitMs = 0);
    // Waits (pumping) for a running reconnect thread; a finished one is released while the node
    // is disconnected, and kept otherwise until the node is disconnected again.
    void StopReconnectThread();
    // Ends the nodes' links at the end of a run: ends each one's cache reader (and, when it is
    // disconnected, its reconnect thread), sends the edge-condition release to each connected
    // one, then closes every client (with its close notice). Every request goes out before any
    // answer is awaited, and all answers share one deadline of `timeoutMs`.
    static void CloseNodes(std::span<CHmi* const> nodes, uint32_t timeoutMs);
    // The same under a deadline the caller started, so a stop of many linkages shares it.
    static void CloseNodes(std::span<CHmi* const> nodes, const WaitDeadline& deadline);
    // Joins a reconnect thread that has finished, without waiting; its handle stays as it is.
    void JoinFinishedReconnect();
    // Every connected node's keep-alives go out from one loop of the process (KeepAliveLoop),
    // not from a thread of its own. 1 when the loop serves the node; 0 when it cannot be started.
    int StartKeepAliveThread();
    // No keep-alive of the node starts any more, without waiting for one under way, so that many
    // nodes wind down side by side before each is waited for (StopKeepAliveThread).
    void RequestKeepAliveStop();
    // Waits (pumping) for a keep-alive of the node under way and takes the node from the loop.
    void StopKeepAliveThread();
    // Lists (action 0) or unlists (1) the node in prompt list 0 (address failures) or 1
    // (connection failures) of the prompt window, when it has one.
    void UpdatePromptWindow(int list, int action);

    // The thread bodies, also callable on the caller's thread. Results: -1 the connection was
    // lost, 0 a read got no answer (the rest of the pass is left), else 1.
    void CacheThread();
    int ReadBlocks();
    int ReadConditionItems();
    int ReadMemoryItems();
    void Reconnect();

    // ---- Edge conditions --------------------------------------------------------------------------
    // Announces the edge conditions (0x80000011) and sends their records (0x80000017 rising,
    // 0x80000018 falling). 1 done or nothing to do; 0 when the announcement failed.
    int SendEdgeConditions();
    void SendEdgeConditionRecords(uint8_t kind);
    // The port of the program's own RPC server that the records name (LocalHostPortNum).
    static void SetLocalHostPortNum(uint16_t port);
    static uint16_t GetLocalHostPortNum();

    // ---- Daily log ------------------------------------------------------------------------------
    // One line in today's "Telvium_MM_DD_YYYY_<IP text>.log". 1 written, 0 dropped.
    int WriteLog(std::string_view message) const;

    // ---- Image transfer ---------------------------------------------------------------------
    // 1 when the library is loaded (now or before), 0 when it cannot be loaded. A missing export
    // stays unbound and is never called.
    int LoadImageTransfer();
    bool IsImageTransferLoaded() const { return m_imageLibrary.IsLoaded(); }
    // Starts a transfer of the queued chain; the transfer handle, or null when the library has
    // no start function (the chain is then freed and the done event set).
    void* StartImageTransfer();
    // Asks the library to stop a running transfer. Always 1.
    int StopImageTransfer();
    // No transfer runs.
    bool IsImageTransferDone() const;
    bool WaitImageTransferDone(uint32_t ms);
    // Appends a request to the chain; the node owns it.
    void QueueRealImageInfo(std::unique_ptr<IMAGEREQUEST> request);
    int GetQueuedImageCount() const;
    void AddRealImageInfo(std::unique_ptr<CRealImageInfo> info);
    CRealImageInfo* FindRealImageInfo(int32_t screenId, int32_t imageId) const;
    int GetRealImageHeadPosition() const { return m_realImages.empty() ? -1 : 0; }
    CRealImageInfo* GetNextRealImageInfo(int& position) const;
    CRealImageInfo* GetHeadRealImageInfo() const { return m_realImages.empty() ? nullptr : m_realImages.front().get(); }
    int GetRealImageInfoCount() const { return static_cast<int>(m_realImages.size()); }
    // The status callback handed to the library; its argument is the transfer the library was
    // given (the library only hands it back).
    static void ImageTransferCallback(int status, void* transfer);

private:
    CONTROLLERENTRY* FindEntry(int index);
    // The distinct ControllerNames of the network controllers, in list order.
    std::vector<std::string> NetworkControllerNames() const;
    CTagItem* FindTagList(std::string_view key) const;
    // The controller a "comm", "port" or "port:link" part in front of a '#' names; 0 when none.
    int FindPrefixController(std::string_view prefix) const;
    // The controller (1-based) the "{comm}" of a tag's address names; 0 when none.
    int TagAddressController(std::string_view address) const;

    // Registration of one item for the grouping: its converted address, when it could be had.
    struct ItemRegistration {
        tagXCell* item = nullptr;
        std::optional<AddressUse> use;
    };
    // An item with its own read request of the HMI's own memory, which a memory block may take
    // over (only with optimised reads).
    bool MayJoinMemoryBlock(const tagXCell& item) const;
    void RegisterItems(std::vector<std::unique_ptr<tagXCell>>& items);
    // A placed item that this pass reads with its own request: one of the HMI's own memory whose
    // block the HMI refused.
    bool ReadsAlone(const tagXCell& item) const;
    void PlaceItems(std::vector<std::unique_ptr<tagXCell>>& items);
    // Waits (pumping) for a reconnect thread whatever the node's state, and releases it.
    void ReapReconnectThread();
    // The lasting reader: a read each time one is asked for, until it is told to end.
    void ReaderLoop(HmiWorker& worker);
    // At a read's end: its length, when it was answered.
    void NoteReadLength(bool answered);
    // Marks the node disconnected unless it is already (a second mark would restart the wait).
    void MarkDisconnected();
    // Stops a running transfer and frees the real-image records and the chain, then unloads the
    // library; a transfer that does not end keeps its chain and the library for good.
    void ReleaseImageTransfer();
    // A read of the cache thread: ReadInto's results, and kNoAnswer when nothing answered it.
    int ReadCacheRequest(const RPCHEADER& request, std::span<const uint8_t> packet, uint8_t* dest, size_t capacity);
    static constexpr int kNoAnswer = -3;
    // The loop's steps for this node: a keep-alive sent unless another call holds the
    // connection or a read is under way on it (Busy), and what its answer, or the lack of one,
    // means.
    friend class KeepAliveLoop;
    CRpcClient::PendingCall BeginKeepAlive(uint32_t sendTimeoutMs);
    void EndKeepAlive(bool answered);
    // The tick at which the keep-alive loop looks at the node again: its next keep-alive is due then.
    uint32_t NextKeepAliveTick() const;
    // printf-style line into the node's log.
    void LogF(const char* format, ...) const __attribute__((format(printf, 2, 3)));
    // Stamps only the disconnection tick (a failed reconnect restarts the wait before the next).
    void RestartDisconnectWait();
    const char* IpText() const { return m_ipAddress.c_str(); }

    CRpcClient m_rpc;
    // Items, blocks and buffers: the destructor frees them before the controllers whose tables
    // they were built from.
    std::vector<std::unique_ptr<tagXCell>> m_memoryItems;
    std::vector<std::unique_ptr<tagXCell>> m_conditionItems;
    std::vector<ItemRegistration> m_registrations;
    std::vector<ControllerTables> m_controllerTables;
    ReadBlockPlan m_blocks;
    std::vector<tagRpcCache> m_wordRequests;
    std::vector<tagRpcCache> m_bitRequests;
    std::vector<uint16_t> m_wordBlockBuffer;
    std::vector<uint16_t> m_bitBlockBuffer;
    uint16_t* m_valueBuffer = nullptr; // borrowed from the linkage
    size_t m_valueBufferWords = 0;
    // Worker threads; only the user-interface thread starts, tests and stops them. Shared, so a
    // stop re-entered from the pump never frees a worker that an outer stop waits on.
    std::shared_ptr<HmiWorker> m_cacheWorker;
    std::shared_ptr<HmiWorker> m_reconnectWorker;
    std::atomic<uint32_t> m_lastKeepAliveTick{0};
    // Set by the cache thread when its whole pass was answered.
    std::atomic<bool> m_cacheFresh{false};
    // A read asked for and not yet reaped (set and cleared by the user-interface thread).
    std::atomic<bool> m_readOutstanding{false};
    // A read asked for that the reader has not yet begun.
    std::atomic<bool> m_readRequested{false};
    // The read under way is to leave off after its current block (a reap or the reader's end).
    std::atomic<bool> m_readAbandoned{false};
    // Wakes the reader for a read or its end (auto-reset).
    platform::Event m_readWake{false, false};
    std::mutex m_noticeLock;
    std::function<void()> m_readDoneNotice; // under m_noticeLock
    std::function<void()> m_disconnectNotice; // under m_noticeLock
    uint32_t m_cacheReadNumber = 0; // user-interface thread only
    // Set when a read is asked for and again by the reader as its first request goes out.
    std::atomic<int64_t> m_cacheReadStartMs{0};
    // The read under way has sent a request (the reader's, or by hand).
    std::atomic<bool> m_readRequestSent{false};
    int64_t m_priorReadLengthMs = 0; // user-interface thread only
    std::atomic<int64_t> m_cacheReadEndMs{0}; // set by the reader before its ready event
    std::atomic<uint32_t> m_cacheReadStartTick{0}; // m_cacheReadStartMs on the steady tick
    std::atomic<int64_t> m_lastReadLengthMs{0};
    std::atomic<int64_t> m_longestReadLengthMs{0}; // set by the reader only
    bool m_readsByHand = false;
    // Image transfer. The library is handed a transfer of its own (chain, connection block and
    // done event), never the node; its callback may come on its own thread.
    struct ImageTransferRun;
    mutable std::mutex m_imageLock;
    std::vector<std::unique_ptr<CRealImageInfo>> m_realImages;
    std::vector<std::unique_ptr<IMAGEREQUEST>> m_imageChain; // queued for the next transfer
    platform::DynamicLibrary m_imageLibrary;
    PFN_hmFullTransfer m_imageStart = nullptr;
    PFN_hmStopFullTransferStop m_imageStop = nullptr;
    std::shared_ptr<ImageTransferRun> m_imageRun; // the last transfer started
    HmiPromptWindow* m_promptWindow = nullptr; // borrowed
    std::vector<std::unique_ptr<CAlarmItem>> m_alarmItems;
    std::vector<std::string> m_languageNames;
    std::string m_ipAddress;
    int m_enableConnect = 1;
    uint16_t m_port = kDefaultPort;
    // Single words written by worker threads and read by the user-interface thread. A tick of 0
    // means "not disconnected", so a stamp never writes 0.
    std::atomic<uint32_t> m_disconnected{0};
    std::atomic<uint32_t> m_disconnectTick{0};
    std::atomic<uint32_t> m_retryTick{0};
    std::atomic<uint32_t> m_useCache{0};
    std::vector<std::unique_ptr<CONTROLLERENTRY>> m_controllers;
    uint8_t m_nextControllerIndex = 0;
    int m_enableRcp = 0;
    int m_enableRcp32 = 0;
    std::string m_name{kDefaultName};
    std::string m_defaultValue;
    int m_optEnable = 1;
    int m_optLimit = 0;
    std::string m_password{kDefaultPassword};
    std::vector<std::string> m_tagLinks;
    int32_t m_tagLinkListsRead = 0;
    std::map<std::string, std::unique_ptr<CTagItem>> m_tagItems;
};
