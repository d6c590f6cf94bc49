// CDBRpc: construction, copies and the table list.
#include "linkages/database/db_rpc.h"

CDBRpc::CDBRpc()
{
    SetKind(kLinkageDatabase);
    SetLogLimited(0);
    SetModified(0);
    SetLinkageName(kDefaultLinkageName);
}

CDBRpc::CDBRpc(const CDBRpc& other) : CDBRpc()
{
    SetModified(other.IsModified());
    SetActiveFlag(other.GetActiveFlag());
    SetLinkageName(other.GetLinkageName());
    m_dsn = other.m_dsn;
    m_uid = other.m_uid;
    m_pwd = other.m_pwd;
    m_dbType = other.m_dbType;
    SetLogLimited(other.GetLogLimited());
    SetLogTimes(other.GetLogTimes());
    CopyHmisAndItems(other);
    for (const auto& table : other.m_tables)
        m_tables.push_back(std::make_unique<CTableset>(*table));
}

CDBRpc::~CDBRpc()
{
    // The writer's rows use the connection and the failure record below: it ends first.
    StopWriter(0);
    // The HMIs' cache threads write the word buffer and the tables only point at HMIs: the
    // recordsets go before the connection, the HMIs (in the base) after the tables.
    ReleaseRecordsets();
    RemoveAllTablesets();
}

CTableset* CDBRpc::AddTableset(std::unique_ptr<CTableset> table)
{
    if (!table)
        return nullptr;
    m_tables.push_back(std::move(table));
    return m_tables.back().get();
}

CTableset* CDBRpc::GetTableset(int index) const
{
    return index >= 0 && index < GetTablesetCount() ? m_tables[static_cast<size_t>(index)].get() : nullptr;
}

CTableset* CDBRpc::FindTableset(std::string_view name) const
{
    return GetTableset(FindTableIndex(name));
}

const std::string* CDBRpc::GetTableName(int index) const
{
    const CTableset* table = GetTableset(index);
    return table ? &table->TableName : nullptr;
}

int CDBRpc::FindTableIndex(std::string_view name) const
{
    for (int i = 0; i < GetTablesetCount(); ++i) {
        if (m_tables[static_cast<size_t>(i)]->TableName == name)
            return i;
    }
    return -1;
}

void CDBRpc::RemoveAllTablesets()
{
    m_tables.clear();
}

void CDBRpc::ReleaseRecordsets()
{
    for (auto& recordset : m_recordsets) {
        if (recordset && recordset->IsConnectionOpen())
            recordset->Close();
    }
    m_recordsets.clear();
}

int CDBRpc::HasTableField(std::string_view table, std::string_view column) const
{
    const CTableset* found = FindTableset(table);
    return found && found->FindFieldIndex(column) >= 0 ? 1 : 0;
}

const std::string* CDBRpc::FindLogMemDescriptor(std::string_view table, int targetIndex) const
{
    if (targetIndex < 0)
        return nullptr;
    CellPosition position = GetLogMemHeadPosition();
    while (position) {
        const MEMCELL* cell = GetNextLogMem(position);
        if (cell && cell->TableName == table && cell->TargetIndex == targetIndex)
            return &cell->Descriptor;
    }
    return nullptr;
}
