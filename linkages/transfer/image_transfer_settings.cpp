// CITRpc: the "[IMAGETRANSFER]" and "[RealImageInfo]" sections of the project file.
#include <cstdio>

#include "core/settings_text.h"
#include "core/text_helpers.h"
#include "linkages/transfer/image_transfer_rpc.h"

namespace {

// The field keys of the two export kinds, after their prefix; longer names that share a start
// with a shorter one come first.
enum class Field { kUsage, kName, kHmiName, kScreenId, kImageId, kImageInfo, kPathName, kAddress, kReadCount,
                   kController, kKey, kNone };

// The rest of a key still carries its record number, so the entries are matched as prefixes:
// "Usage3" gives kUsage and the 3 is not looked at. Records are therefore told apart by the order
// of their lines, not by their number.
Field FieldOf(std::string_view rest)
{
    static constexpr std::pair<std::string_view, Field> kFields[] = {
        {"Usage", Field::kUsage},         {"HMIName", Field::kHmiName},     {"Name", Field::kName},
        {"ScreenID", Field::kScreenId},   {"ImageID", Field::kImageId},     {"ImageInfo", Field::kImageInfo},
        {"PathName", Field::kPathName},   {"Address", Field::kAddress},     {"ReadCount", Field::kReadCount},
        {"Controller", Field::kController}, {"Key", Field::kKey},
    };
    for (const auto& [name, field] : kFields)
        if (StartsWith(rest, name))
            return field;
    // An unknown key ends here and ApplyField then leaves the record as it is, so such a line is
    // skipped without failing the load.
    return Field::kNone;
}

// Sets a field of the working record; true for the field that ends a record.
bool ApplyField(CImageExport& item, Field field, std::string_view value)
{
    switch (field) {
    case Field::kUsage: item.Usage = TextToInt(value); break;
    case Field::kName: item.Name = value; break;
    case Field::kHmiName: item.HMIName = value; break;
    case Field::kScreenId: item.ScreenID = TextToInt(value); break;
    case Field::kImageId: item.ImageID = TextToInt(value); break;
    case Field::kImageInfo: item.ImageInfo = value; break;
    case Field::kAddress: item.Address = value; break;
    case Field::kReadCount: item.ReadCount = TextToInt(value); break;
    case Field::kController: item.Controller = value; break;
    case Field::kKey: item.Key = value; break;
    // The path closes a record: the true returned here makes the caller store a copy of the
    // working record, so the fields that stand before the path must have been read by then.
    case Field::kPathName: item.PathName = value; return true;
    case Field::kNone: break;
    }
    return false;
}

} // namespace

void CITRpc::ReadSetting(TextCursor& cursor, std::string_view key, std::string_view value)
{
    // The result is dropped here; a caller that must notice a damaged raw block calls
    // ReadSettingChecked itself.
    ReadSettingChecked(cursor, key, value);
}

