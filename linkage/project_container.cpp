#include "linkage/project_container.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstring>
#include <functional>
#include <memory>
#include <optional>
#include <system_error>
#include <thread>
#include <vector>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zlib.h>

#include "core/file_helpers.h"

namespace fs = std::filesystem;

namespace {

constexpr int kLevel = 6;
constexpr int kGzipWindowBits = 16 + MAX_WBITS; // gzip wrapper, no raw or zlib streams
// The FLG bits that no gzip version defines.
constexpr unsigned char kGzipReservedFlags = 0xE0;
constexpr size_t kChunk = 64 * 1024;
// zlib counts in uInt; feed it at most this much at a time.
constexpr size_t kMaxFeed = size_t{1} << 30;

uint32_t ReadU32LE(std::string_view bytes, size_t at)
{
    uint32_t value = 0;
    for (int i = 3; i >= 0; --i)
        value = (value << 8) | static_cast<unsigned char>(bytes[at + i]);
    return value;
}

void AppendU32LE(std::string& out, uint32_t value)
{
    for (int i = 0; i < 4; ++i)
        out.push_back(static_cast<char>((value >> (8 * i)) & 0xFF));
}

bool StartsWithGzip(std::string_view bytes)
{
    return bytes.size() >= 2 && static_cast<unsigned char>(bytes[0]) == 0x1F &&
           static_cast<unsigned char>(bytes[1]) == 0x8B;
}

// Deflates `input` into `out` (appending). Returns the zlib result of the last call.
int DeflateFeed(z_stream& zs, std::string_view input, int flush, std::string& out)
{
    int ret = Z_OK;
    do {
        const size_t feed = std::min(input.size(), kMaxFeed);
        zs.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(input.data()));
        zs.avail_in = static_cast<uInt>(feed);
        const int mode = feed == input.size() ? flush : Z_NO_FLUSH;
        do {
            unsigned char buffer[kChunk];
            zs.next_out = buffer;
            zs.avail_out = sizeof buffer;
            ret = deflate(&zs, mode);
            if (ret == Z_STREAM_ERROR)
                return ret;
            out.append(reinterpret_cast<char*>(buffer), sizeof buffer - zs.avail_out);
        } while (zs.avail_out == 0 || (mode == Z_FINISH && ret != Z_STREAM_END));
        input.remove_prefix(feed);
    } while (!input.empty());
    return ret;
}

// A large payload is deflated in pieces at once, one thread each. Each piece but the first is
// primed with the 32 KB before it, as one deflate stream's window would hold them, and all but the
// last end on a sync flush (an empty stored block, which also byte-aligns), so the pieces laid end
// to end are one deflate stream any inflater reads: the same payload, a few bytes longer.
constexpr size_t kWindow = size_t{1} << MAX_WBITS;
// Below this a payload is one piece: a thread costs more than it saves.
constexpr size_t kParallelFrom = 256 * 1024;
constexpr size_t kMaxPieces = 4;

struct DeflatePiece {
    std::string_view head;       // the payload's head: only the first piece has one
    std::string_view dictionary; // the bytes before the piece, as the content has them
    std::string_view content;
    bool scramble = false;
    bool last = false;
    std::string out; // raw deflate
    uLong crc = 0;   // of the piece's payload bytes (head and content, scrambled if asked)
    bool ok = false;
};

void DeflateOnePiece(DeflatePiece& piece)
{
    // The piece's bytes as the payload has them: the dictionary, then the head and the content.
    std::string bytes;
    bytes.reserve(piece.dictionary.size() + piece.head.size() + piece.content.size());
    bytes.append(piece.dictionary);
    bytes.append(piece.head);
    bytes.append(piece.content);
    if (piece.scramble) {
        // Not the head: only the content is scrambled.
        const auto scramble = [](char* at, size_t count) {
            for (size_t i = 0; i < count; ++i)
                at[i] = static_cast<char>(static_cast<unsigned char>(at[i]) ^ kScrambleKey);
        };
        scramble(bytes.data(), piece.dictionary.size());
        const size_t contentAt = piece.dictionary.size() + piece.head.size();
        scramble(bytes.data() + contentAt, bytes.size() - contentAt);
    }
    const std::string_view input = std::string_view(bytes).substr(piece.dictionary.size());
    piece.crc = crc32_z(0, reinterpret_cast<const Bytef*>(input.data()), input.size());

    z_stream zs{};
    if (deflateInit2(&zs, kLevel, Z_DEFLATED, -MAX_WBITS, 8, Z_DEFAULT_STRATEGY) != Z_OK)
        return;
    bool ok = piece.dictionary.empty() ||
              deflateSetDictionary(&zs, reinterpret_cast<const Bytef*>(bytes.data()),
                                   static_cast<uInt>(piece.dictionary.size())) == Z_OK;
    // Room for the bound and the flush's empty block, left unfilled: deflate writes far less.
    const size_t room = ok ? deflateBound(&zs, static_cast<uLong>(input.size())) + 64 : 0;
    const std::unique_ptr<Bytef[]> buffer(new Bytef[room]);
    zs.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(input.data()));
    zs.avail_in = static_cast<uInt>(input.size());
    zs.next_out = buffer.get();
    zs.avail_out = static_cast<uInt>(room);
    if (ok) {
        const int ret = deflate(&zs, piece.last ? Z_FINISH : Z_SYNC_FLUSH);
        // All of it out: the end of the stream, or a sync flush that left room (nothing pending).
        ok = zs.avail_in == 0 && (piece.last ? ret == Z_STREAM_END : ret == Z_OK && zs.avail_out > 0);
    }
    deflateEnd(&zs);
    if (ok)
        piece.out.assign(reinterpret_cast<const char*>(buffer.get()), room - zs.avail_out);
    piece.ok = ok;
}

