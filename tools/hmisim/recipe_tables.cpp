// The simulated HMI's recipe tables and the handlers of the recipe commands.
#include "tools/hmisim/recipe_tables.h"

#include <fstream>
#include <sstream>

#include "tools/hmisim/hmi_simulator.h"
#include "tools/hmisim/sim_memory.h"

namespace hmisim {

void RecipeTables::SetTable(RecipeKind kind, uint32_t number, std::vector<uint8_t> bytes)
{
    std::lock_guard<std::mutex> lock(mutex_);
    tables_[{kind, number}] = std::move(bytes);
}

// Hands out a copy, so callers work on it without the lock; a change has to go back through
// SetTable, as Write does.
std::vector<uint8_t> RecipeTables::Table(RecipeKind kind, uint32_t number) const
{
    std::lock_guard<std::mutex> lock(mutex_);
    const auto it = tables_.find({kind, number});
    return it == tables_.end() ? std::vector<uint8_t>{} : it->second;
}

std::vector<std::vector<uint8_t>> RecipeTables::Tables(RecipeKind kind) const
{
    std::lock_guard<std::mutex> lock(mutex_);
    std::vector<std::vector<uint8_t>> out;
    // The map sorts by kind and then by number, which gives the number order within the kind.
    for (const auto& [key, bytes] : tables_) {
        if (key.first == kind)
            out.push_back(bytes);
    }
    return out;
}

// The countdown in closeAfter_ is left as it is.
void RecipeTables::Clear()
{
    std::lock_guard<std::mutex> lock(mutex_);
    tables_.clear();
}

void RecipeTables::SetCloseAfterPieces(int pieces)
{
    std::lock_guard<std::mutex> lock(mutex_);
    closeAfter_ = pieces;
}

bool RecipeTables::TakePiece()
{
    std::lock_guard<std::mutex> lock(mutex_);
    if (closeAfter_ < 0)
        return true;
    // The count stays at 0 rather than going below, as a negative value means no limit. Set to 2,
    // two requests pass and every later one is dropped until it is set again.
    if (closeAfter_ == 0)
        return false;
    --closeAfter_;
    return true;
}

bool IsRecipeLine(const std::string& line)
{
    size_t at = line.find_first_not_of(" \t");
    // The npos test comes first because compare throws on a start past the end.
    return at != std::string::npos && line.compare(at, 7, "recipe ") == 0;
}

bool RecipeTables::ApplyLine(const std::string& line, std::string* error)
{
    if (!IsRecipeLine(line))
        return false;
    const size_t equals = line.find('=');
    std::istringstream head(line.substr(0, equals == std::string::npos ? line.size() : equals));
    std::string word, kindText;
    long long number = -1;
    head >> word >> kindText >> number;
    std::vector<uint8_t> bytes;
    // Left unset for an unknown kind; number is -1 then, so the check below returns before kind is
    // used.
    RecipeKind kind;
    if (kindText == "16")
        kind = RecipeKind::k16;
    else if (kindText == "32")
        kind = RecipeKind::k32;
    else if (kindText == "E" || kindText == "e")
        kind = RecipeKind::kEnhanced;
    else
        number = -1;
    if (equals == std::string::npos || number < 0 || number > 0xFFFF ||
        !ParseHexBytes(line.substr(equals + 1), &bytes)) {
        if (error)
            *error = "expected recipe <16|32|E> <table> = <bytes hex>";
        return true;
    }
    SetTable(kind, static_cast<uint32_t>(number), std::move(bytes));
    return true;
}

bool RecipeTables::LoadFile(const std::filesystem::path& path, std::string* error)
{
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        *error = "cannot open " + path.string();
        return false;
    }
    std::string line;
    for (int number = 1; std::getline(in, line); ++number) {
        std::string lineError;
        // ApplyLine returns true for a broken recipe line as well, so only the error text tells it
        // apart. Tables from the lines before it stay set.
        if (ApplyLine(line, &lineError) && !lineError.empty()) {
            *error = path.string() + ":" + std::to_string(number) + ": " + lineError;
            return false;
        }
    }
    return true;
}

void RecipeTables::SaveLines(std::ostream& out) const
{
    std::lock_guard<std::mutex> lock(mutex_);
    for (const auto& [key, bytes] : tables_) {
        const char* kind = key.first == RecipeKind::k16 ? "16" : key.first == RecipeKind::k32 ? "32" : "E";
        out << "recipe " << kind << ' ' << key.second << " = " << FormatHexBytes(bytes) << '\n';
    }
}