// Handles one key line. The branches test prefixes from top to bottom, so a longer key has to
// stand above the shorter key it begins with: "LogMemHMI" placed below "LogMem" would be taken for
// an address. State between lines lives in m_working and the m_pending members, which makes the
// result depend on the order of the lines.
LinkageRead CITRpc::ReadSettingChecked(TextCursor& cursor, std::string_view key, std::string_view value)
{
    CCRpc::ReadSetting(cursor, key, value);
    static constexpr std::string_view kFixed = "ImageFixedExport";
    static constexpr std::string_view kVariable = "ImageVarExport";
    // Takes up to five characters after the prefix as the number: "GroupName12" gives "12".
    auto index = [&](std::string_view prefix) { return TextToInt(key.substr(prefix.size(), 5)); };

    if (key == "ExportMode") {
        m_exportMode = TextToInt(value);
    } else if (StartsWith(key, "GroupName")) {
        SetGroupName(index("GroupName"), value);
    } else if (StartsWith(key, "GroupScanTime")) {
        SetGroupScanTime(index("GroupScanTime"), TextToInt(value));
    } else if (StartsWith(key, "GroupTrgMethod")) {
        SetGroupTrgMethod(index("GroupTrgMethod"), TextToInt(value));
    } else if (key == "TrgMethod") {
        // Older files kept one trigger method for every group.
        const int old = TextToInt(value);
        // 0 becomes kGroupPeriodic and 1 becomes kGroupOnTrigger; another value changes nothing.
        // The loop reaches the groups read before this line.
        if (old == 0 || old == 1)
            for (auto& group : m_groups)
                group->TrgMethod = old == 0 ? kGroupPeriodic : kGroupOnTrigger;
    } else if (StartsWith(key, kFixed)) {
        // m_working is copied, not cleared, so a field missing from the next record keeps the
        // value of the one before.
        if (ApplyField(m_working, FieldOf(key.substr(kFixed.size())), value))
            m_fixedExports.push_back(std::make_unique<CImageExport>(m_working));
    } else if (StartsWith(key, kVariable)) {
        // The field is kept because a Key line needs a second step. WriteSettings puts Key after
        // PathName, so the record it belongs to is already stored when it arrives, and the record
        // stored last is patched as well as the working one.
        const Field field = FieldOf(key.substr(kVariable.size()));
        if (ApplyField(m_working, field, value))
            m_variableExports.push_back(std::make_unique<CImageExport>(m_working));
        else if (field == Field::kKey && !m_variableExports.empty())
            m_variableExports.back()->Key = value;
    } else if (StartsWith(key, "LogMemTargetIndex")) {
        // Target index, table name and HMI name are remembered and apply to the LogMem addresses
        // that follow until they are replaced.
        m_pendingTargetIndex = TextToInt(value);
    } else if (StartsWith(key, "LogMemTableNameLen")) {
        // A raw block that the text does not hold is damage: nothing of it is taken.
        std::string block;
        // The block goes into a local first, so on damage m_pendingMemTable keeps its former
        // value.
        if (!ReadWideBlock(cursor, value, block))
            return LinkageRead::kDamaged;
        m_pendingMemTable = block;
    } else if (StartsWith(key, "LogMemHMI")) {
        m_pendingMemHmi = value;
    } else if (StartsWith(key, "LogMem")) {
        auto cell = std::make_unique<MEMCELL>();
        cell->TargetIndex = m_pendingTargetIndex;
        cell->TableName = m_pendingMemTable;
        cell->HmiName = m_pendingMemHmi;
        ConvertAddressText(value, cell->Descriptor);
        AddLogMem(std::move(cell));
    } else if (StartsWith(key, "LogCondTable")) {
        m_pendingCondTable = value;
    } else if (StartsWith(key, "LogCondHMI")) {
        m_pendingCondHmi = value;
    } else if (StartsWith(key, "LogCond")) {
        // The first group's name is written to the pending member, not just to this cell, so later
        // conditions share it until a LogCondTable line replaces it. With no group read yet the
        // name stays empty and OnLoaded fills it in.
        if (m_pendingCondTable.empty() && !m_groups.empty())
            m_pendingCondTable = m_groups.front()->Name;
        auto cell = std::make_unique<MEMCELL>();
        cell->TableName = m_pendingCondTable;
        cell->HmiName = m_pendingCondHmi;
        ConvertAddressText(value, cell->Descriptor);
        AddLogCond(std::move(cell));
    }
    return LinkageRead::kOk;
}

void CITRpc::OnLoaded()
{
    // The section's condition lines follow its groups, and a condition without a group name
    // takes the first group's: what a condition line read before any group name would have got.
    if (m_groups.empty())
        return;
    CellPosition position = GetLogCondHeadPosition();
    while (position)
        if (MEMCELL* cell = GetNextLogCond(position); cell && cell->TableName.empty())
            cell->TableName = m_groups.front()->Name;
}