// The gzip stream of head + content (the content scrambled on the way when asked), deflated in
// pieces on threads of their own. False when zlib fails.
bool DeflateInPieces(std::string_view head, std::string_view content, bool scramble, std::string& gzip)
{
    const size_t count = std::min(kMaxPieces, (content.size() + kParallelFrom - 1) / kParallelFrom);
    std::vector<DeflatePiece> pieces(count);
    const size_t each = (content.size() + count - 1) / count;
    for (size_t i = 0; i < count; ++i) {
        const size_t begin = i * each;
        DeflatePiece& piece = pieces[i];
        piece.head = i == 0 ? head : std::string_view{};
        piece.dictionary = content.substr(begin - std::min(begin, kWindow), std::min(begin, kWindow));
        piece.content = content.substr(begin, std::min(each, content.size() - begin));
        piece.scramble = scramble;
        piece.last = i + 1 == count;
    }
    std::vector<std::thread> threads;
    for (size_t i = 1; i < count; ++i) {
        try {
            threads.emplace_back(DeflateOnePiece, std::ref(pieces[i]));
        } catch (const std::system_error&) {
            break; // no thread to be had: this one deflates what is left
        }
    }
    DeflateOnePiece(pieces[0]);
    for (size_t i = threads.size() + 1; i < count; ++i)
        DeflateOnePiece(pieces[i]);
    for (std::thread& thread : threads)
        thread.join();

    // The header deflate writes for level 6 on this system (no name, no time), then the pieces,
    // the CRC of all the payload and its size.
    static constexpr char kHeader[] = {'\x1f', '\x8b', 8, 0, 0, 0, 0, 0, 0, 3};
    size_t total = sizeof kHeader + 8;
    for (const DeflatePiece& piece : pieces) {
        if (!piece.ok)
            return false;
        total += piece.out.size();
    }
    std::string out;
    out.reserve(total);
    out.append(kHeader, sizeof kHeader);
    uLong crc = 0;
    for (const DeflatePiece& piece : pieces) {
        out.append(piece.out);
        crc = crc32_combine(crc, piece.crc, static_cast<z_off_t>(piece.head.size() + piece.content.size()));
    }
    AppendU32LE(out, static_cast<uint32_t>(crc));
    AppendU32LE(out, static_cast<uint32_t>(head.size() + content.size())); // below 2^32: checked
    gzip.swap(out);
    return true;
}

// What a payload will hold in all, told from its front once that has come out of the stream:
// nullopt while too little has, 0 when the front says nothing of it.
using PayloadSizeHint = std::function<std::optional<size_t>(std::string_view front)>;

