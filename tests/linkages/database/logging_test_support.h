// Pieces of the database kinds' tests: a linkage's tables and items built in code, the
// simulated HMI's memory at a prepared item's address, and rows read back over a connection of
// the test's own.
#pragma once
#include <gtest/gtest.h>

#include <cstdio>
#include <exception>
#include <memory>
#include <span>
#include <string>
#include <thread>
#include <vector>

#include "linkages/database/db_ex_rpc.h"
#include "linkages/database/db_rpc.h"
#include "platform/clock.h"
#include "tests/support/linkage_items.h"
#include "tools/hmisim/hmi_simulator.h"

namespace dbtest {

inline constexpr const char* kStampFormat = "%y-%m-%d %H:%M:%S";

inline CTableset* AddTable(CDBRpc& link, const std::string& name, int method, bool stamp = true)
{
    auto table = std::make_unique<CTableset>();
    table->SetTableName(name);
    table->SetTrgMethod(method);
    if (stamp)
        table->AddField("Stamp", kStampFormat, 1);
    return link.AddTableset(std::move(table));
}

inline void AddItem(CDBRpc& link, const std::string& hmi, const std::string& table, int column,
                    const std::string& descriptor)
{
    linktest::AddMemoryItem(link, hmi, table, column, descriptor);
}

inline void AddCondition(CDBRpc& link, const std::string& hmi, const std::string& table, const std::string& descriptor)
{
    linktest::AddConditionItem(link, hmi, table, descriptor);
}

// A row of an exchange linkage's address list: the panel's words for one item of the table.
inline ADDRDATA AddressRow(const std::string& table, const std::string& item, const std::string& address,
                           const std::string& count, int type)
{
    ADDRDATA row;
    row.TableName = table;
    row.ItemName = item;
    row.Address = address;
    row.ReadCount = count;
    row.Controller = "Internal Memory";
    row.Type = type;
    return row;
}

// An exchange linkage's table whose rows the panels find by their text in `keyColumn`, with
// the outcome of a query (and of an update, with `updateResult`) told in a result word.
inline CTableset* AddKeyedTable(CDBExRpc& link, const std::string& name, const std::string& keyColumn,
                                bool updateResult)
{
    auto table = std::make_unique<CTableset>();
    table->SetTableName(name);
    table->SetQueryItem("CHAR", keyColumn);
    table->SetHasQueryResult(1);
    if (updateResult)
        table->SetHasUpdateResult(1);
    return link.AddTableset(std::move(table));
}

// A linkage on the data source with the HMI "HMI1" (not connected to) and one periodic table of
// one item, as the pages' tests open it from a project file.
inline CDBRpc OneTableLinkage(const std::string& name, const std::string& dsn, const std::string& table)
{
    CDBRpc linkage;
    linkage.SetLinkageName(name);
    linkage.SetDbType(kDbTypeBrackets);
    linkage.SetDsn(dsn);
    linkage.AddHmi(linktest::LoopbackHmi("HMI1", 4000));
    AddTable(linkage, table, kTrgPeriodic);
    AddItem(linkage, "HMI1", table, 1, "HMI1:W[UNSIGNED%5.0|$100]");
    return linkage;
}

// The prepared memory or condition item of the HMI at that address, or nullptr.
inline tagXCell* FindCell(CHmi& hmi, const std::string& address)
{
    for (int i = 0; i < hmi.GetMemoryItemCount(); ++i)
        if (hmi.GetMemoryItem(i)->address == address)
            return hmi.GetMemoryItem(i);
    for (int i = 0; i < hmi.GetConditionItemCount(); ++i)
        if (hmi.GetConditionItem(i)->address == address)
            return hmi.GetConditionItem(i);
    return nullptr;
}

// Puts bytes into the simulated HMI's memory at a prepared item's address.
inline void SetSimMemory(hmisim::HmiSimulator& sim, CHmi& hmi, const std::string& address,
                         const std::vector<uint8_t>& bytes)
{
    const tagXCell* cell = FindCell(hmi, address);
    ASSERT_NE(cell, nullptr) << address;
    ASSERT_GE(cell->packet.size(), kAddressRecordSize);
    const AddressRecord record = MakeAddressRecord(std::span(cell->packet.data(), kAddressRecordSize));
    if (cell->dataType == kCellBit)
        sim.Memory().WriteBits(record, bytes);
    else
        sim.Memory().Write(record, bytes);
}

inline void SetSimWord(hmisim::HmiSimulator& sim, CHmi& hmi, const std::string& address, uint16_t value)
{
    SetSimMemory(sim, hmi, address, {static_cast<uint8_t>(value), static_cast<uint8_t>(value >> 8)});
}

// The rows of a query as texts, on an open connection.
inline std::vector<std::vector<std::string>> QueryRows(CADODatabase& db, const std::string& sql)
{
    CADORecordset rs(db);
    rs.Open(sql, CADORecordset::ModeQueryText);
    std::vector<std::vector<std::string>> rows;
    for (; !rs.IsEof(); rs.MoveNext()) {
        std::vector<std::string> row(static_cast<size_t>(rs.GetFieldCount()));
        for (int i = 0; i < rs.GetFieldCount(); ++i)
            rs.GetFieldTextAt(static_cast<int16_t>(i), row[static_cast<size_t>(i)]);
        rows.push_back(std::move(row));
    }
    return rows;
}

// The same on a connection of its own, on a thread of its own: where the program's window is up,
// no database call may wait on its thread.
inline std::vector<std::vector<std::string>> QueryRows(const std::string& connection, const std::string& sql)
{
    std::vector<std::vector<std::string>> rows;
    std::exception_ptr failure;
    std::thread([&] {
        try {
            CADODatabase db;
            db.Open(connection);
            rows = QueryRows(db, sql);
        } catch (...) {
            failure = std::current_exception();
        }
    }).join();
    if (failure)
        std::rethrow_exception(failure);
    return rows;
}

// A time as the stamp columns hold it.
inline std::string StampText(const platform::SystemTime& t)
{
    char text[48];
    std::snprintf(text, sizeof text, "%04d-%02d-%02d %02d:%02d:%02d", t.wYear, t.wMonth, t.wDay, t.wHour, t.wMinute,
                  t.wSecond);
    return text;
}

} // namespace dbtest
