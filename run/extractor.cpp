/*
 * Builds setup packages that carry their own program stub, and unpacks or runs them. WritePackage
 * lays down the stub, one deflate stream per entry, then a directory whose lengths stand behind
 * what they measure; ReadDirectory walks it backwards from the end marker and so leaves entries_
 * in reverse order of writing. ExtractAll reads the directory before it unpacks, while ExtractOne
 * uses the entries already in the object. Both go through ExtractEntry, which shares the stream_,
 * in_ and out_ members with WritePackage, so one object can do only one job at a time.
 */
#include "run/extractor.h"

#include "platform/folders.h"
#include "platform/text_encoding.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <system_error>

extern char** environ;

namespace fs = std::filesystem;

namespace {

constexpr char kEndMarker[] = "!KIRV_RMT!";
constexpr char kVersion[] = "1.00";
constexpr unsigned char kArgumentKey = 0x3B;
// Deflate can't expand more than about 1032:1; a directory claiming more is damaged.
constexpr uint64_t kMaxInflateRatio = 1032;

struct FileCloser {
    void operator()(std::FILE* f) const { if (f) std::fclose(f); }
};
using File = std::unique_ptr<std::FILE, FileCloser>;

// Least significant byte first whatever the host's byte order: 0x01020304 is stored as 04 03 02
// 01, and GetU32 puts it together the same way.
void PutU32(std::string& out, uint32_t v)
{
    for (int i = 0; i < 4; ++i)
        out.push_back(static_cast<char>((v >> (8 * i)) & 0xFF));
}

uint32_t GetU32(const unsigned char* p)
{
    return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}

bool ReadAt(std::FILE* f, uint64_t pos, void* buffer, size_t size)
{
    if (fseeko(f, static_cast<off_t>(pos), SEEK_SET) != 0)
        return false;
    return std::fread(buffer, 1, size, f) == size;
}

bool ReadU32At(std::FILE* f, uint64_t pos, uint32_t& value)
{
    unsigned char b[4];
    if (!ReadAt(f, pos, b, 4))
        return false;
    value = GetU32(b);
    return true;
}

bool WriteAll(std::FILE* f, const void* data, size_t size)
{
    return size == 0 || std::fwrite(data, 1, size, f) == size;
}

// The name stored for a source file: after the first "/Redist/", with a leading backslash and
// backslash separators when it lies in a subfolder.
std::string StoredName(const std::string& source)
{
    // /opt/app/Redist/lib/a.dll becomes \lib\a.dll, and /opt/app/Redist/Setup.exe becomes the
    // plain Setup.exe. TargetFor turns both back into paths on unpacking.
    const std::string key = "/Redist/";
    size_t at = source.find(key);
    std::string rest = at == std::string::npos ? fs::path(source).filename().string()
                                               : source.substr(at + key.size());
    if (rest.find('/') == std::string::npos)
        return rest;
    for (char& c : rest)
        if (c == '/')
            c = '\\';
    return "\\" + rest;
}

} // namespace

namespace {
// The program file of this process, the default package: a package begins with the stub, so once
// started it finds its own data here. The path is empty when the link can't be read.
fs::path RunningModule()
{
    std::error_code ec;
    return fs::read_symlink("/proc/self/exe", ec);
}
} // namespace

CExtractor::CExtractor() : packagePath_(RunningModule()) {}

CExtractor::CExtractor(fs::path package) : packagePath_(std::move(package)) {}

CExtractor::~CExtractor() = default;

// Only the path is noted; the file is opened and measured in WritePackage. Returns 0 once
// kMaxEntries is reached, the same limit above which ReadDirectory refuses a package.
int CExtractor::AddFile(const fs::path& path)
{
    if (entries_.size() >= kMaxEntries)
        return 0;
    auto entry = std::make_unique<PACKAGEENTRY>();
    entry->path = path.string();
    entries_.push_back(std::move(entry));
    entryCount_ = static_cast<int>(entries_.size());
    return 1;
}