// Inflates one gzip member from the front of `in` onto the end of `out`; `used` gets the bytes it
// took. The member must end with its trailer (zlib checks CRC and size there). The output goes
// straight into `out`, which is sized once by the hint and otherwise grows by doubling.
bool InflateMember(std::string_view in, std::string& out, size_t& used, const PayloadSizeHint& hint)
{
    z_stream zs{};
    if (inflateInit2(&zs, kGzipWindowBits) != Z_OK)
        return false;
    // Deflate gives at most about 1032 bytes per input byte: a stored length beyond that (or
    // beyond the payload limit) is not believed, and only room is reserved, never filled.
    const size_t believable = std::min(kMaxPayloadSize, in.size() > kMaxPayloadSize / 1032
                                                            ? kMaxPayloadSize
                                                            : in.size() * 1032 + kChunk);
    bool sized = !hint;
    bool ok = false;
    size_t fed = 0;
    size_t filled = out.size();
    for (;;) {
        if (zs.avail_in == 0) {
            const size_t feed = std::min(in.size() - fed, kMaxFeed);
            zs.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(in.data() + fed));
            zs.avail_in = static_cast<uInt>(feed);
            fed += feed;
        }
        if (filled == out.size()) {
            if (out.size() >= kMaxPayloadSize)
                break; // more than any payload may hold
            // Room the reserve made is taken a step at a time, so a false length costs no memory.
            const size_t step = std::max(kChunk, out.size());
            size_t grown = std::min(out.size() + step, kMaxPayloadSize);
            if (out.capacity() > out.size())
                grown = std::min(grown, out.capacity());
            out.resize(grown);
        }
        zs.next_out = reinterpret_cast<Bytef*>(out.data() + filled);
        zs.avail_out = static_cast<uInt>(out.size() - filled);
        const int ret = inflate(&zs, Z_NO_FLUSH);
        filled = out.size() - zs.avail_out;
        if (!sized) {
            if (const std::optional<size_t> total = hint(std::string_view(out.data(), filled))) {
                sized = true;
                // One byte more, so the trailer is read in the call that gives the last byte.
                if (*total >= out.size())
                    out.reserve(std::min(*total + 1, believable));
            }
        }
        if (ret == Z_STREAM_END) {
            used = fed - zs.avail_in;
            ok = true;
            break;
        }
        if (ret == Z_BUF_ERROR && zs.avail_in == 0 && fed == in.size())
            break; // the input ended inside the member: no trailer
        if (ret != Z_OK && ret != Z_BUF_ERROR)
            break;
    }
    inflateEnd(&zs);
    out.resize(filled);
    return ok;
}

// The whole decompressed stream, members back to back as the gz reader takes them.
bool InflateGzip(std::string_view in, std::string& out, const PayloadSizeHint& hint)
{
    out.clear();
    if (!StartsWithGzip(in))
        return false;
    while (StartsWithGzip(in)) {
        size_t used = 0;
        if (!InflateMember(in, out, used, hint))
            return false;
        in.remove_prefix(used);
    }
    return true;
}

// Where the content starts in a payload: after the magic and the stored length. 0 when the
// payload starts with neither magic or is too short to hold the length.
size_t ContentStart(std::string_view payload, std::string_view magic)
{
    size_t head = 0;
    if (!magic.empty() && payload.starts_with(magic))
        head = magic.size();
    else if (payload.starts_with(kCompressedMagic))
        head = kCompressedMagic.size();
    else
        return 0;
    return payload.size() - head < 4 ? 0 : head + 4;
}

struct FdCloser {
    int fd = -1;
    ~FdCloser()
    {
        if (fd >= 0)
            ::close(fd);
    }
};

bool ReadWholeFile(const fs::path& path, std::string& bytes)
{
    FdCloser file{::open(path.c_str(), O_RDONLY | O_CLOEXEC)};
    if (file.fd < 0)
        return false;
    struct stat info{};
    if (::fstat(file.fd, &info) != 0)
        return false;
    if (!S_ISREG(info.st_mode)) {
        errno = S_ISDIR(info.st_mode) ? EISDIR : EINVAL;
        return false;
    }
    // A container is never larger than what it can unpack to (plus a preview of that size).
    if (static_cast<unsigned long long>(info.st_size) > 2 * static_cast<unsigned long long>(kMaxPayloadSize)) {
        errno = EFBIG;
        return false;
    }
    std::string data;
    data.resize(static_cast<size_t>(info.st_size));
    size_t done = 0;
    while (done < data.size()) {
        const ssize_t n = ::read(file.fd, data.data() + done, data.size() - done);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0) {
            if (n == 0)
                errno = EIO; // the file shrank while we read it
            return false;
        }
        done += static_cast<size_t>(n);
    }
    bytes.swap(data);
    return true;
}

} // namespace

void ScrambleText(std::string& bytes)
{
    for (char& c : bytes)
        c = static_cast<char>(static_cast<unsigned char>(c) ^ kScrambleKey);
}

namespace {

// CompressProjectPayload, the content scrambled on the way when asked.
size_t Compress(std::string_view content, std::string& gzip, std::string_view magic, std::string_view extra,
                bool scramble)
{
    if (content.size() > UINT32_MAX ||
        magic.size() + extra.size() + 4 + content.size() > kMaxPayloadSize)
        return 0;
    std::string head;
    head.reserve(magic.size() + extra.size() + 4);
    head.append(magic);
    head.append(extra);
    AppendU32LE(head, static_cast<uint32_t>(content.size()));

    if (content.size() >= 2 * kParallelFrom) {
        if (!DeflateInPieces(head, content, scramble, gzip))
            return 0;
        return gzip.size();
    }
    std::string scrambled;
    if (scramble) {
        scrambled.assign(content);
        ScrambleText(scrambled);
        content = scrambled;
    }
    z_stream zs{};
    if (deflateInit2(&zs, kLevel, Z_DEFLATED, kGzipWindowBits, 8, Z_DEFAULT_STRATEGY) != Z_OK)
        return 0;
    std::string out;
    out.reserve(deflateBound(&zs, static_cast<uLong>(head.size() + content.size())));
    // deflate's own gzip header stores no name and no time, as the gz writer's does.
    const bool ok = DeflateFeed(zs, head, Z_NO_FLUSH, out) != Z_STREAM_ERROR &&
                    DeflateFeed(zs, content, Z_FINISH, out) == Z_STREAM_END;
    deflateEnd(&zs);
    if (!ok)
        return 0;
    gzip.swap(out);
    return gzip.size();
}

} // namespace

