/*
 * Fills the password rows from the app's login HMIs and keeps them in step with the tick.
 * CopyFirst marks what it copies, and SetSame clears only marked rows when unticked. g_remembered
 * carries an accepted tick and its password from one AuthorModel to the next within the process.
 */
#include "run/author_model.h"

#include "hmi/hmi.h"
#include "linkage/ccrpc.h"
#include "run/telvium_app.h"

namespace {

// The tick of the last accepted question of this program run, and the password it sent.
struct Remembered {
    bool same = false;
    std::string password;
};
Remembered g_remembered;

} // namespace

AuthorModel::AuthorModel(CTelviumApp& app)
{
    const bool autorun = app.GetAutorun() == 1;
    app.ForEachLoginHmi([&](CCRpc& linkage, CHmi& hmi) {
        m_rows.push_back({linkage.GetLinkageName(), hmi.GetName(), autorun ? hmi.GetPassword() : std::string()});
    });
    // The stored passwords are each HMI's own: a remembered tick would send No.1's to all.
    if (autorun || !g_remembered.same || m_rows.empty())
        return;
    m_same = true;
    m_rows.front().password = g_remembered.password;
    CopyFirst();
}

bool AuthorModel::EditPassword(int row, const std::string& text)
{
    if (row < 0 || row >= RowCount() || !RowEditable(row))
        return false;
    Row& edited = m_rows[static_cast<size_t>(row)];
    edited.password = text;
    edited.copied = false;
    if (m_same && row == 0)
        CopyFirst();
    return true;
}

void AuthorModel::SetSame(bool ticked)
{
    if (ticked == m_same)
        return;
    m_same = ticked;
    if (ticked) {
        CopyFirst();
        return;
    }
    // No.1 is never marked as copied and keeps its text; a row typed before ticking was
    // overwritten by the copy, so it ends empty.
    for (Row& row : m_rows)
        if (row.copied) {
            row.password.clear();
            row.copied = false;
        }
}

void AuthorModel::Accepted() const
{
    // Without the tick the password is stored empty, so an earlier one does not linger.
    g_remembered.same = m_same && !m_rows.empty();
    g_remembered.password = g_remembered.same ? m_rows.front().password : std::string();
}

void AuthorModel::ForgetSession()
{
    g_remembered = {};
}

void AuthorModel::CopyFirst()
{
    // Starting at 1 also covers no rows at all: front() is then not reached.
    for (size_t r = 1; r < m_rows.size(); ++r) {
        m_rows[r].password = m_rows.front().password;
        m_rows[r].copied = true;
    }
}