int CExtractor::AddFolderToPackage(const fs::path& folder, CExtractor& extractor)
{
    std::error_code ec;
    fs::directory_iterator it(folder, ec), end;
    if (ec)
        return 0;
    for (; it != end; it.increment(ec)) {
        if (ec)
            return 0;
        const fs::directory_entry& e = *it;
        std::error_code sec;
        // A link to a folder is not followed, so a link back to a parent can't make the recursion
        // endless. A link to a regular file is added, because is_regular_file looks at what it
        // points to.
        if (e.is_directory(sec) && !e.is_symlink(sec))
            AddFolderToPackage(e.path(), extractor);
        else if (e.is_regular_file(sec))
            extractor.AddFile(e.path());
    }
    return 1;
}

// Moves the entry to the end, because ReadDirectory reads backwards and ExtractAndRun, without
// stored arguments, starts the entry it finds in front. The path must match the text AddFile
// stored; without a match neither the order nor the arguments change.
int CExtractor::SetSetupFile(const fs::path& path, const std::u16string& arguments)
{
    const std::string wanted = path.string();
    for (size_t i = 0; i < entries_.size(); ++i) {
        if (entries_[i]->path != wanted)
            continue;
        auto entry = std::move(entries_[i]);
        entries_.erase(entries_.begin() + static_cast<std::ptrdiff_t>(i));
        entries_.push_back(std::move(entry));
        arguments_ = arguments;
        return 1;
    }
    return 0;
}

int CExtractor::Percentage(uint64_t done, uint64_t total)
{
    if (total == 0)
        return 100;
    if (total <= 10'000'000)
        return static_cast<int>(done * 100 / total);
    // The total is divided first, so nothing is multiplied. At this size the rounding does not
    // show: 10,000,099 of 10,000,099 is divided by 100,000 and still gives 100.
    return static_cast<int>(done / (total / 100));
}

// For kBegin and kEntryDone data is the PACKAGEENTRY, for kStep an int holding the percentage;
// that int is a local of the caller and is gone after the callback.
void CExtractor::Report(int event, void* data)
{
    if (callback_)
        callback_(event, data, user_);
}