namespace {

// Appends each table's size as four little-endian bytes and puts the number of tables in param2:
// tables of 100 and 6 bytes give 64 00 00 00 06 00 00 00 and 2. The caller sets param1.
void Sizes(const Request& req, Reply& reply, RecipeKind kind)
{
    uint32_t count = 0;
    for (const auto& table : req.sim.Recipes().Tables(kind)) {
        const size_t at = reply.payload.size();
        reply.payload.resize(at + 4);
        PutU32LE(reply.payload.data() + at, static_cast<uint32_t>(table.size()));
        ++count;
    }
    reply.header.param2 = count;
}

void HandleSize(const Request& req, Reply& reply)
{
    // Any value but 32 is answered as 16, and the reply names the kind used.
    const bool wide = req.header.param1 == 32;
    reply.header.param1 = wide ? 32 : 16;
    Sizes(req, reply, wide ? RecipeKind::k32 : RecipeKind::k16);
}

void HandleLayout(const Request& req, Reply& reply)
{
    reply.header.param1 = 0;
    Sizes(req, reply, RecipeKind::kEnhanced);
}

// The kind of the table a 55 / 53 request names: table 0 is the 16-bit one.
RecipeKind KindOf(uint32_t table, bool enhanced)
{
    return enhanced ? RecipeKind::kEnhanced : table == 0 ? RecipeKind::k16 : RecipeKind::k32;
}

// Runs before the request is checked, so a request refused with status 1 uses up the count too.
bool TakeOrDrop(const Request& req, Reply& reply)
{
    if (req.sim.Recipes().TakePiece())
        return true;
    reply.send = false;
    reply.closeAfter = true;
    return false;
}

void Read(const Request& req, Reply& reply, bool enhanced)
{
    if (!TakeOrDrop(req, reply))
        return;
    // Refusal is the default; the status turns 0 once every check has passed.
    reply.header.status = 1;
    if (req.payload.size() < 8)
        return;
    const uint32_t offset = GetU32LE(req.payload.data()), length = GetU32LE(req.payload.data() + 4);
    const std::vector<uint8_t> table = req.sim.Recipes().Table(KindOf(req.header.param1, enhanced), req.header.param1);
    // The offset is compared with the size first, or the unsigned subtraction would wrap. In a
    // 100-byte table, offset 96 with length 4 passes and length 5 does not; a table that does not
    // exist is empty, so every read of it is refused.
    if (length == 0 || length > RecipeTables::kMaxPiece || offset > table.size() || length > table.size() - offset)
        return;
    reply.header.status = 0;
    reply.payload.assign(table.begin() + offset, table.begin() + offset + length);
}

void Write(const Request& req, Reply& reply, bool enhanced)
{
    if (!TakeOrDrop(req, reply))
        return;
    reply.header.status = 1;
    if (req.payload.size() < 8)
        return;
    const uint32_t offset = GetU32LE(req.payload.data()), length = GetU32LE(req.payload.data() + 4);
    // The data after the 8 bytes of offset and length has to match length exactly, which keeps the
    // copy below inside the table.
    if (length == 0 || length > RecipeTables::kMaxPiece || req.payload.size() - 8 != length)
        return;
    const RecipeKind kind = KindOf(req.header.param1, enhanced);
    std::vector<uint8_t> table = req.sim.Recipes().Table(kind, req.header.param1);
    // An enhanced table keeps its layout; the others take what the PC sends from their start on.
    if (enhanced ? (table.empty() || offset > table.size() || length > table.size() - offset) : offset > table.size())
        return;
    // A 10-byte table takes 4 bytes at offset 10 and grows to 14; offset 11 was refused above, so
    // no gap arises. An enhanced table never gets longer here.
    if (table.size() < size_t{offset} + length)
        table.resize(size_t{offset} + length);
    std::copy(req.payload.begin() + 8, req.payload.end(), table.begin() + offset);
    req.sim.Recipes().SetTable(kind, req.header.param1, std::move(table));
    reply.header.status = 0;
}

} // namespace

void RegisterRecipeHandlers(HmiSimulator& sim)
{
    sim.SetHandler(kRpcRecipeSize, HandleSize);
    sim.SetHandler(kRpcRecipeLayout, HandleLayout);
    // The lambdas fix the enhanced flag, so one Read and one Write serve both command pairs.
    sim.SetHandler(kRpcRecipeRead, [](const Request& req, Reply& reply) { Read(req, reply, false); });
    sim.SetHandler(kRpcRecipeReadEnhanced, [](const Request& req, Reply& reply) { Read(req, reply, true); });
    sim.SetHandler(kRpcRecipeWrite, [](const Request& req, Reply& reply) { Write(req, reply, false); });
    sim.SetHandler(kRpcRecipeWriteEnhanced, [](const Request& req, Reply& reply) { Write(req, reply, true); });
}

} // namespace hmisim