size_t CompressProjectPayload(std::string_view content, std::string& gzip, std::string_view magic,
                              std::string_view extra)
{
    return Compress(content, gzip, magic, extra, false);
}

int DecompressProjectPayload(std::string_view gzip, std::string& content, std::string_view magic)
{
    const size_t longestHead = std::max(magic.size(), kCompressedMagic.size()) + 4;
    // The payload is made as large as the length it stores, once its head has come out.
    const PayloadSizeHint hint = [magic, longestHead](std::string_view front) -> std::optional<size_t> {
        const size_t start = ContentStart(front, magic);
        if (start == 0)
            return front.size() < longestHead ? std::nullopt : std::optional<size_t>(0);
        return start + ReadU32LE(front, start - 4);
    };
    std::string payload;
    if (!InflateGzip(gzip, payload, hint))
        return 0;
    const size_t start = ContentStart(payload, magic);
    if (start == 0)
        return 0;
    const uint32_t length = ReadU32LE(payload, start - 4);
    if (length > payload.size() - start)
        return 0;
    // The content moves to the front of the buffer it was inflated into: no second buffer.
    payload.erase(0, start);
    payload.resize(length);
    content.swap(payload);
    return 1;
}

int UnpackProjectFile(std::string_view fileBytes, std::string& content)
{
    std::string_view stream = fileBytes;
    if (fileBytes.starts_with("BM")) {
        // A preview: file header, information header (its size at 14), pixels (their size at 34).
        if (fileBytes.size() < 38)
            return 0;
        const uint64_t start = 14 + uint64_t{ReadU32LE(fileBytes, 14)} + ReadU32LE(fileBytes, 34);
        if (start >= fileBytes.size())
            return 0;
        stream = fileBytes.substr(static_cast<size_t>(start));
    }
    // A gzip stream with deflate. Its optional header fields (the name, comment, extra field and
    // header CRC that gzip tools write) are zlib's to read and check; reserved flag bits mean a
    // stream of a format we do not know. A plain payload, even one that starts with a magic, is
    // not a container.
    if (stream.size() < 4 || !StartsWithGzip(stream) || stream[2] != 0x08 ||
        (static_cast<unsigned char>(stream[3]) & kGzipReservedFlags) != 0)
        return 0;
    return DecompressProjectPayload(stream, content, kVersionedMagic);
}

int FindInBuffer(std::string_view bytes, std::string_view text, int start, int length)
{
    if (length <= 0 || start < 0 || text.empty())
        return -1;
    const size_t limit = std::min(bytes.size(), static_cast<size_t>(length));
    for (size_t i = static_cast<size_t>(start); i < limit; ++i)
        if (bytes.substr(i, text.size()) == text)
            return static_cast<int>(i);
    return -1;
}

int ReadProjectFile(const fs::path& path, std::string& text, bool reportFileErrors, std::string* problem)
{
    std::string bytes;
    if (!ReadWholeFile(path, bytes)) {
        const int error = errno;
        if (problem)
            *problem = "the file cannot be read: " + std::system_category().message(error);
        if (reportFileErrors)
            ShowLastErrorMessage(error);
        return 0;
    }
    std::string content;
    if (!UnpackProjectFile(bytes, content)) {
        if (problem)
            *problem = "not a project container (no gzip stream of a known magic, or a damaged one)";
        return 0;
    }
    ScrambleText(content);
    text.swap(content);
    return 1;
}

int WriteProjectFile(const fs::path& path, std::string_view text, std::string_view magic,
                     bool reportFileErrors, FileReplacement* how)
{
    std::string gzip;
    if (!Compress(text, gzip, magic, {}, true))
        return 0;

    FileReplacement done;
    const int written = ReplaceFileContents(path, gzip, &done);
    const int error = errno;
    if (!written && reportFileErrors)
        ShowLastErrorMessage(error, done.damaged ? DamagedFileNote(done.written) : std::string());
    if (how)
        *how = std::move(done);
    errno = error;
    return written;
}