int CExtractor::WritePackage(ExtractorProgress callback, void* user)
{
    callback_ = callback;
    user_ = user;
    // Tested before the package is opened, because opening it for writing empties an existing
    // file.
    if (entries_.empty())
        return kNoEntries;
    File out(std::fopen(packagePath_.c_str(), "wb"));
    if (!out)
        return kFileFailed;

    {
        File stub(std::fopen(stubPath_.c_str(), "rb"));
        if (!stub)
            return kFileFailed;
        std::error_code ec;
        uint64_t size = fs::file_size(stubPath_, ec);
        if (ec || size > UINT32_MAX)
            return kFileFailed;
        std::string bytes(size, '\0');
        if (std::fread(bytes.data(), 1, size, stub.get()) != size || !WriteAll(out.get(), bytes.data(), size))
            return kFileFailed;
    }

    for (auto& entry : entries_) {
        File in(std::fopen(entry->path.c_str(), "rb"));
        if (!in)
            return kFileFailed;
        Report(kBegin, entry.get());
        std::error_code ec;
        uint64_t size = fs::file_size(entry->path, ec);
        off_t at = ftello(out.get());
        // Every size and offset is stored in 32 bits.
        if (ec || size > UINT32_MAX || at < 0 || uint64_t(at) > UINT32_MAX)
            return kFileFailed;
        entry->dataOffset = static_cast<uint32_t>(at);
        entry->unpackedSize = static_cast<uint32_t>(size);
        streamTotal_ = size;

        stream_ = z_stream{};
        if (deflateInit(&stream_, 6) != Z_OK)
            return kFileFailed;
        bool ok = true;
        uint64_t consumed = 0;
        int ret = Z_OK;
        for (;;) {
            if (stream_.avail_in == 0) {
                size_t n = std::fread(in_, 1, sizeof in_, in.get());
                // End of file, or a read error that ferror tells apart below. An empty file leaves
                // on the first pass, and the Z_FINISH loop alone writes its stream.
                if (n == 0)
                    break;
                consumed += n;
                stream_.next_in = in_;
                stream_.avail_in = static_cast<uInt>(n);
            }
            stream_.next_out = out_;
            stream_.avail_out = sizeof out_;
            ret = deflate(&stream_, Z_NO_FLUSH);
            if (!WriteAll(out.get(), out_, sizeof out_ - stream_.avail_out))
                ok = false;
            int percent = Percentage(consumed, streamTotal_);
            Report(kStep, &percent);
            if (!ok || ret != Z_OK)
                break;
        }
        // A file that grew or shrank after its size was taken fails here, since ExtractEntry
        // demands exactly unpackedSize bytes.
        if (std::ferror(in.get()) || consumed != size)
            ok = false;
        in.reset();
        // deflate returns Z_OK while it still has output that did not fit out_, and Z_STREAM_END
        // once the stream is complete, so this repeats until nothing is held back.
        do {
            stream_.next_out = out_;
            stream_.avail_out = sizeof out_;
            ret = deflate(&stream_, Z_FINISH);
            if (!WriteAll(out.get(), out_, sizeof out_ - stream_.avail_out))
                ok = false;
        } while (ok && ret == Z_OK);
        if (ret != Z_STREAM_END)
            ok = false;
        uint64_t packed = stream_.total_out;
        deflateEnd(&stream_);
        if (!ok || entry->dataOffset + packed > UINT32_MAX)
            return kFileFailed;
        entry->packedSize = static_cast<uint32_t>(packed);
        Report(kEntryDone, entry.get());
    }

    std::string tail;
    // A record is three numbers, the name with its terminator, and the name's byte length, which
    // comes last so that it can be found from the back. Setup.exe takes 18 + 2 bytes, which makes
    // a record of 12 + 20 + 4 = 36.
    for (auto& entry : entries_) {
        PutU32(tail, entry->dataOffset);
        PutU32(tail, entry->unpackedSize);
        PutU32(tail, entry->packedSize);
        std::string name = platform::EncodeUtf16LE(platform::Utf8ToUtf16(StoredName(entry->path)));
        name.append(2, '\0');
        tail += name;
        PutU32(tail, static_cast<uint32_t>(name.size()));
    }
    PutU32(tail, static_cast<uint32_t>(entries_.size()));
    // XOR with the same key undoes itself, so ReadDirectory repeats this loop. Without arguments
    // the length is 0, and it is still written.
    std::string args = platform::EncodeUtf16LE(arguments_);
    for (char& c : args)
        c = static_cast<char>(static_cast<unsigned char>(c) ^ kArgumentKey);
    tail += args;
    PutU32(tail, static_cast<uint32_t>(args.size()));
    tail += kVersion;
    tail += kEndMarker;
    if (!WriteAll(out.get(), tail.data(), tail.size()) || std::fflush(out.get()) != 0)
        return kFileFailed;
    // Closed by hand, because some write errors show only on closing and FileCloser drops the
    // result.
    if (std::fclose(out.release()) != 0)
        return kFileFailed;
    return kDone;
}

int CExtractor::BuildSetupPackage(const fs::path& package, const std::string& setupName,
                                  const std::u16string& arguments)
{
    const fs::path program = platform::ProgramFolder();
    CExtractor extractor(package);
    const fs::path redist = program / "Redist";
    const fs::path stub = redist / "Boot.bin";
    std::error_code ec;
    if (!fs::exists(stub, ec))
        return -1;
    extractor.SetStubPath(stub);
    // The folder has to be added before SetSetupFile, which only moves an entry already there.
    // Both paths start from the same redist, so their texts match.
    AddFolderToPackage(redist, extractor);
    const fs::path setup = redist / setupName;
    if (!fs::exists(setup, ec))
        return -1;
    extractor.SetSetupFile(setup, arguments);
    extractor.WritePackage();
    return 0;
}

