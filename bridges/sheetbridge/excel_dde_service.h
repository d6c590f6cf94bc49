// The bridge's answer to DDE conversations with the service "EXCEL": the system topic and one
// topic per sheet, whose items are cells in the locale's R1C1 notation.
#pragma once
#include "platform/dde.h"

namespace sheetbridge {

class ExcelDdeService : public platform::DdeServer {
public:
    bool Connect(std::string_view topic, uint64_t& context) override;
    uint32_t Request(uint64_t context, std::string_view item, uint32_t format, std::string& reply) override;
    uint32_t Poke(uint64_t context, std::string_view item, uint32_t format, std::string_view data) override;

    // "R5C3" (or the locale's form of it) as row and column; false for anything else.
    static bool ParseCellItem(std::string_view item, int& row, int& column);
};

} // namespace sheetbridge
