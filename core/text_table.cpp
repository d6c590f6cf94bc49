/*
 * Turns numeric string ids into message texts and fills in their placeholders. LoadTextFrom is the
 * way in for a translated text: it asks the language module first and falls back to BuiltInText,
 * which searches the constant table kTexts. FormatText is a separate step that takes a finished
 * template, from either source, and puts the arguments in. The table is fixed at compile time and
 * the functions keep nothing between calls, so they need no set-up and no order among themselves.
 */
#include "core/text_table.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <utility>

#include "platform/dynamic_library.h"

namespace {

// The number is a key and not an index: ids have gaps (104 is followed by 107), so an entry is
// found by search and never by position. A new entry has to go where its id belongs. The order of
// the placeholders in a text is the order in which the caller passes arguments to FormatText; 119,
// for example, takes two names and then a number. Rewording a text so that its placeholders swap
// places means changing its callers too.
constexpr std::pair<int, std::string_view> kTexts[] = {
    {100, "OLE initialization failed.  Make sure that the OLE libraries are the correct version."},
    {101, "The connected firmware version of HMI (IP:%s) is lower than Telvium support version (Ver:%s)  ! Please "
          "exexute the \"Update Firmware Tool\" application to updrae the version of HMI."},
    {102, "Resume"},
    {103, "The excel will re-load the project. Could you want to continue ? (y/n)"},
    {104, "Please layout excel and then click close button to next step."},
    {107, "Now is running in Wizard/Setting mode\nPlease terminate the current status so that all function could be "
          "enabled."},
    {108, "The data should be deleted, Could you want to continue (y/n) ?"},
    {109, "Could you want to exit the Wizard - Logging (y/n) ?"},
    {111, "Are you sure you want to delete this item (y/n) ?"},
    {112, "Please select a file from disk !"},
    {113, "Please input correct IP address."},
    {114, "Interval save time colud not be zero !"},
    {115, "Please input new file name !"},
    {116, "The selection Excel file is not exist !"},
    {117, "Please don't close the excel application while wizard starting !"},
    {119, "HMI [%s][%s:%d] password input fail"},
    {120, "Connect Fail !  Please check wire and re-connect !"},
    {121, "Please check output path. The path is not exist !!"},
    {124, "Standard"},
    {125, "Customize..."},
    {131, "Please check file format. The file name can't accept the following characters : / \\ : * ? < > |"},
    {132, "Please check format of time stamp. The format can not be allowed."},
    {135, "Please cancel input status then click close button to next step."},
    {136, "The select file is not exist"},
    {137, "Unsupport start cell in column of A"},
    {139, "Unsupport start cell in row of 1"},
    {140, "The sheet is disappear, please click Edit Template button to insert a new sheet."},
    {141, "The document has been changed, are you sure you want to save your changes ?"},
    {142, "The template sheet is incorrect !! The sheet has been assigned as invisible."},
    {143, "Could you want to continue edit template (y/n) ? If you click the \"No\" button, the template will not "
          "save."},
    {144, "The Data Source (DSN or Driver) is empty !!"},
    {147, "The Table name is empty !!"},
    {148, "Connect the DSN (%s) fail !! Please check the wire or ODBC setting."},
    {150, "Open database fail !"},
    {151, "The query only support SELECT SQL command !"},
    {154, "The exception will occur when executed the SQL Command !! \nThe logging procedure will done."},
    {155, "The Field name is duplicated !!"},
    {156, "The Table name is invalidate !!"},
    {157, "Output"},
    {158, "The field has been duplicated with in Time stamp !"},
    {159, "The Table name is duplicated !!"},
    {160, "The format of item(%s) is invalidated  !!(all formats only support  2 words other than Char)."},
    {161, "The address of item(%s) is invalidated  !!"},
    {166, "Duplicated IP Address. The IP address has been registered"},
    {167, "The node is empty. At least, you must be added one node."},
    {168, "Duplicated HMI Name. The HMI Name has been exist."},
    {169, "The address is empty. At least, you must be registered one address."},
    {170, "All settings will disappear when the node has been deleted. Are you sure you want to continue (y/n) ?"},
    {171, "Pause"},
    {172, "Duplicated Linkage Name. The Linkage Name has been registered"},
    {173, "Are you sure you want to remove this linkage (y/n) ?"},
    {174, "The Telvium could be supported only one type active linkage. \nThe same type linkages could not be "
          "accepted. \n(or At least, you must be actived only one linkage)."},
    {175, "The document would be closed ! Are you want to continue (y/n) ?"},
    {177, "The mail server name is invalidate !!"},
    {178, "The Item(%d) of Address book is invalidate !!"},
    {179, "Please enter correctly value and then click Close button to save."},
    {180, "The recipe data is incorrect, please check the input Length and Group !!"},
    {181, "Please check table name and field name !! The registered time stamp is duplicated."},
    {182, "The procedure over because the EXCEL application has been closed."},
    {183, "The Excel attempt to establish a conversation has failed."},
    {184, "Duplicated Recipe Name. The Recipe Name has been registered"},
    {185, "The Recipe name is empty. Please check Recipe name."},
    {186, "The address could not be accepted Bit size!"},
    {187, "Please check file name. The file name is invalidate."},
    {188, "Please check path name. The path name is invalidate."},
    {189, "Fail to create the project. Please check the file name and file path."},
    {190, "Duplicated input address. The input address has been registered."},
    {191, "The logging procedure has been aborted ! \nPlease cancel the focus of cell in Excel and then click Resume "
          "function to continue."},
    {193, "The %s file is exist !! Could you want to overwrite it (y/n) ?"},
    {198, "The HMI name is different with current used ! Are you want to replace it (y/n) ?"},
    {199, "The scan time over/under range.  (at least >= 500 ms)"},
    {200, "Excel transaction timout !! \nPlease cancel the focus of cell in Excel and then click 'Yes' to continue or "
          "click 'No' to stop it !"},
    {202, "The runtime shortcut is exist !! Do you want to overwrite it (y/n) ?"},
    {203, "Install runtime shortcut success !"},
    {204, "Uninstall runtime shortcut success !"},
    {205, "Are you want to remove the runtime shortcut (y/n) ?"},
    {206, "No response from HMI [%s][%s:%d]! Please check the connect wire first."},
    {208, "The %s is word trigger address, the Telvium now is unsupport !"},
    {211, "Are you want to remove the sheet (y/n) ?"},
    {212, "The position record is found ! Are you want to clear the position reocrd (y/n) ?"},
    {213, "The position record is not found !"},
    {215, "This %s contains HMI which determines the time and date of other HMIs.\n\nPlease choose Tool -> Option "
          "-> Synchronize (Menu Bar) to cancel the synchronization settings."},
    {216, "The numbers of data sheets do not correctly match current setting! Are you want to continue (y/n) ?"},
    {217, "The Telvium will at least need to one sheet to log data !"},
    {219, "The file  \"%s\"  does not exist ! \n\nPlease delete this item and then append the correct path of recipe "
          "file."},
    {225, "The screen id and image id are duplicate!"},
    {226, "Some errors happen during transferring for hmi"},
    {227, "Some connection errors happen during transferring for hmi"},
    {228, "The qzm project file doesn't contain any real image."},
    {229, "There are  too many trigger conditions in HMI:[%s], the one HMI only support one query trigger and one update "
          "trigger !"},
    {230, "The excel version of the Telvium project file does not support for current PC! Please install newer excel "
          "version (%s)"},
    {231, "Detect the change of the using database. Do you want to update now?"},
    {232, "All the settings in the ODBC setting would been Update! Do you want to continue?"},
    {233, "The dsn would be changed! All the related data would be changed! Do you want to continue?"},
    {234, "The sheet%d is protected, please first unprotect this sheet !"},
    {235, "Please add at least one table!!"},
    {236, "The nodes are all disabled. At least, you must be enabled one node."},
    {237, "Once you change the language, the Telvium will restart. Do you want to change language? (y/n)"},
    {238, "The begin cell is less than the end cell!"},
    {239, "The file [%s] can not be opened or parsed. Please check again. "},
    {240, "This function only supports RCP 16bits"},
    {241, "There are  exceed 3 trigger conditions in HMI:[%s]. It may affect the performance of HM!"},
    {242, "Create output path failure. Please create the out path manually !!"},
    {245, "The CSV file [%s] parses error.\nDo you choose the correct csv separator in the option?.\nPlease check "
          "again."},
    {247, "The function only supports for csv separator ','"},
    {248, "HMI password input fail"},
    {259, "This TDX file cannot be open here. Please use %s version Telvium to open it."},
    {260, "The sheet range value (%s) is incorrect !"},
    {261, "The HMI(IP:%s) unsupport check version for Firmware ! Please exexute the \"Update Firmware Tool\" "
          "application to updrae the version of HMI."},
    {306, "Edit"},
};

// The ids are looked up by binary search; the table is kept in id order.
constexpr bool InIdOrder()
{
    // Each entry is compared with the one before it, so the loop starts at 1. The test is >= and
    // not >, which refuses equal ids as well: 104 then 107 passes, 107 then 107 fails. Without
    // that, a second entry with the same id could never be reached by the search.
    for (size_t i = 1; i < std::size(kTexts); ++i)
        if (kTexts[i - 1].first >= kTexts[i].first)
            return false;
    return true;
}
// Checked while compiling, so a misplaced entry stops the build instead of making some ids
// impossible to find at run time.
static_assert(InIdOrder(), "the text table must be in id order");

// A language module's text is at most this long (the buffers of the string loader held 256).
constexpr int kModuleTextMax = 1024;

} // namespace