int CExtractor::ReadDirectory(const fs::path& package)
{
    ClearEntries();
    arguments_.clear();
    trailerOffset_ = 0;
    File in(std::fopen(package.c_str(), "rb"));
    if (!in)
        return kCannotOpen;
    if (fseeko(in.get(), 0, SEEK_END) != 0)
        return kCannotOpen;
    off_t end = ftello(in.get());
    if (end < 0)
        return kCannotOpen;
    packageSize_ = static_cast<uint64_t>(end);

    // Every length read below is checked against what is left before it.
    uint64_t pos = packageSize_;
    char trailer[14];
    // 22 bytes is the least: the 14 of version and marker, the argument length and the entry
    // count.
    if (pos < sizeof trailer + 8 || !ReadAt(in.get(), pos - sizeof trailer, trailer, sizeof trailer) ||
        std::memcmp(trailer + 4, kEndMarker, 10) != 0 || std::memcmp(trailer, kVersion, 4) != 0)
        return kNoMarker;
    pos -= sizeof trailer;

    uint32_t argBytes = 0;
    if (!ReadU32At(in.get(), pos - 4, argBytes))
        return kNoMarker;
    pos -= 4;
    // Four bytes stay reserved for the entry count: in a package of 100 bytes pos is 82 here, so
    // at most 78 may be arguments. An odd length can't be UTF-16.
    if (argBytes > pos - 4 || argBytes % 2 != 0)
        return kNoMarker;
    if (argBytes != 0) {
        std::string bytes(argBytes, '\0');
        if (!ReadAt(in.get(), pos - argBytes, bytes.data(), argBytes))
            return kNoMarker;
        for (char& c : bytes)
            c = static_cast<char>(static_cast<unsigned char>(c) ^ kArgumentKey);
        if (!platform::DecodeUtf16LE(bytes, arguments_))
            return kNoMarker;
        pos -= argBytes;
    }

    uint32_t count = 0;
    if (!ReadU32At(in.get(), pos - 4, count))
        return kNoMarker;
    pos -= 4;
    if (count == 0)
        return kNoEntries;
    if (count > kMaxEntries)
        return kNoMarker;

    for (uint32_t i = 0; i < count; ++i) {
        uint32_t nameBytes = 0;
        if (pos < 4 || !ReadU32At(in.get(), pos - 4, nameBytes))
            return ClearEntries(), kNoMarker;
        pos -= 4;
        // A name has at least one character and the terminator, 4 bytes, and the 12 bytes of
        // numbers must fit before it. The sum is taken in 64 bits so that it can't wrap.
        if (nameBytes < 4 || nameBytes % 2 != 0 || nameBytes > kMaxNameBytes || uint64_t(nameBytes) + 12 > pos)
            return ClearEntries(), kNoMarker;
        std::string bytes(nameBytes, '\0');
        if (!ReadAt(in.get(), pos - nameBytes, bytes.data(), nameBytes))
            return ClearEntries(), kNoMarker;
        pos -= nameBytes;
        std::u16string name;
        if (!platform::DecodeUtf16LE(bytes, name) || name.back() != u'\0')
            return ClearEntries(), kNoMarker;
        name.pop_back();
        unsigned char numbers[12];
        if (!ReadAt(in.get(), pos - 12, numbers, 12))
            return ClearEntries(), kNoMarker;
        pos -= 12;
        auto entry = std::make_unique<PACKAGEENTRY>();
        entry->path = platform::Utf16ToUtf8(name);
        entry->dataOffset = GetU32(numbers);
        entry->unpackedSize = GetU32(numbers + 4);
        entry->packedSize = GetU32(numbers + 8);
        entries_.push_back(std::move(entry));
    }
    directoryStart_ = pos;
    // Each stream lies before the directory, and no stream claims more than deflate can give.
    for (auto& entry : entries_) {
        if (uint64_t(entry->dataOffset) + entry->packedSize > directoryStart_ ||
            uint64_t(entry->unpackedSize) > uint64_t(entry->packedSize) * kMaxInflateRatio + 64)
            return ClearEntries(), kNoMarker;
    }
    entryCount_ = static_cast<int>(entries_.size());
    // Counted from the end of the file back to the directory, not from the start: a single
    // Setup.exe without arguments gives 36 + 4 + 4 + 14 = 58.
    trailerOffset_ = packageSize_ - pos;
    return kDone;
}

// Turns a stored name into a path under folder, or an empty path when the name is refused.
// \lib\a.dll gives folder/lib/a.dll; \lib\..\a.dll and lib\a.dll give nothing.
fs::path CExtractor::TargetFor(const std::string& storedName, const fs::path& folder)
{
    if (storedName.empty() || storedName.find('/') != std::string::npos ||
        storedName.find('\0') != std::string::npos || storedName.find(':') != std::string::npos)
        return {};
    std::string rest = storedName;
    if (rest.front() == '\\')
        rest.erase(0, 1);
    fs::path target = folder;
    size_t start = 0;
    for (;;) {
        size_t cut = rest.find('\\', start);
        std::string level = rest.substr(start, cut == std::string::npos ? std::string::npos : cut - start);
        if (level.empty() || level == "." || level == "..")
            return {};
        target /= level;
        if (cut == std::string::npos)
            break;
        start = cut + 1;
    }
    // Only a leading backslash marks a subfolder name; a plain name has no levels.
    if (storedName.front() != '\\' && storedName.find('\\') != std::string::npos)
        return {};
    return target;
}

