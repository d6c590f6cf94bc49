// The address-entry dialog without its window: which link (HMI memory, its internal parameters or
// one of the node's controllers), which kind of address (PLC word or bit, internal word or bit,
// internal parameter), the device names of the controller's driver, the node's tags, the station
// and the typed address; Enter composes the address and lets the node check it.
#pragma once
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "linkage/item_descriptor.h"

class CCRpc;
class CHmi;


// The one rule for an address a run reads, which every route (a typed cell, the dialog, a page's
// check) follows: the node's check with the control block refused, then the run's own conversion
// of the address as an item stores it (its controller's part in front), read through the
// controller the run finds for it, which must be the one checked. A tag is judged and read through
// its own controller, whatever `controller` said; a name the tags of two ports share is
// `controller`'s tag, and refused when `controller` is neither port's. On success `text` is the node's normal form and
// `controller` the one the run reads through; with `window` a refusal shows the node's address
// error.
bool CheckRunAddress(const CHmi& hmi, const void* window, std::string& text, int& controller, int type, int count = 1);
// Whether the text is a bare tag name that the tags of two or more ports share: it names a PLC
// only together with the row's controller.
bool SharedTag(const CHmi& hmi, std::string_view text);
// The refusal of such a name where the row has none of those controllers.
std::string AmbiguousTagText(const CHmi& hmi, std::string_view tag);
// The refusal of a row whose text names a controller its HMI does not have (the PLC was moved or
// removed since the row was picked); empty when the text names none or one the HMI has. No other
// controller is taken in its place: the row is picked again.
std::string MissingControllerText(const CHmi& hmi, std::string_view row, std::string_view address, int type);
// "HMI <name> has no controller <part>. Pick its controller again."
std::string GoneControllerText(const CHmi& hmi, std::string_view part);
// The same refusal for a controller part `part` (empty: none).
std::string NoControllerText(const CHmi& hmi, std::string_view row, std::string_view part);
// Whether a row's text (no tag) holds a '#' of its own ("1#D100", "0@1#D15"): its store puts the
// row's controller part in front of it, and the run reads no item with two.
bool HoldsControllerPart(const CHmi& hmi, std::string_view text);

// How the dialog names controller `controller` (from 1) of the HMI: "COM2 - Modbus ASCII".
std::string ControllerLinkText(const CHmi& hmi, int controller);
// A grid's Controller cell for a row whose text `address` (read as `type`: 0 bit, 1 word) is read
// through `controller` (0 none or the HMI's own memory) and whose own cell text is `shown` (the
// model's name): where another controller of the HMI has the same model, the dialog's name, which
// tells them apart; where the text names a controller the HMI lacks, "No controller <part>".
std::string ControllerCellText(const CHmi& hmi, int controller, std::string_view address, int type,
                               std::string_view shown);
// The cell of a row whose controller part `part` names a controller its HMI lacks.
std::string GoneControllerCellText(std::string_view part);
// The same for a row of the linkage's HMI named `hmi`; `shown` where the linkage has none of it.
std::string ControllerCellText(const CCRpc* linkage, std::string_view hmi, int controller, std::string_view address,
                               int type, std::string_view shown);

class AddressEntryModel {
public:
    // Address kinds.
    enum Kind : int { kNoKind = 0, kPlcWord = 2, kPlcBit = 3, kInternalWord = 4, kInternalBit = 5, kParameter = 7 };
    // Mode-word bits: which kinds may be chosen, and whether tags are offered.
    enum ModeBit : uint32_t { kAllowPlcWord = 0x1, kAllowPlcBit = 0x2, kAllowInternalWord = 0x4, kAllowInternalBit = 0x8, kAllowTags = 0x20 };
    static constexpr uint32_t kDefaultMode = 0xFC00002C;
    // The modes and check flag of addresses a run reads: its conversion refuses the control
    // block, so the dialog, a typed cell and a page's check refuse it as well.
    static constexpr uint32_t kWordReadMode = 0xFC000025;
    static constexpr uint32_t kBitReadMode = 0xFE00002A;
    static constexpr int kRefuseControlBlock = 1;
    static constexpr size_t kAddressMax = 64;
    static constexpr int kStationMax = 255;
    static constexpr const char* kNone = "None";
    static constexpr const char* kInternalMemory = "Internal Memory";
    static constexpr const char* kInternalParameter = "Internal Parameter";
    static constexpr const char* kIllegalInputText = "Illegal Input Value !!";

    // ---- Inputs (before Open) -----------------------------------------------------------------
    void SetHmi(const CHmi* hmi) { m_hmi = hmi; }
    void SetInitialAddress(uint32_t mode, std::string_view text, int wordFirst);
    void SetController(int controller) { m_controller = controller & 0xFF; }
    // Chooses the link, kind, device and station the inputs stand for.
    void Open();

    // ---- The controls' state ------------------------------------------------------------------
    // "Internal Memory", "Internal Parameter", then "<CommName> - <ControllerName>" per controller.
    std::vector<std::string> LinkItems() const;
    int LinkIndex() const { return m_link; }
    // The link combo's choice; an index outside the items keeps the previous one.
    void SelectLink(int index);
    // The radio buttons; a kind whose button is disabled is refused (false).
    bool ChooseKind(int kind);
    bool IsKindEnabled(int kind) const;
    int CurrentKind() const { return m_kind; }
    const std::vector<std::string>& Devices() const { return m_devices; }
    int DeviceIndex() const { return m_device; }
    void SelectDevice(int index);
    bool DevicesEnabled() const { return m_devicesEnabled; }
    bool AddressEnabled() const { return m_addressEnabled; }
    std::string& Address() { return m_address; }
    const std::string& Address() const { return m_address; }
    void SetAddress(std::string_view text);
    // The keypad: a character typed at the end; "\b" takes the last one away; digits clear a
    // picked tag.
    void Key(char key);
    void Clear();

