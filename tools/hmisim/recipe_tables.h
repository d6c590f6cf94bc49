// RecipeTables: the recipe tables an HMI holds (one 16-bit table, numbered 0; 32-bit tables and
// enhanced tables, numbered from 1), each as the raw bytes the recipe commands move, and the
// handlers of those commands (54 / 512 sizes, 55 / 513 read, 53 / 514 write).
#pragma once
#include <cstdint>
#include <filesystem>
#include <map>
#include <mutex>
#include <ostream>
#include <string>
#include <vector>

namespace hmisim {

class HmiSimulator;

enum class RecipeKind { k16, k32, kEnhanced };

class RecipeTables {
public:
    // A piece larger than this is refused (status 1), as a panel does.
    static constexpr uint32_t kMaxPiece = 2048;

    void SetTable(RecipeKind kind, uint32_t number, std::vector<uint8_t> bytes);
    // Empty when there is no such table.
    std::vector<uint8_t> Table(RecipeKind kind, uint32_t number) const;
    // The tables of a kind in number order.
    std::vector<std::vector<uint8_t>> Tables(RecipeKind kind) const;
    void Clear();
    // After this many more recipe read or write requests, the next one closes the connection
    // without a reply (a panel that goes away mid-transfer); negative: never.
    void SetCloseAfterPieces(int pieces);

    // Memory-file lines "recipe <16|32|E> <table> = <bytes in hex>": true when the line is one
    // (applied then), false when it is not a recipe line. `error` is set for a recipe line that
    // cannot be read.
    bool ApplyLine(const std::string& line, std::string* error);
    // Every recipe line of a memory file; other lines are left to the memory. False on a bad
    // recipe line.
    bool LoadFile(const std::filesystem::path& path, std::string* error);
    void SaveLines(std::ostream& out) const;

    // For the handlers: false when the request is to be dropped and the connection closed.
    bool TakePiece();

private:
    mutable std::mutex mutex_;
    std::map<std::pair<RecipeKind, uint32_t>, std::vector<uint8_t>> tables_;
    int closeAfter_ = -1;
};

// Whether a memory-file line is a recipe line.
bool IsRecipeLine(const std::string& line);

void RegisterRecipeHandlers(HmiSimulator& sim);

} // namespace hmisim
