// The window of one slot's workbook, when the program installed a window host: the source the
// window reads and edits the workbook through, and the bridge's side of the window's life.
#pragma once
#include <cstdint>
#include <map>
#include <string>

#include "bridges/sheetbridge/workbook.h"
#include "platform/sheet_window.h"

namespace sheetbridge {

struct Slot;

class SlotWindow final : public platform::SheetWindowSource {
public:
    explicit SlotWindow(int slot) : slot_(slot) {}
    // The window goes with the workbook.
    ~SlotWindow();
    SlotWindow(const SlotWindow&) = delete;
    SlotWindow& operator=(const SlotWindow&) = delete;

    // Asks the installed host for a hidden window; nothing happens without a host.
    void Open(const std::string& title, unsigned features);
    // The window while it is there for the user: null when there is none, when the user closed
    // it, or when the host took it away.
    void* Handle() const { return closedByUser_ ? nullptr : handle_; }
    bool ClosedByUser() const { return closedByUser_; }
    bool IsEditing() const;
    // Tells the window that the workbook changed.
    void Changed() const;
    void SetFeatures(unsigned features) const;

    int SheetCount() override;
    std::string SheetName(int sheet) override;
    int ActiveSheet() override;
    platform::SheetCellKind Cell(int sheet, int column, int row, std::string& text) override;
    bool CellColours(int sheet, int column, int row, uint32_t& fill, uint32_t& font, bool& hasFill,
                     bool& hasFont) override;
    bool Comment(int sheet, int column, int row, std::string& text) override;
    void Extent(int sheet, int& lastColumn, int& lastRow) override;
    bool IsProtected(int sheet) override;
    platform::SheetRange Selection(int sheet) override;
    bool SetCell(int sheet, int column, int row, std::string_view text) override;
    bool SetComment(int sheet, int column, int row, std::string_view text) override;
    void SetSelection(int sheet, const platform::SheetRange& range) override;
    bool SaveCopy(const std::string& path, std::string& error) override;
    void WindowClosed() override { closedByUser_ = true; }
    void WindowDestroyed() override { handle_ = nullptr; }

private:
    // The slot's workbook and one of its sheets; null when either is gone.
    Workbook* Book();
    Sheet* SheetOf(int sheet);

    int slot_;
    void* handle_ = nullptr;
    bool closedByUser_ = false;
    // Cell formats only ever get added while a workbook is held, so their colours keep.
    std::map<uint32_t, StyleColours> colours_;
};

} // namespace sheetbridge