    // Station of a PLC address: the controller's default while "Default" is ticked.
    bool StationEnabled() const { return m_stationEnabled; }
    bool DefaultStationEnabled() const { return m_defaultEnabled; }
    bool DefaultStation() const { return m_defaultStation; }
    void SetDefaultStation(bool on);
    int Station() const { return m_station; }
    void SetStation(int station);
    int DefaultStationNumber() const { return m_defaultStationNumber; }

    // Tags of the node on the current link and kind (an empty first entry); none when tags are
    // not offered.
    const std::vector<std::string>& Tags() const { return m_tags; }
    bool TagsEnabled() const { return m_tagsEnabled; }
    // A tag picked: its device and address shown, the tag becomes the result. "" empties the address.
    void PickTag(std::string_view name);
    const std::string& PickedTag() const { return m_tagFlag ? m_result : m_empty; }

    // What the dialog says when the opened text names a controller the HMI no longer has (the
    // link shown is then no pick of the row's); empty otherwise.
    const std::string& GoneText() const { return m_goneText; }

    // ---- Results ------------------------------------------------------------------------------
    // "None": the result "None" on controller 1; the dialog closes.
    void None();
    // Composes and checks the address; true when the dialog may close. A refusal was shown.
    bool Enter();
    // The composed text of the current choices (no check).
    std::string Compose() const;
    // 0 bit, 1 word (the double word has no selection here).
    int SizeCode() const;
    // The check's control-block rule by the mode word the caller gave.
    static int UsageCode(uint32_t mode);

    const std::string& GetAddressText() const { return m_result; }
    int GetController() const { return m_controller; }
    bool IsTag() const { return m_tagFlag; }
    bool IsWordKind() const { return m_kind == kPlcWord || m_kind == kInternalWord || m_kind == kParameter; }
    // 1 PLC kinds, 4 internal parameter, else 0.
    int GetAddressClass() const;
    // 1 word kinds, 0 bit kinds, -1 otherwise.
    int GetWordBitKind() const;

    // The device names a driver lists ("A|B|C|" in a buffer of `size` bytes, maybe unterminated).
    static std::vector<std::string> SplitDeviceList(const char* buffer, size_t size);
    // The word or bit device names of the node's controller number (1-based); none without driver.
    static std::vector<std::string> DriverDevices(const CHmi& hmi, int controller, bool word);

private:
    void OpenPlc(bool word);
    void OpenInternal(int kind);
    void FillTags();
    // The address of the tag of that name the current link offers.
    bool TagOfLink(std::string_view name, std::string& address) const;
    void EnableRadios(bool plc, bool internal);
    bool ShowsPlc() const { return m_link >= 2; }
    bool TagIsOfKind(const std::string& address) const;
    // Device and number of an address as shown: a PLC address as the current controller's driver
    // reads it (with its station, as written), anything else as the generic splitter does.
    // False when the driver cannot read a PLC address.
    bool SplitShown(const std::string& text, std::string& station, std::string& device, std::string& number,
                    int& kind) const;

    const CHmi* m_hmi = nullptr;
    uint32_t m_mode = kDefaultMode;
    std::string m_initial = kNone;
    int m_wordFirst = 1;
    int m_controller = 0;

    int m_link = 0;
    int m_kind = kNoKind;
    bool m_radios[4] = {}; // PLC word, PLC bit, internal word, internal bit
    std::vector<std::string> m_devices;
    int m_device = -1;
    bool m_devicesEnabled = true;
    bool m_addressEnabled = true;
    std::string m_address;
    bool m_stationEnabled = false;
    bool m_defaultEnabled = false;
    bool m_defaultStation = true;
    int m_station = 0;
    // The station as the opened address wrote it ("00100"), composed until the user changes it.
    std::string m_stationText;
    int m_defaultStationNumber = 0;
    std::vector<std::string> m_tags;
    bool m_tagsEnabled = false;
    bool m_tagFlag = false;
    std::string m_result;
    std::string m_empty;
    std::string m_goneText;
};

// One run of the address-entry dialog as a page asks for it (PageDialogs::editAddress): the
// inputs, then after OK the results.
struct AddressEntryRequest {
    const CHmi* hmi = nullptr;
    uint32_t mode = AddressEntryModel::kDefaultMode;
    std::string address = AddressEntryModel::kNone;
    int wordFirst = 1;
    int controller = 0;
    // Results.
    std::string result;
    int resultController = 0;
    bool word = true;
    bool tag = false;
    int addressClass = 0;

    void Prepare(AddressEntryModel& model) const
    {
        model.SetHmi(hmi);
        model.SetInitialAddress(mode, address, wordFirst);
        model.SetController(controller);
        model.Open();
    }
    void Take(const AddressEntryModel& model)
    {
        result = model.GetAddressText();
        resultController = model.GetController();
        word = model.IsWordKind();
        tag = model.IsTag();
        addressClass = model.GetAddressClass();
    }
    // An address typed into a grid cell instead of the dialog: the text is the result, with the
    // kind, unit and controller the dialog's reading of it gives. The page checks it as it checks
    // the dialog's result.
    void TakeTyped(std::string_view text)
    {
        address = text.empty() ? std::string(AddressEntryModel::kNone) : std::string(text);
        AddressEntryModel entry;
        Prepare(entry);
        Take(entry);
        result = address;
    }
    // TakeTyped, then the check of an address a run reads (CheckRunAddress): false, with the
    // dialog's message shown, when the run could not read it; else the result is the address in
    // the form the dialog gives it, with the controller the run reads it through.
    bool TakeTypedReadable(std::string_view text);
};
