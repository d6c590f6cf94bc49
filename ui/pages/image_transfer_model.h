// The image-transfer page without its window: the working copies of an image-transfer linkage's
// exports in both modes ("Fixed": each row copies one screen image of an HMI into a PC folder;
// "Variance": into a sub-folder whose name the HMI holds at a memory address), the choices of
// screens and images an HMI offers, the checks, and the store with the memory items the engine
// reads the folder names through.
#pragma once
#include <functional>
#include <string>
#include <vector>

#include "linkages/transfer/image_transfer_records.h"

class CHmi;
class CITRpc;

class ImageTransferModel {
public:
    enum Text : int { kAddressText = 161, kBitSizeText = 186, kNoRowText = 224, kDuplicateText = 225 };
    static constexpr int kFixed = 1;
    static constexpr int kVariable = 2;
    static constexpr int kMaxNameWords = 255;
    static constexpr const char* kInternalMemory = "Internal Memory";
    static constexpr const char* kDefaultGroup = "Group1";

    using TextSource = std::function<std::string(int id)>;
    explicit ImageTransferModel(TextSource texts = {});

    void SetLinkage(CITRpc* linkage) { m_linkage = linkage; }
    // The row's Controller cell (ControllerCellText): the dialog's name for its controller where
    // another of the HMI has the same model.
    std::string ControllerCell(const CImageExport& row) const;
    CITRpc* Linkage() const { return m_linkage; }

    // Copies of both lists and the linkage's mode. Nothing of the linkage changes.
    void Load();
    int Mode() const { return m_mode; }
    // Another mode's rows are shown; both lists are kept as they are.
    void SetMode(int mode) { m_mode = mode == kVariable ? kVariable : kFixed; }
    std::vector<CImageExport>& Rows(int mode) { return mode == kFixed ? m_fixed : m_variable; }
    std::vector<CImageExport>& Rows() { return Rows(m_mode); }

    // The screens of an HMI's real images, and the images of one screen, in their order.
    static std::vector<int> ScreensOf(const CHmi& hmi);
    static std::vector<int> ImagesOf(const CHmi& hmi, int screen);
    // A new row of the current mode for the folder: the first HMI, its first screen and image.
    void AddRow(const std::string& folder);
    void RemoveRow(int index);
    // Another HMI or screen for a row: the screen and image become the first it offers.
    void SetRowHmi(int index, const std::string& hmi);
    void SetRowScreen(int index, int screen);
    // The folder-name address of a variable row, picked on a controller (0 the HMI's own memory);
    // false with message 186 for a bit address.
    bool SetRowAddress(int index, const std::string& address, int controller);

    // At least one used row; no two rows of one HMI, screen and image; a used variable row needs
    // an address. The first fault is shown and its row given.
    bool Validate(int* faultRow = nullptr) const;
    // Both lists into the linkage (rows of HMIs it no longer has are dropped), the memory items
    // of the variable rows in the variable mode, the mode, and the group "Group1" when it has none.
    void Store();

    static std::string KeyOf(const CImageExport& row);

private:
    std::string Text(int id) const;
    void PointAtFirstImage(CImageExport& row) const;

    TextSource m_texts;
    CITRpc* m_linkage = nullptr;
    int m_mode = kFixed;
    std::vector<CImageExport> m_fixed, m_variable;
};
