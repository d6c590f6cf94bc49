/*
 * Holds the working rows of an image transfer in two lists, fixed and variable, with one mode
 * active. Load copies both lists from the linkage, the edit methods change rows and raise the
 * modified flag, and Store writes both lists back whole. In variable mode a row with an address
 * also becomes a memory item, tied to the row by a key built from its fields. Validate looks at
 * the active list alone and should pass before Store.
 */
#include "ui/pages/image_transfer_model.h"

#include <algorithm>
#include <map>
#include <memory>
#include <set>

#include "core/text_table.h"
#include "hmi/hmi.h"
#include "hmi/image_transfer.h"
#include "linkages/transfer/image_transfer_rpc.h"
#include "platform/ui_hooks.h"
#include "ui/pages/address_entry_model.h"
#include "ui/pages/recipe_condition_model.h"

namespace {

// The built-in table may lack it.
constexpr const char* kNoRowFallback = "Please select one of the image lists";

// The word "None" counts as no address just as an empty text does; the comparison is
// case-sensitive.
bool NoAddress(const std::string& address)
{
    return address.empty() || address == "None";
}

} // namespace

ImageTransferModel::ImageTransferModel(TextSource texts) : m_texts(std::move(texts)) {}

std::string ImageTransferModel::Text(int id) const
{
    std::string text = m_texts ? m_texts(id) : std::string(BuiltInText(id));
    if (text.empty() && id == kNoRowText)
        text = kNoRowFallback;
    return text;
}

// A row named "Group1" on "HMI1" with screen 2 and image 5 gives "Group1,HMI1,S=2,E=5". Editing
// any of these fields changes the result, so row.Key holds the key last stored until Store renews
// it.
std::string ImageTransferModel::KeyOf(const CImageExport& row)
{
    return row.Name + "," + row.HMIName + ",S=" + std::to_string(row.ScreenID) + ",E=" + std::to_string(row.ImageID);
}

// The lists are emptied before the linkage is tested, so without one the page shows no rows rather
// than those of the former linkage.
void ImageTransferModel::Load()
{
    m_fixed.clear();
    m_variable.clear();
    if (!m_linkage)
        return;
    // Any stored mode other than kVariable is taken as kFixed, so m_mode holds one of the two
    // after a load.
    m_mode = m_linkage->GetExportMode() == kVariable ? kVariable : kFixed;
    for (int list : {kFixedExports, kVariableExports})
        for (int i = 0; i < m_linkage->GetExportCount(list); ++i)
            Rows(list == kFixedExports ? kFixed : kVariable).push_back(*m_linkage->GetExportAt(list, i));
    // A variable row keeps the controller its memory item was stored with.
    if (m_mode == kVariable)
        for (CImageExport& row : m_variable)
            if (const CHmi* hmi = m_linkage->FindHmi(row.HMIName))
                row.ControllerNumber = StoredItemController(*m_linkage, *hmi, row.Key.empty() ? KeyOf(row) : row.Key);
}

// Gives each screen once, in the order first met: images on screens 3, 1, 3 yield 3, 1. The walk
// ends when the position turns negative, and null entries are skipped.
std::vector<int> ImageTransferModel::ScreensOf(const CHmi& hmi)
{
    std::vector<int> screens;
    int position = hmi.GetRealImageHeadPosition();
    while (position >= 0)
        if (const CRealImageInfo* info = hmi.GetNextRealImageInfo(position);
            info && std::find(screens.begin(), screens.end(), info->ScreenID) == screens.end())
            screens.push_back(info->ScreenID);
    return screens;
}

std::vector<int> ImageTransferModel::ImagesOf(const CHmi& hmi, int screen)
{
    std::vector<int> images;
    int position = hmi.GetRealImageHeadPosition();
    while (position >= 0)
        if (const CRealImageInfo* info = hmi.GetNextRealImageInfo(position); info && info->ScreenID == screen)
            images.push_back(info->ImageID);
    return images;
}

// Needs HMIName to be set first. An unknown HMI or one without images leaves screen and image at
// 0.
void ImageTransferModel::PointAtFirstImage(CImageExport& row) const
{
    const CHmi* hmi = m_linkage ? m_linkage->FindHmi(row.HMIName) : nullptr;
    const std::vector<int> screens = hmi ? ScreensOf(*hmi) : std::vector<int>{};
    row.ScreenID = screens.empty() ? 0 : screens.front();
    const std::vector<int> images = hmi ? ImagesOf(*hmi, row.ScreenID) : std::vector<int>{};
    row.ImageID = images.empty() ? 0 : images.front();
}

