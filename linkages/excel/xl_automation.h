// CXLAutomation: the spreadsheet bridge library bound by name, its per-slot wrappers, and the DDE
// client conversation with the service "EXCEL".
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>

#include "platform/dde.h"
#include "platform/dynamic_library.h"

class CXLAutomation {
public:
    // The buffers the wrappers hand to the library for the texts it writes.
    static constexpr size_t kNameBufferSize = 256;
    static constexpr size_t kCellBufferSize = 1024;
    static constexpr size_t kCommentBufferSize = 256;
    static constexpr size_t kDdeReplySize = 256;
    static constexpr uint32_t kDdeTimeoutMs = 5000;
    static constexpr uint32_t kDdeInitFlags = 0x79020;

    CXLAutomation();
    virtual ~CXLAutomation();
    CXLAutomation(const CXLAutomation&) = delete;
    CXLAutomation& operator=(const CXLAutomation&) = delete;

    // Whether the file can be had for reading and writing by this program alone: it exists, is
    // a regular file with write permission, no other program holds a lock on it, and no owner
    // file of another spreadsheet program stands beside it (HasOwnerFileBeside). Attach opens
    // only such a file; the linkage saves over only such a file. The bridge's own Save writes
    // where it is told.
    static bool CanOpenExclusively(const std::string& path);
    // The owner file that another spreadsheet program keeps beside a workbook it has open:
    // "~$<name>", or ".~lock.<name>#".
    static bool HasOwnerFileBeside(const std::string& path);

    // The library file for an installed Excel version.
    static const char* LibraryNameFor(int version);
    int GetExcelVersion() const;

    // Wrappers of the exports; a missing export gives the value noted.
    int Attach(const char* path, const char* sheetName, int flag);  // 0
    void Abort();
    void AbortAll();
    void* GetSafeWnd();  // nullptr
    int Save(const std::string& path);  // 0
    void EnableMenu(int flag);
    void ShowCommandBars(int flag);
    void EnableCloseButton(int flag);
    int AppIsVisible();  // 0
    void EnableWarning(int flag);
    void SheetCopy(int sheet);
    void SheetDelete(int sheet);
    int SheetGetCount();  // -1
    void SheetGetName(int sheet, std::string& name);
    int SheetGetNext();  // 0
    int SheetIsProtect(int sheet);  // -1
    void SheetProtect(int sheet);
    void SheetSelect(int sheet);
    void SheetSetName(int sheet, const std::string& name);
    void SheetUnprotect(int sheet);
    int SheetGetActiveIndex();  // 0
    int SheetGetVisible(int sheet);  // -1
    void SheetClear(int sheet, int left, int top, int right, int bottom);
    void RangeSetItem(int column, int row, const std::string& text);
    void RangeGetItem(int column, int row, std::string& text);
    void RangeClear(int left, int top, int right, int bottom);
    void ClearRange(int left, int top, int right, int bottom) { RangeClear(left, top, right, bottom); }
    void RangeAddComment(int sheet, int column, int row, const std::string& text);
    void RangeClearComment(int sheet, int column, int row);
    int RangeGetComment(int sheet, int column, int row, std::string& text);  // 0
    int GetSelection(int& firstColumn, int& firstRow, int& lastColumn, int& lastRow);  // 0
    void SetSelection(int left, int top, int right, int bottom);
    int GetUsedRange(int& left, int& top, int& right, int& bottom);  // 0
    void InteriorSetColor(int left, int top, int right, int bottom, uint32_t colour);
    void FontSetColor(int left, int top, int right, int bottom, uint32_t colour);

    // The window's previous visibility, 0 without a window.
    int ShowExcelWindow(int showCommand);
    int AreAllSheetsVisible();
    void SetHandle(int slot) { m_slot = slot < 0 ? 0 : slot; }
    int GetHandle() const { return m_slot; }
    bool IsLibraryLoaded() const { return m_library.IsLoaded(); }

    // DDE conversation.
    int DdeConnectExcel(const std::string& topic);
    void DdeDisconnectExcel();
    platform::DdeConv DdeOpen(uint32_t& instance, const std::string& service, const std::string& topic);
    int DdeClose(platform::DdeConv conversation);
    int DdeRequest(uint32_t instance, platform::DdeConv conversation, const std::string& item, char* reply,
                   size_t replySize, uint32_t& error);
    int DdePoke(uint32_t instance, platform::DdeConv conversation, const std::string& item, const std::string& text);
    int DdeTopicsRequestFailed(uint32_t* error = nullptr);
    int DdeRequestFailed(uint32_t* error = nullptr);
    static uintptr_t DdeCallback(uint32_t type, uint32_t format);

    uint32_t DdeInstance() const { return m_ddeInstance; }
    platform::DdeConv DdeConversation() const { return m_ddeConversation; }
    const std::string& FirstCellItem() const { return m_firstCellItem; }
    const std::string& CellItemFormat() const { return m_cellItemFormat; }

private:
    template <typename Fn> Fn Export(int index) const { return reinterpret_cast<Fn>(m_exports[index]); }
    int BusyCheck(const char* item, uint32_t* error);

    uint32_t m_ddeInstance = 0;
    platform::DdeConv m_ddeConversation = 0;
    platform::DynamicLibrary m_library;
    int m_slot = 0;
    std::string m_firstCellItem;
    std::string m_cellItemFormat;
    void* m_exports[47] = {};
};