// Creates missing levels from the top down. Unlike the levels below it, the target folder itself
// may be reached through links, as long as they lead to folders.
bool CExtractor::MakePath(const fs::path& path)
{
    std::error_code ec;
    fs::path built;
    for (const fs::path& level : path) {
        built /= level;
        fs::file_status st = fs::symlink_status(built, ec);
        if (fs::exists(st)) {
            if (fs::is_symlink(st) && !fs::is_directory(fs::status(built, ec)))
                return false;
            if (!fs::is_symlink(st) && !fs::is_directory(st))
                return false;
            continue;
        }
        if (!fs::create_directory(built, ec) && ec)
            return false;
    }
    return true;
}

int CExtractor::ExtractEntry(std::FILE* package, const PACKAGEENTRY& entry, const fs::path& folder)
{
    const fs::path target = TargetFor(entry.path, folder);
    if (target.empty())
        return kFileFailed;
    if (!MakePath(folder))
        return kFileFailed;
    // Below the target folder no level may be a link: a link would carry the file elsewhere.
    fs::path level = folder;
    const fs::path relative = target.lexically_relative(folder);
    for (auto it = relative.begin(); it != relative.end(); ++it) {
        level /= *it;
        std::error_code ec;
        fs::file_status st = fs::symlink_status(level, ec);
        if (fs::is_symlink(st))
            return kFileFailed;
        // The last level is the file itself, which open() creates; the ones before it must be real
        // folders.
        if (std::next(it) != relative.end()) {
            if (!fs::exists(st) && !fs::create_directory(level, ec) && ec)
                return kFileFailed;
            if (!fs::is_directory(fs::symlink_status(level, ec)))
                return kFileFailed;
        }
    }

    // O_NOFOLLOW makes the open fail if a link took the file's place after the check above, and
    // O_CLOEXEC keeps the descriptor from the setup program. Mode 0644 gives no right to execute;
    // ExtractAndRun adds it to the program it starts.
    int fd = ::open(target.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0644);
    if (fd < 0)
        return kFileFailed;
    bool ok = fseeko(package, static_cast<off_t>(entry.dataOffset), SEEK_SET) == 0;
    stream_ = z_stream{};
    if (ok && inflateInit(&stream_) != Z_OK)
        ok = false;
    streamTotal_ = entry.packedSize;
    uint64_t left = entry.packedSize;
    uint64_t produced = 0;
    bool ended = false;
    while (ok && !ended) {
        if (stream_.avail_in == 0) {
            // A stream that has not ended when its stored bytes are used up is cut short.
            if (left == 0) {
                ok = false;
                break;
            }
            size_t want = left < sizeof in_ ? size_t(left) : sizeof in_;
            if (std::fread(in_, 1, want, package) != want) {
                ok = false;
                break;
            }
            left -= want;
            stream_.next_in = in_;
            stream_.avail_in = static_cast<uInt>(want);
        }
        stream_.next_out = out_;
        stream_.avail_out = sizeof out_;
        // Z_BUF_ERROR with the input used up only asks for more; the next pass reads it or finds
        // the stream cut short.
        int ret = inflate(&stream_, Z_NO_FLUSH);
        if (ret == Z_STREAM_END)
            ended = true;
        else if (ret != Z_OK && !(ret == Z_BUF_ERROR && stream_.avail_in == 0))
            ok = false;
        size_t have = sizeof out_ - stream_.avail_out;
        // Never more than the stored size: a stream that inflates beyond it is refused.
        if (produced + have > entry.unpackedSize) {
            ok = false;
            break;
        }
        produced += have;
        if (have != 0 && ::write(fd, out_, have) != static_cast<ssize_t>(have))
            ok = false;
        // Progress counts the stored bytes that inflate has taken: of 100, all read and 25 still
        // waiting in in_, 75 are done.
        int percent = Percentage(entry.packedSize - left - stream_.avail_in, streamTotal_);
        Report(kStep, &percent);
    }
    inflateEnd(&stream_);
    // A stream that ends properly but gives fewer bytes than recorded also counts as damaged.
    if (produced != entry.unpackedSize)
        ok = false;
    if (::close(fd) != 0)
        ok = false;
    if (!ok) {
        std::error_code ec;
        fs::remove(target, ec);
        return kFileFailed;
    }
    return kDone;
}

