/* The spreadsheet bridge's exports, shared by the library and the program that binds them by name.
 * A slot is the caller's number of a workbook; texts are UTF-8; sheet indices and cells are
 * 1-based, a cell given as column then row, a range as left, top, right, bottom. Every text
 * written for the caller is cut at a character boundary to fit `size` bytes with its zero. */
#ifndef TELVIUM_SHEET_BRIDGE_H
#define TELVIUM_SHEET_BRIDGE_H

#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* The most cells one workbook holds, so a file (or a range) of tiny cells cannot take unbounded
 * memory; a logged range must fit in it. */
#define SHEET_BRIDGE_MAX_CELLS (4u << 20)

#if defined(SHEETBRIDGE_BUILDING)
#define SHEETBRIDGE_API __attribute__((visibility("default")))
#else
#define SHEETBRIDGE_API
#endif

/* The function types, named after the exports. */
typedef int (*PFN_XLAttach)(int slot, const char* path, const char* sheetName, int flag);
typedef void (*PFN_XLAbort)(int slot);
typedef void (*PFN_XLAbortAll)(void);
typedef void* (*PFN_XLGetSafeWnd)(int slot);
typedef int (*PFN_XLSave)(int slot, const char* path);
typedef void (*PFN_XLFlag)(int slot, int flag);
typedef int (*PFN_XLSlotInt)(int slot);
typedef void (*PFN_XLSheetAction)(int slot, int sheet);
typedef int (*PFN_XLSheetInt)(int slot, int sheet);
typedef void (*PFN_XLSheetGetName)(int slot, int sheet, char* name, size_t size);
typedef void (*PFN_XLSheetSetName)(int slot, int sheet, const char* name);
typedef void (*PFN_XLSheetClear)(int slot, int sheet, int left, int top, int right, int bottom);
typedef void (*PFN_XLRangeSetItem)(int slot, int column, int row, const char* text);
typedef void (*PFN_XLRangeGetItem)(int slot, int column, int row, char* text, size_t size);
typedef void (*PFN_XLRange)(int slot, int left, int top, int right, int bottom);
typedef void (*PFN_XLRangeAddComment)(int slot, int sheet, int column, int row, const char* text);
typedef void (*PFN_XLRangeClearComment)(int slot, int sheet, int column, int row);
typedef int (*PFN_XLRangeGetComment)(int slot, int sheet, int column, int row, char* text, size_t size);
typedef int (*PFN_XLGetRect)(int slot, int* a, int* b, int* c, int* d);
typedef void (*PFN_XLRangeColor)(int slot, int left, int top, int right, int bottom, uint32_t colour);
typedef void (*PFN_XLRelease)(void);

/* Workbooks. `_XLAttach` with a path opens that .xlsx, without one makes a new workbook whose
 * one sheet has the given name; non-zero when the slot then holds it. */
SHEETBRIDGE_API int _XLAttach(int slot, const char* path, const char* sheetName, int flag);
SHEETBRIDGE_API void _XLAbort(int slot);
SHEETBRIDGE_API void _XLAbortAll(void);
/* The window the program's sheet window host made for the workbook (platform/sheet_window.h);
 * null without a host, and once the user has closed it. */
SHEETBRIDGE_API void* _XLGetSafeWnd(int slot);
SHEETBRIDGE_API int _XLSave(int slot, const char* path);
SHEETBRIDGE_API void _XLEnableMenu(int slot, int flag);
SHEETBRIDGE_API void _XLShowCommandBars(int slot, int flag);
SHEETBRIDGE_API void _XLEnableCloseButton(int slot, int flag);
SHEETBRIDGE_API int _XLAppIsVisible(int slot);
SHEETBRIDGE_API void _XLEnableWarning(int slot, int flag);

/* Sheets. */
SHEETBRIDGE_API void _XLSheetCopy(int slot, int sheet);
SHEETBRIDGE_API void _XLSheetDelete(int slot, int sheet);
SHEETBRIDGE_API int _XLSheetGetCount(int slot);
SHEETBRIDGE_API void _XLSheetGetName(int slot, int sheet, char* name, size_t size);
SHEETBRIDGE_API int _XLSheetGetNext(int slot);
SHEETBRIDGE_API int _XLSheetIsProtect(int slot, int sheet);
SHEETBRIDGE_API void _XLSheetProtect(int slot, int sheet);
SHEETBRIDGE_API int _XLSheetSelect(int slot, int sheet);
SHEETBRIDGE_API void _XLSheetSetName(int slot, int sheet, const char* name);
SHEETBRIDGE_API void _XLSheetUnprotect(int slot, int sheet);
SHEETBRIDGE_API int _XLSheetGetActiveIndex(int slot);
SHEETBRIDGE_API int _XLSheetGetVisible(int slot, int sheet);
SHEETBRIDGE_API void _XLSheetClear(int slot, int sheet, int left, int top, int right, int bottom);

/* Cells of the active sheet, and comments of a given sheet. */
SHEETBRIDGE_API void _XLRangeSetItem(int slot, int column, int row, const char* text);
SHEETBRIDGE_API void _XLRangeGetItem(int slot, int column, int row, char* text, size_t size);
SHEETBRIDGE_API void _XLRangeClear(int slot, int left, int top, int right, int bottom);
SHEETBRIDGE_API void _XLRangeAddComment(int slot, int sheet, int column, int row, const char* text);
SHEETBRIDGE_API void _XLRangeClearComment(int slot, int sheet, int column, int row);
SHEETBRIDGE_API int _XLRangeGetComment(int slot, int sheet, int column, int row, char* text, size_t size);
SHEETBRIDGE_API int _XLGetSelection(int slot, int* firstColumn, int* firstRow, int* lastColumn, int* lastRow);
SHEETBRIDGE_API void _XLSetSelection(int slot, int left, int top, int right, int bottom);
/* Left, top, right, bottom of the active sheet's used cells (A1 alone on an empty sheet). */
SHEETBRIDGE_API int _XLGetUsedRange(int slot, int* left, int* top, int* right, int* bottom);
/* Colours are 0x00BBGGRR. */
SHEETBRIDGE_API void _XLInteriorSetColor(int slot, int left, int top, int right, int bottom, uint32_t colour);
SHEETBRIDGE_API void _XLFontSetColor(int slot, int left, int top, int right, int bottom, uint32_t colour);

/* The program calls it once per bridge object that goes. Workbooks belong to their slots and are
 * closed by `_XLAbort`, so this drops only what the library keeps while no slot holds one. */
SHEETBRIDGE_API void _XLRelease(void);

#ifdef __cplusplus
}
#endif

#endif
