// What the HMI password question of Run holds and does, without its widgets: one row per HMI
// that an active linkage uses and may connect to, and the "all passwords are the same password
// under No.1" tick. What a row shows is what is sent: the tick copies No.1's password into every
// other row, each edit of No.1 goes on copying it, and unticking clears what the tick copied.
// The tick is remembered for the next opening in this program run together with the password it
// sent, so the tick and the rows agree when the question opens: both remembered, or neither.
#pragma once
#include <string>
#include <vector>

class CTelviumApp;

class AuthorModel {
public:
    struct Row {
        std::string linkage;
        std::string hmi;
        std::string password;
        // Filled by the tick, not typed: unticking clears it.
        bool copied = false;
    };

    // The rows of the project's active linkages. Under /Autorun the stored passwords, each its
    // own HMI's, and no tick; otherwise what this run of the program remembers.
    explicit AuthorModel(CTelviumApp& app);

    const std::vector<Row>& Rows() const { return m_rows; }
    int RowCount() const { return static_cast<int>(m_rows.size()); }
    bool SameTicked() const { return m_same; }
    // Under the tick only No.1 takes typing: the others show its copy.
    bool RowEditable(int row) const { return row == 0 || !m_same; }

    // The user's typing; false (nothing changed) for a row that does not take it.
    bool EditPassword(int row, const std::string& text);
    void SetSame(bool ticked);
    // Every row logged in with what it shows: remembered for the next opening.
    void Accepted() const;

    // Forgets what the earlier openings left (a new program run).
    static void ForgetSession();

private:
    void CopyFirst();

    std::vector<Row> m_rows;
    bool m_same = false;
};
