// The recipe file converter without its window: the CSV files lying in the source folders of the
// recipe linkages' used export items, the binary file each one becomes, and the conversion of the
// rows the user ticked.
#pragma once
#include <functional>
#include <string>
#include <vector>

class CCRpc;

struct RecipeConvertRow {
    bool checked = false;
    std::string source; // the CSV file's full path
};

class RecipeConverterModel {
public:
    enum Text : int { kOverwriteText = 193, kParseErrorText = 239 };
    using TextSource = std::function<std::string(int id)>;
    explicit RecipeConverterModel(TextSource texts = {});

    // Lists the CSV files of the source folders of every used export item of the recipe linkages
    // given (active or not), in list order; a file met twice (names compared without regard to
    // case) is listed once. A folder that cannot be read adds nothing.
    void List(const std::vector<CCRpc*>& linkages);
    std::vector<RecipeConvertRow>& Rows() { return m_rows; }
    const std::vector<RecipeConvertRow>& Rows() const { return m_rows; }
    void CheckAll(bool checked);

    // The binary file a source becomes: beside it, its name without the last extension followed
    // by ".rcp" ("a.b.csv" gives "a.b.rcp"), the name a variable export asks for.
    static std::string TargetOf(const std::string& source);

    struct Outcome {
        int converted = 0;
        int declined = 0;
        int failed = 0;
        int handled = 0; // every ticked row, whatever became of it
    };
    // Converts the ticked rows in order. Without `overwriteAll` an existing target is replaced
    // only after the user said Yes. A failed conversion is shown and the next row follows; a row
    // whose target another row of this pass wrote already is refused with a message. `progress`
    // hears the count of rows handled after each.
    Outcome Convert(bool overwriteAll, char separator, const std::function<void(int handled)>& progress = {});

private:
    std::string Text(int id) const;

    TextSource m_texts;
    std::vector<RecipeConvertRow> m_rows;
};