// Two rows added in a row start on the same HMI, screen and image, and Validate refuses them as
// duplicates until one is changed.
void ImageTransferModel::AddRow(const std::string& folder)
{
    CImageExport row;
    row.Name = kDefaultGroup;
    if (m_linkage && m_linkage->GetHmiCount() > 0)
        row.HMIName = m_linkage->GetHmi(0)->GetName();
    PointAtFirstImage(row);
    row.PathName = folder;
    Rows().push_back(row);
    if (m_linkage)
        m_linkage->SetModified(1);
}

void ImageTransferModel::RemoveRow(int index)
{
    std::vector<CImageExport>& rows = Rows();
    if (index < 0 || index >= static_cast<int>(rows.size()))
        return;
    rows.erase(rows.begin() + index);
    if (m_linkage)
        m_linkage->SetModified(1);
}

// The old screen and image belonged to the former HMI, so the row is pointed at the new one's
// first image.
void ImageTransferModel::SetRowHmi(int index, const std::string& hmi)
{
    std::vector<CImageExport>& rows = Rows();
    if (index < 0 || index >= static_cast<int>(rows.size()))
        return;
    rows[static_cast<size_t>(index)].HMIName = hmi;
    PointAtFirstImage(rows[static_cast<size_t>(index)]);
    if (m_linkage)
        m_linkage->SetModified(1);
}

// The image is reset as well, since the old one need not exist on the new screen; it becomes 0
// when the screen has none.
void ImageTransferModel::SetRowScreen(int index, int screen)
{
    std::vector<CImageExport>& rows = Rows();
    if (index < 0 || index >= static_cast<int>(rows.size()))
        return;
    CImageExport& row = rows[static_cast<size_t>(index)];
    row.ScreenID = screen;
    const CHmi* hmi = m_linkage ? m_linkage->FindHmi(row.HMIName) : nullptr;
    const std::vector<int> images = hmi ? ImagesOf(*hmi, screen) : std::vector<int>{};
    row.ImageID = images.empty() ? 0 : images.front();
    if (m_linkage)
        m_linkage->SetModified(1);
}

// The check works on a copy, so a refused address leaves the row untouched. Only a bit-sized
// address brings up a message here; the other refusals just return false, and the caller has to
// handle them.
bool ImageTransferModel::SetRowAddress(int index, const std::string& address, int controller)
{
    std::vector<CImageExport>& rows = Rows();
    if (!m_linkage || index < 0 || index >= static_cast<int>(rows.size()))
        return false;
    CImageExport& row = rows[static_cast<size_t>(index)];
    const CHmi* hmi = m_linkage->FindHmi(row.HMIName);
    if (!hmi)
        return false;
    std::string word = address;
    const ItemAddressSize size = CheckItemWordAddress(*hmi, word, controller);
    if (size != ItemAddressSize::kWord) {
        if (size == ItemAddressSize::kBit)
            platform::Ui().ShowMessage(Text(kBitSizeText), "Warning", platform::kMbIconError);
        return false;
    }
    row.Address = word;
    row.ControllerNumber = controller;
    row.Controller = ItemControllerName(*hmi, controller);
    m_linkage->SetModified(1);
    return true;
}

// Stops at the first fault, shows its message and puts the zero-based row into faultRow, or -1
// when the fault is no single row's. On success faultRow is not written.
bool ImageTransferModel::Validate(int* faultRow) const
{
    const std::vector<CImageExport>& rows = m_mode == kFixed ? m_fixed : m_variable;
    auto refuse = [&](const std::string& text, int row) {
        platform::Ui().ShowMessage(text, "Error", platform::kMbIconError);
        if (faultRow)
            *faultRow = row;
        return false;
    };
    // An empty list is refused here too, because none_of is true for an empty range.
    if (std::none_of(rows.begin(), rows.end(), [](const CImageExport& row) { return row.Usage == 1; }))
        return refuse(Text(kNoRowText), -1);
    // Unused rows count as well, and the group name is not part of the text: two rows for
    // "HMI1,2,5" clash even in different groups. The later row is reported.
    std::set<std::string> seen;
    for (size_t i = 0; i < rows.size(); ++i)
        if (!seen.insert(rows[i].HMIName + "," + std::to_string(rows[i].ScreenID) + "," +
                         std::to_string(rows[i].ImageID))
                 .second)
            return refuse(Text(kDuplicateText), static_cast<int>(i));
    if (m_mode == kVariable)
        for (size_t i = 0; i < rows.size(); ++i) {
            const CImageExport& row = rows[i];
            // Messages count from 1 while faultRow counts from 0: the third row reads "3" and is
            // reported as 2.
            const std::string number = std::to_string(i + 1);
            if (row.Usage == 1 && NoAddress(row.Address))
                return refuse(FormatText(Text(kAddressText), {number}), static_cast<int>(i));
            // Every row with an address is stored as an item the run reads: what it could not
            // read (a project file's control block, say) is refused here.
            const CHmi* hmi = m_linkage ? m_linkage->FindHmi(row.HMIName) : nullptr;
            // Rows of an HMI that is gone pass, as Store drops them, and so do unused rows without
            // an address.
            if (!hmi || NoAddress(row.Address))
                continue;
            if (row.ControllerNumber == kGoneController)
                return refuse(NoControllerText(*hmi, number,
                                               StoredItemGonePart(*m_linkage, *hmi, row.Key.empty() ? KeyOf(row) : row.Key)),
                              static_cast<int>(i));
            std::string word = row.Address;
            int controller = RowItemController(*hmi, row.Address, row.ControllerNumber);
            if (CheckItemWordAddress(*hmi, word, controller) != ItemAddressSize::kWord)
                return refuse(FormatText(Text(kAddressText), {number}), static_cast<int>(i));
        }
    return true;
}