int CExtractor::ExtractAll(const fs::path& package, const fs::path& folder,
                           ExtractorProgress callback, void* user)
{
    int code = ReadDirectory(package);
    if (code != kDone)
        return code;
    callback_ = callback;
    user_ = user;
    File in(std::fopen(package.c_str(), "rb"));
    if (!in)
        return kCannotOpen;
    int failures = 0;
    // Back to front undoes the reversal of ReadDirectory, so files come out in the order they were
    // written. A failure does not stop the others; its entry gets kBegin but no kEntryDone.
    for (size_t i = entries_.size(); i-- > 0;) {
        PACKAGEENTRY* entry = entries_[i].get();
        Report(kBegin, entry);
        if (ExtractEntry(in.get(), *entry, folder) == kDone)
            Report(kEntryDone, entry);
        else
            ++failures;
    }
    return failures ? kFileFailed : kDone;
}

// Needs entries_ from an earlier ReadDirectory of packagePath_, the file it reads from. index
// counts in that reversed order, 0 being the entry written last.
int CExtractor::ExtractOne(size_t index, const fs::path& folder)
{
    if (index >= entries_.size())
        return kFileFailed;
    File in(std::fopen(packagePath_.c_str(), "rb"));
    if (!in)
        return kCannotOpenOne;
    return ExtractEntry(in.get(), *entries_[index], folder);
}

void CExtractor::DeleteFolder(const fs::path& folder)
{
    std::error_code ec;
    fs::remove_all(folder, ec); // removes links themselves, never what they point at
}

// Returns 1 when the program was started and has ended, whatever its exit status, and also for a
// package without entries; 0 for a failure. Except for that empty package, folder is deleted on
// the way out, with anything it held before.
int CExtractor::ExtractAndRun(const fs::path& folder, ExtractorProgress callback, void* user)
{
    int code = ExtractAll(packagePath_, folder, callback, user);
    if (code == kNoEntries)
        return 1;
    // A setup program from a package that did not unpack whole is never started.
    if (code != kDone || entries_.empty()) {
        DeleteFolder(folder);
        return 0;
    }
    fs::path program;
    std::vector<std::string> args;
    // Stored arguments settle the program as Setup.exe in folder, whichever entry was written
    // last. They are split at spaces and quotes have no meaning; a doubled space adds no empty
    // argument.
    if (!arguments_.empty()) {
        program = folder / "Setup.exe";
        std::string text = platform::Utf16ToUtf8(arguments_);
        size_t start = 0;
        while (start < text.size()) {
            size_t cut = text.find(' ', start);
            if (cut == std::string::npos)
                cut = text.size();
            if (cut > start)
                args.push_back(text.substr(start, cut - start));
            start = cut + 1;
        }
    } else {
        program = TargetFor(entries_.front()->path, folder);
    }
    std::error_code ec;
    if (program.empty() || !fs::is_regular_file(fs::symlink_status(program, ec))) {
        DeleteFolder(folder);
        return 0;
    }
    fs::permissions(program, fs::perms::owner_exec, fs::perm_options::add, ec);

    std::vector<char*> argv;
    std::string programText = program.string();
    // argv holds pointers into programText and args, so neither may change before posix_spawn
    // returns.
    argv.push_back(programText.data());
    for (std::string& a : args)
        argv.push_back(a.data());
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addchdir_np(&actions, folder.c_str());
    pid_t pid = 0;
    int rc = posix_spawn(&pid, programText.c_str(), &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (rc != 0) {
        DeleteFolder(folder);
        return 0;
    }
    int status = 0;
    // A signal can interrupt the wait; it is taken up again, because the folder must stay until
    // the program that runs from it has ended.
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    DeleteFolder(folder);
    return 1;
}