// The view points into string literals, so it stays valid for the whole run and the caller need
// not copy it. No entry has an empty text, so an empty result can only mean an unknown id.
std::string_view BuiltInText(int id)
{
    const auto* end = std::end(kTexts);
    // Finds the first entry whose id is not less than the wanted one, which need not be a match:
    // 105 stops at the entry for 107, and 307 runs to the end. The comparison takes an entry on
    // the left and a bare id on the right, so no dummy entry has to be built for the search.
    const auto* it = std::lower_bound(std::begin(kTexts), end, id,
                                      [](const std::pair<int, std::string_view>& entry, int key) { return entry.first < key; });
    // The end test has to come first, because there is no entry to read at the end. The id test
    // then turns the near miss of 105 on 107 into an empty view.
    return it != end && it->first == id ? it->second : std::string_view{};
}

// Every way the module can fail to answer leads to the built-in text: no module, one that is not
// loaded, a negative id, a missing export, or a length of zero or less. The caller gets its own
// string and so does not depend on the module staying loaded.
std::string LoadTextFrom(const platform::DynamicLibrary* module, int id)
{
    // The pointer is tested before it is used. Negative ids are kept from the module because the
    // export takes an unsigned id, and -1 would arrive there as 4294967295.
    if (module && module->IsLoaded() && id >= 0) {
        if (const auto load = module->Function<PFN_LoadLanguageText>(kLoadLanguageTextExport)) {
            // One byte more than the longest text, for the terminator. The zero fill means that
            // bytes the module leaves unwritten read as the end of the text.
            std::array<char, kModuleTextMax + 1> buffer{};
            // The size passed is the whole buffer, 1025, since the export counts the terminator in
            // it. The returned length serves only as an upper limit: the text ends at its first
            // zero byte, so a module that returns 10 for "Edit" still gives four characters, and
            // one that returns 2000 is cut at 1024.
            const int length = load(static_cast<unsigned>(id), buffer.data(), static_cast<int>(buffer.size()));
            // A module that claims more than it could have written is not trusted past the buffer.
            if (length > 0)
                return std::string(buffer.data(), strnlen(buffer.data(), std::min<size_t>(length, kModuleTextMax)));
        }
    }
    // An id that the table lacks too gives an empty string, not an error.
    return std::string(BuiltInText(id));
}