// Each result is folded in with &=, which, unlike &&, still makes the next call: after one failed
// line the rest are attempted and the total stays 0.
int CITRpc::WriteSettings(std::FILE* file)
{
    int ok = WriteFileLine(file, SectionLine(kSectionName));
    ok &= CCRpc::WriteSettings(file);
    ok &= WriteKeyLine(file, "ExportMode", m_exportMode);
    for (int i = 0; i < GetGroupCount(); ++i) {
        const CGroupset& group = *m_groups[static_cast<size_t>(i)];
        ok &= WriteKeyLine(file, IndexedKey("GroupName", i), group.Name);
        ok &= WriteKeyLine(file, IndexedKey("GroupScanTime", i), group.ScanTime);
        ok &= WriteKeyLine(file, IndexedKey("GroupTrgMethod", i), group.TrgMethod);
    }
    for (size_t i = 0; i < m_fixedExports.size(); ++i) {
        const CImageExport& item = *m_fixedExports[i];
        const int n = static_cast<int>(i);
        ok &= WriteKeyLine(file, IndexedKey("ImageFixedExportUsage", n), item.Usage);
        ok &= WriteKeyLine(file, IndexedKey("ImageFixedExportName", n), item.Name);
        ok &= WriteKeyLine(file, IndexedKey("ImageFixedExportHMIName", n), item.HMIName);
        ok &= WriteKeyLine(file, IndexedKey("ImageFixedExportScreenID", n), item.ScreenID);
        ok &= WriteKeyLine(file, IndexedKey("ImageFixedExportImageID", n), item.ImageID);
        ok &= WriteKeyLine(file, IndexedKey("ImageFixedExportImageInfo", n), item.ImageInfo);
        // Stays last in the record, since ApplyField stores the record on reading it; a field
        // written after it would land in the following record.
        ok &= WriteKeyLine(file, IndexedKey("ImageFixedExportPathName", n), item.PathName);
    }
    for (size_t i = 0; i < m_variableExports.size(); ++i) {
        const CImageExport& item = *m_variableExports[i];
        const int n = static_cast<int>(i);
        ok &= WriteKeyLine(file, IndexedKey("ImageVarExportUsage", n), item.Usage);
        ok &= WriteKeyLine(file, IndexedKey("ImageVarExportName", n), item.Name);
        ok &= WriteKeyLine(file, IndexedKey("ImageVarExportHMIName", n), item.HMIName);
        ok &= WriteKeyLine(file, IndexedKey("ImageVarExportScreenID", n), item.ScreenID);
        ok &= WriteKeyLine(file, IndexedKey("ImageVarExportImageID", n), item.ImageID);
        ok &= WriteKeyLine(file, IndexedKey("ImageVarExportAddress", n), item.Address);
        ok &= WriteKeyLine(file, IndexedKey("ImageVarExportReadCount", n), item.ReadCount);
        ok &= WriteKeyLine(file, IndexedKey("ImageVarExportController", n), item.Controller);
        ok &= WriteKeyLine(file, IndexedKey("ImageVarExportPathName", n), item.PathName);
        // Comes after the path, and the reader copes with that by setting Key on the record stored
        // last.
        ok &= WriteKeyLine(file, IndexedKey("ImageVarExportKey", n), item.Key);
    }
    ok &= WriteLogItems(file);
    if (GetHmiCount() > 0)
        ok &= WriteHmiSchemes(file);
    // The image list gets its own section, and its header is written even when no HMI follows.
    ok &= WriteFileLine(file, SectionLine(kRealImageSection));
    HmiPosition hmiPosition = GetHmiHeadPosition();
    while (hmiPosition) {
        const CHmi* hmi = GetNextHmi(hmiPosition);
        if (!hmi)
            continue;
        int image = hmi->GetRealImageHeadPosition();
        while (image >= 0) {
            const CRealImageInfo* info = hmi->GetNextRealImageInfo(image);
            if (!info)
                continue;
            // These keys carry no number, so the four lines of an image must stay together and in
            // order; the HMI name is repeated for each image.
            ok &= WriteKeyLine(file, "HMIName", hmi->GetName());
            ok &= WriteKeyLine(file, "ScreenID", info->ScreenID);
            ok &= WriteKeyLine(file, "ImageID", info->ImageID);
            ok &= WriteKeyLine(file, "ElementCount", info->ElementCount);
        }
    }
    return ok;
}
