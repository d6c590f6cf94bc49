// The node page without its window: the rows of a linkage's HMI nodes (enable, name, address,
// port, the controller of each serial port), adding and removing nodes, the checks of the rows
// and their store, which carries a rename into every item of the node.
#pragma once
#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

class CCRpc;
class CHmi;

struct NodeRow {
    bool enabled = true;
    std::string name;
    std::string ip;
    std::string port;                         // as the cell holds it
    std::array<std::string, 3> controllers;   // the controllers on COM1..COM3, "n/a" when none
};

class NodePageModel {
public:
    // Message texts by string id.
    enum Text : int {
        kIpText = 113,
        kDuplicateIpText = 166,
        kEmptyText = 167,
        kDuplicateNameText = 168,
        kRemoveQuestionText = 170,
        kNameQuestionText = 198,
        kNoRealImageText = 228,
        kAllDisabledText = 236,
    };
    // Names an item descriptor can hold: "<name>:" before the address, so none of the characters
    // the descriptor readers split at.
    static constexpr std::string_view kReservedNameCharacters = ":[]|#";
    static constexpr const char* kNotApplicable = "n/a";
    // The grid's columns.
    enum Column : int { kColNo = 0, kColEnable, kColName, kColIp, kColPort, kColCom1, kColCom2, kColCom3, kColumns };

    using TextSource = std::function<std::string(int id)>;
    // Texts from the built-in table unless a source is given.
    explicit NodePageModel(TextSource texts = {});

    void SetLinkage(CCRpc* linkage) { m_linkage = linkage; }
    CCRpc* Linkage() const { return m_linkage; }
    // True while a wizard builds the linkage: nothing is asked and a store renames no items.
    void SetNewLinkage(bool isNew) { m_newLinkage = isNew; }
    bool IsNewLinkage() const { return m_newLinkage; }

    // The rows of the linkage's nodes, in list order.
    void Load();
    static NodeRow RowOf(const CHmi& hmi);
    std::vector<NodeRow>& Rows() { return m_rows; }
    const std::vector<NodeRow>& Rows() const { return m_rows; }

    // Appends a node made by the upload dialog to the linkage and a row for it; an alarm linkage
    // gets an empty alarm set with it. An image-transfer linkage refuses a node without real
    // images (message shown). False when nothing was added.
    bool AddNode(std::unique_ptr<CHmi> node);
    // Removes the node of a row (after asking, for an existing linkage) with its alarm set, and
    // the row. False when nothing was removed.
    bool RemoveNode(int row);
    // The HMI search's choice for a row: a different name replaces the row's after a question
    // (for an existing linkage); the address and port always. False for a row without node.
    // `renamed` tells whether the name changed.
    bool ApplySearchResult(int row, const std::string& ip, uint16_t port, const std::string& name, bool& renamed);

    // Checks the rows; shows the first fault and gives its cell.
    struct Fault {
        int row = -1;
        int column = -1;
    };
    bool Validate(Fault* fault = nullptr) const;
    // A name a descriptor can carry: 1 to 32 characters, none of the reserved ones.
    static bool IsValidHmiName(std::string_view name);
    // The port of a cell: 1..65535, else 0.
    static uint16_t PortOf(std::string_view text);

    // Writes the rows into the nodes. Items of nodes gone are dropped (kinds 1, 2 and 5); a
    // rename moves every item, condition, recipe and image of the node to the new name, also when
    // two nodes swap their names. Marks the linkage modified when anything changed.
    void Store();

private:
    std::string Text(int id) const;
    bool Refuse(int id, const std::string& caption, const Fault& where, Fault* fault) const;
    bool Refuse(const std::string& text, const std::string& caption, const Fault& where, Fault* fault) const;
    void PurgeOrphanItems();

    TextSource m_texts;
    CCRpc* m_linkage = nullptr;
    bool m_newLinkage = true;
    std::vector<NodeRow> m_rows;
};

// Rewrites the HMI name at the head of a descriptor ("Old:W[...]" becomes "New:W[...]"); a
// descriptor that does not name `oldName` of `linkage` (one without a name, one naming another
// node) is left as it is. True when rewritten.
bool RenameDescriptorHmi(const CCRpc& linkage, std::string& descriptor, std::string_view oldName,
                         std::string_view newName);