// Works in one pass from left to right and copies arguments as they are, so a "%s" inside an
// argument is not expanded again. Numbers must already be text when they are passed. "%s-%d%%"
// with "A" and "5" gives "A-5%".
std::string FormatText(std::string_view format, std::initializer_list<std::string_view> args)
{
    std::string out;
    // The 32 is only room for typical arguments; longer ones make the string grow.
    out.reserve(format.size() + 32);
    // One position serves both "%s" and "%d": the argument is chosen by order alone, and the
    // letter is not checked against what was passed.
    auto next = args.begin();
    for (size_t i = 0; i < format.size(); ++i) {
        const char c = format[i];
        // A '%' as the last character has no letter behind it and is copied like ordinary text.
        // This test is also what keeps the read of the next character inside the format.
        if (c != '%' || i + 1 >= format.size()) {
            out += c;
            continue;
        }
        const char spec = format[i + 1];
        if (spec == '%') {
            out += '%';
            // Steps over the second '%' so that it cannot start a placeholder of its own: "%%s"
            // gives "%s" and uses no argument.
            ++i;
        } else if (spec == 's' || spec == 'd') {
            // With the arguments used up nothing is written, yet the placeholder is still skipped
            // below: "a%sb" without arguments gives "ab".
            if (next != args.end())
                out += *next++;
            ++i;
        } else {
            // Only the '%' is written and the index stays, so the next round treats the following
            // character as usual. Widths are therefore not understood: "%5d" comes out as "%5d"
            // and takes no argument.
            out += c;
        }
    }
    // Arguments left over at this point are ignored.
    return out;
}
