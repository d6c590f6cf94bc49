// Self-extracting setup packages: a boot stub, the deflated files of the Redist folder, a directory
// and a trailer at the end; builds them and unpacks them into a folder, then starts the setup.
#pragma once
#include <zlib.h>

#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

// One file of a package.
struct PACKAGEENTRY {
    std::string path;        // building: the full source path; read back: the stored name (UTF-8)
    uint32_t unpackedSize = 0;
    uint32_t dataOffset = 0; // of the file's deflate stream from the start of the package
    uint32_t packedSize = 0;
};

// Progress events: kBegin / kDone with the entry, kStep with an int percentage.
using ExtractorProgress = void (*)(int event, void* data, void* user);

class CExtractor {
public:
    enum Code {
        kCannotOpen = 1000,    // the package can't be opened for reading
        kNoMarker = 1001,      // no end marker or version, or a damaged directory
        kDone = 1002,
        kNoEntries = 1004,
        kFileFailed = 1005,    // a file can't be opened, created, or its stream is bad
        kCannotOpenOne = 1006, // the package can't be opened to extract one entry
        kStepDone = 1008,
    };
    enum Event { kBegin = 1000, kEntryDone = 1001, kStep = 1002 };
    static constexpr size_t kMaxEntries = 256;
    // Longest stored name in bytes of UTF-16 with its terminator; the builder stores paths below
    // Redist, so anything longer is a damaged or hostile directory.
    static constexpr uint32_t kMaxNameBytes = 2048;

    CExtractor();                                      // the package is the running program
    explicit CExtractor(std::filesystem::path package);
    virtual ~CExtractor();
    CExtractor(const CExtractor&) = delete;
    CExtractor& operator=(const CExtractor&) = delete;

    int AddFile(const std::filesystem::path& path);
    static int AddFolderToPackage(const std::filesystem::path& folder, CExtractor& extractor);
    void SetStubPath(const std::filesystem::path& path) { stubPath_ = path; }
    int SetSetupFile(const std::filesystem::path& path, const std::u16string& arguments);
    int WritePackage(ExtractorProgress callback = nullptr, void* user = nullptr);
    // 0 after writing, -1 when the stub or the setup file is missing below <program>/Redist.
    static int BuildSetupPackage(const std::filesystem::path& package, const std::string& setupName,
                                 const std::u16string& arguments);

    int ReadDirectory(const std::filesystem::path& package);
    int ExtractAll(const std::filesystem::path& package, const std::filesystem::path& folder,
                   ExtractorProgress callback = nullptr, void* user = nullptr);
    int ExtractOne(size_t index, const std::filesystem::path& folder);
    // 1 after the setup program ran; 0 when the package did not extract whole or the program
    // can't be started (the folder is deleted either way).
    int ExtractAndRun(const std::filesystem::path& folder, ExtractorProgress callback = nullptr,
                      void* user = nullptr);

    const std::filesystem::path& GetPackagePath() const { return packagePath_; }
    void ClearEntries() { entries_.clear(); entryCount_ = 0; }
    static void DeleteFolder(const std::filesystem::path& folder);
    // Creates the missing levels of `path`; false when a level is a link or not a folder.
    static bool MakePath(const std::filesystem::path& path);

    const std::vector<std::unique_ptr<PACKAGEENTRY>>& Entries() const { return entries_; }
    const std::u16string& ArgumentText() const { return arguments_; }

    // Where a stored name goes below `folder`; empty when the name would leave it (absolute,
    // "..", ".", empty levels, a drive, a slash or a zero inside).
    static std::filesystem::path TargetFor(const std::string& storedName,
                                           const std::filesystem::path& folder);
    static int Percentage(uint64_t done, uint64_t total);

private:
    int ExtractEntry(std::FILE* package, const PACKAGEENTRY& entry,
                     const std::filesystem::path& folder);
    void Report(int event, void* data);

    std::vector<std::unique_ptr<PACKAGEENTRY>> entries_;
    std::filesystem::path stubPath_;
    std::filesystem::path packagePath_;
    std::u16string arguments_;
    int entryCount_ = 0;
    uint64_t trailerOffset_ = 0;
    uint64_t packageSize_ = 0;
    uint64_t directoryStart_ = 0;
    ExtractorProgress callback_ = nullptr;
    void* user_ = nullptr;
    z_stream stream_{};
    unsigned char in_[4096];
    unsigned char out_[4096];
    uint64_t streamTotal_ = 0;
};