void ImageTransferModel::Store()
{
    if (!m_linkage)
        return;
    // A row whose controller is gone keeps its item as stored until it is picked again.
    std::map<std::string, MEMCELL> gone;
    // Has to run before RemoveAllLogMem, and copies the cells by value, because the stored items
    // are removed there. The old key is used, as the items are still filed under it.
    for (const CImageExport& row : m_variable)
        if (const CHmi* hmi = m_linkage->FindHmi(row.HMIName); hmi && row.ControllerNumber == kGoneController)
            if (const MEMCELL* cell = StoredItem(*m_linkage, *hmi, row.Key.empty() ? KeyOf(row) : row.Key))
                gone[row.Key.empty() ? KeyOf(row) : row.Key] = *cell;
    m_linkage->RemoveAllLogMem();
    m_linkage->RemoveAllExports(kFixedExports);
    m_linkage->RemoveAllExports(kVariableExports);
    for (int mode : {kFixed, kVariable}) {
        std::vector<CImageExport>& rows = Rows(mode);
        // Rows of an HMI the linkage no longer has go now, when the user stores.
        std::erase_if(rows, [this](const CImageExport& row) { return !m_linkage->FindHmi(row.HMIName); });
        for (size_t i = 0; i < rows.size(); ++i) {
            CImageExport& row = rows[i];
            // Numbered after the erase above, so the stored positions run from 0 without gaps.
            row.Row = static_cast<int>(i);
            row.ReadCount = std::clamp(row.ReadCount, 1, kMaxNameWords);
            if (mode == kVariable)
                row.ImageInfo = row.Address;
            // Looked up before the key is renewed below. If the user moved the row from image 5 to
            // 6, its cell is still found under the key ending in E=5 and then stored under the one
            // ending in E=6.
            const auto kept = mode == kVariable && row.ControllerNumber == kGoneController
                                  ? gone.find(row.Key.empty() ? KeyOf(row) : row.Key)
                                  : gone.end();
            row.Key = KeyOf(row);
            // Not null here, because rows without a known HMI were erased before this loop.
            const CHmi* hmi = m_linkage->FindHmi(row.HMIName);
            if (kept != gone.end()) {
                auto cell = std::make_unique<MEMCELL>(kept->second);
                cell->TableName = row.Key;
                m_linkage->AddLogMem(std::move(cell));
            } else if (mode == kVariable && m_mode == kVariable && !NoAddress(row.Address)) {
                // The number is read after the first five characters of the name: "Group12" gives
                // 12. A name of five characters or fewer, or one with no digits at that place,
                // gives 0.
                const int target = std::atoi(row.Name.size() > 5 ? row.Name.c_str() + 5 : "0");
                std::string address = row.Address;
                const int controller = CheckedItemAddress(*hmi, address, row.ControllerNumber);
                AddItemMemory(*m_linkage, *hmi, controller, address, row.ReadCount, "CHAR",
                              row.Key, target);
            }
            // The linkage gets its own copy, so later edits to the working row stay out of it
            // until the next store.
            m_linkage->AddExport(mode == kFixed ? kFixedExports : kVariableExports, std::make_unique<CImageExport>(row));
        }
    }
    m_linkage->SetExportMode(m_mode);
    if (m_linkage->GetGroupCount() == 0)
        m_linkage->SetGroupName(0, kDefaultGroup);
}

// A gone controller is looked up by the stored key, so the cell still names it after the row's
// screen or image was changed.
std::string ImageTransferModel::ControllerCell(const CImageExport& row) const
{
    // The row keeps its bare address; the gone controller is named by its stored item.
    if (const CHmi* hmi = m_linkage ? m_linkage->FindHmi(row.HMIName) : nullptr; hmi && row.ControllerNumber == kGoneController)
        return GoneControllerCellText(StoredItemGonePart(*m_linkage, *hmi, row.Key.empty() ? KeyOf(row) : row.Key));
    return ControllerCellText(m_linkage, row.HMIName, row.ControllerNumber, row.Address, 1, row.Controller);
}
