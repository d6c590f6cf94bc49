#include "platform/text_encoding.h"

#include <atomic>
#include <cstdint>
#include <cstring>
#include <utility>
#include <cerrno>
#include <cstdlib>
#include <iconv.h>
#include <mutex>
#include <vector>

namespace platform {

namespace {

// The code page is looked up once (at the first conversion, so at start) and when a test sets
// or clears the override: the environment is not read again for every line of a file.
struct CodePageState {
    std::string name;
    bool utf8 = true;
    // Every 7-bit byte stands for the same character in this code page, both ways: a 7-bit text
    // needs no converter (not so for every code page: SHIFT_JIS reads 0x5C as the yen sign).
    bool asciiSame = true;
};
std::mutex g_mutex;
std::string g_override;
CodePageState g_state;
// 0 until the first look-up; grows with each change, so a thread's copy knows when it is stale.
std::atomic<uint32_t> g_generation{0};

std::string DefaultCodePage()
{
    if (const char* env = std::getenv("TELVIUM_CODEPAGE"); env && *env)
        return env;
    for (const char* var : {"LC_ALL", "LC_CTYPE", "LANG"}) {
        const char* value = std::getenv(var);
        if (!value || !*value)
            continue;
        std::string_view v(value);
        size_t dot = v.find('.');
        if (dot == std::string_view::npos)
            break;
        std::string_view codeset = v.substr(dot + 1);
        codeset = codeset.substr(0, codeset.find('@'));
        if (!codeset.empty())
            return std::string(codeset);
        break;
    }
    return "UTF-8";
}

bool IsUtf8Name(const std::string& name)
{
    std::string n;
    for (char c : name)
        if (c != '-' && c != '_')
            n += static_cast<char>(c >= 'a' && c <= 'z' ? c - 32 : c);
    return n == "UTF8";
}

bool IsAscii(std::string_view text)
{
    // Eight bytes at a time: settings lines are short, but there are many of them.
    const char* p = text.data();
    size_t left = text.size();
    uint64_t high = 0;
    for (; left >= 8; p += 8, left -= 8) {
        uint64_t word;
        std::memcpy(&word, p, 8);
        high |= word;
    }
    for (; left > 0; ++p, --left)
        high |= static_cast<unsigned char>(*p);
    return (high & 0x8080808080808080ULL) == 0;
}

// One conversion with a converter of its own; false when iconv refuses any of it.
bool ConvertsTo(iconv_t cd, std::string_view in, std::string_view expected)
{
    iconv(cd, nullptr, nullptr, nullptr, nullptr);
    char buffer[512];
    char* src = const_cast<char*>(in.data());
    size_t srcLeft = in.size();
    char* dst = buffer;
    size_t dstLeft = sizeof buffer;
    if (iconv(cd, &src, &srcLeft, &dst, &dstLeft) == static_cast<size_t>(-1) || srcLeft != 0)
        return false;
    if (iconv(cd, nullptr, nullptr, &dst, &dstLeft) == static_cast<size_t>(-1))
        return false;
    return std::string_view(buffer, static_cast<size_t>(dst - buffer)) == expected;
}

// Whether the code page keeps each 7-bit byte as it is, one at a time and all together, when
// converted from and to UTF-8. Asked once per look-up of the code page.
bool KeepsAscii(const std::string& name)
{
    char all[128];
    for (int c = 0; c < 128; ++c)
        all[c] = static_cast<char>(c);
    const std::string_view ascii(all, sizeof all);
    for (const auto& [from, to] : {std::pair{"UTF-8", name.c_str()}, std::pair{name.c_str(), "UTF-8"}}) {
        const iconv_t cd = iconv_open(to, from);
        if (cd == reinterpret_cast<iconv_t>(-1))
            return false; // every text is then passed through as it stands anyway
        bool same = ConvertsTo(cd, ascii, ascii);
        for (size_t c = 0; same && c < ascii.size(); ++c)
            same = ConvertsTo(cd, ascii.substr(c, 1), ascii.substr(c, 1));
        iconv_close(cd);
        if (!same)
            return false;
    }
    return true;
}

// Takes the code page from the override or the environment; the caller holds g_mutex.
void LookUpCodePage()
{
    g_state.name = g_override.empty() ? DefaultCodePage() : g_override;
    g_state.utf8 = IsUtf8Name(g_state.name);
    g_state.asciiSame = g_state.utf8 || KeepsAscii(g_state.name);
    g_generation.fetch_add(1, std::memory_order_release);
}

// This thread's copy of the code page, taken again only after a change.
const CodePageState& CurrentCodePage()
{
    thread_local uint32_t seen = 0;
    thread_local CodePageState copy;
    const uint32_t generation = g_generation.load(std::memory_order_acquire);
    if (generation == 0 || generation != seen) {
        std::lock_guard<std::mutex> lock(g_mutex);
        if (g_generation.load() == 0)
            LookUpCodePage();
        copy = g_state;
        seen = g_generation.load();
    }
    return copy;
}

// The iconv converters a thread has opened, by their pair of code pages (a converter keeps
// state, so none is shared between threads): opening one for every line cost more than the
// conversion. Closed when the thread ends.
class Converters {
public:
    Converters() = default;
    Converters(const Converters&) = delete;
    Converters& operator=(const Converters&) = delete;
    ~Converters()
    {
        for (const Entry& entry : m_open)
            iconv_close(entry.cd);
    }
    // A converter in its initial state, or (iconv_t)-1 when the pair cannot be converted.
    iconv_t Get(const std::string& from, const std::string& to)
    {
        for (const Entry& entry : m_open)
            if (entry.from == from && entry.to == to) {
                iconv(entry.cd, nullptr, nullptr, nullptr, nullptr);
                return entry.cd;
            }
        const iconv_t cd = iconv_open(to.c_str(), from.c_str());
        if (cd == reinterpret_cast<iconv_t>(-1))
            return cd;
        // A few pairs are ever in use; a test that walks many code pages drops the oldest.
        if (m_open.size() >= kMaxOpen) {
            iconv_close(m_open.front().cd);
            m_open.erase(m_open.begin());
        }
        m_open.push_back({from, to, cd});
        return cd;
    }

private:
    static constexpr size_t kMaxOpen = 8;
    struct Entry {
        std::string from;
        std::string to;
        iconv_t cd;
    };
    std::vector<Entry> m_open;
};

thread_local Converters t_converters;

// Converts with iconv; a byte sequence that cannot be converted becomes '?' and is skipped
// (one byte of input at a time, so the rest of the text survives).
std::string Convert(std::string_view in, const std::string& from, const std::string& to)
{
    const iconv_t cd = t_converters.Get(from, to);
    if (cd == reinterpret_cast<iconv_t>(-1))
        return std::string(in);
    std::string out;
    out.reserve(in.size() * 2 + 4);
    char* src = const_cast<char*>(in.data());
    size_t srcLeft = in.size();
    char buffer[256];
    while (srcLeft > 0) {
        char* dst = buffer;
        size_t dstLeft = sizeof buffer;
        size_t r = iconv(cd, &src, &srcLeft, &dst, &dstLeft);
        out.append(buffer, static_cast<size_t>(dst - buffer));
        if (r == static_cast<size_t>(-1)) {
            if (errno == E2BIG)
                continue;
            // EILSEQ or EINVAL: replace one input byte (a whole UTF-8 sequence when the source is UTF-8).
            size_t skip = 1;
            if (IsUtf8Name(from)) {
                unsigned char lead = static_cast<unsigned char>(*src);
                skip = lead >= 0xF0 ? 4 : lead >= 0xE0 ? 3 : lead >= 0xC0 ? 2 : 1;
                size_t i = 1;
                while (i < skip && i < srcLeft && (static_cast<unsigned char>(src[i]) & 0xC0) == 0x80)
                    ++i;
                skip = i;
            }
            if (skip > srcLeft)
                skip = srcLeft;
            out.push_back('?');
            src += skip;
            srcLeft -= skip;
            iconv(cd, nullptr, nullptr, nullptr, nullptr);
        }
    }
    char* dst = buffer;
    size_t dstLeft = sizeof buffer;
    iconv(cd, nullptr, nullptr, &dst, &dstLeft);
    out.append(buffer, static_cast<size_t>(dst - buffer));
    return out;
}

} // namespace

std::string CodePage()
{
    return CurrentCodePage().name;
}

void SetCodePage(const std::string& name)
{
    std::lock_guard<std::mutex> lock(g_mutex);
    g_override = name;
    LookUpCodePage();
}

bool PassesUnconverted(std::string_view text)
{
    return CurrentCodePage().asciiSame && IsAscii(text);
}

std::string AnsiToUtf8(std::string_view ansi)
{
    const CodePageState& cp = CurrentCodePage();
    // 7-bit text is the same in UTF-8: no converter is needed (readers call this for every line
    // of a file).
    if (cp.asciiSame && IsAscii(ansi))
        return std::string(ansi);
    if (cp.utf8)
        return Convert(ansi, "UTF-8", "UTF-8"); // invalid sequences become '?'
    return Convert(ansi, cp.name, "UTF-8");
}

std::string Utf8ToAnsi(std::string_view utf8)
{
    const CodePageState& cp = CurrentCodePage();
    if (cp.asciiSame && IsAscii(utf8))
        return std::string(utf8);
    if (cp.utf8)
        return Convert(utf8, "UTF-8", "UTF-8");
    return Convert(utf8, "UTF-8", cp.name);
}

std::u16string Utf8ToUtf16(std::string_view s)
{
    std::u16string out;
    out.reserve(s.size());
    size_t i = 0;
    while (i < s.size()) {
        unsigned char c = static_cast<unsigned char>(s[i]);
        char32_t cp = 0xFFFD;
        size_t len = 1;
        if (c < 0x80) {
            cp = c;
        } else {
            size_t need = (c & 0xE0) == 0xC0 ? 2 : (c & 0xF0) == 0xE0 ? 3 : (c & 0xF8) == 0xF0 ? 4 : 0;
            if (need && i + need <= s.size()) {
                char32_t v = c & (0xFF >> (need + 1));
                bool ok = true;
                for (size_t k = 1; k < need; ++k) {
                    unsigned char cc = static_cast<unsigned char>(s[i + k]);
                    if ((cc & 0xC0) != 0x80) {
                        ok = false;
                        break;
                    }
                    v = (v << 6) | (cc & 0x3F);
                }
                static const char32_t minimum[] = {0, 0, 0x80, 0x800, 0x10000};
                if (ok && v >= minimum[need] && v <= 0x10FFFF && !(v >= 0xD800 && v <= 0xDFFF)) {
                    cp = v;
                    len = need;
                }
            }
        }
        if (cp >= 0x10000) {
            cp -= 0x10000;
            out.push_back(static_cast<char16_t>(0xD800 + (cp >> 10)));
            out.push_back(static_cast<char16_t>(0xDC00 + (cp & 0x3FF)));
        } else {
            out.push_back(static_cast<char16_t>(cp));
        }
        i += len;
    }
    return out;
}

std::string Utf16ToUtf8(std::u16string_view s)
{
    std::string out;
    out.reserve(s.size());
    for (size_t i = 0; i < s.size(); ++i) {
        char32_t cp = s[i];
        if (cp >= 0xD800 && cp <= 0xDBFF && i + 1 < s.size() && s[i + 1] >= 0xDC00 && s[i + 1] <= 0xDFFF) {
            cp = 0x10000 + ((cp - 0xD800) << 10) + (s[i + 1] - 0xDC00);
            ++i;
        } else if (cp >= 0xD800 && cp <= 0xDFFF) {
            cp = 0xFFFD;
        }
        if (cp < 0x80) {
            out.push_back(static_cast<char>(cp));
        } else if (cp < 0x800) {
            out.push_back(static_cast<char>(0xC0 | (cp >> 6)));
            out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
        } else if (cp < 0x10000) {
            out.push_back(static_cast<char>(0xE0 | (cp >> 12)));
            out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
            out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
        } else {
            out.push_back(static_cast<char>(0xF0 | (cp >> 18)));
            out.push_back(static_cast<char>(0x80 | ((cp >> 12) & 0x3F)));
            out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
            out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
        }
    }
    return out;
}

std::string EncodeUtf16LE(std::u16string_view text)
{
    std::string out;
    out.reserve(text.size() * 2);
    for (char16_t c : text) {
        out.push_back(static_cast<char>(c & 0xFF));
        out.push_back(static_cast<char>(c >> 8));
    }
    return out;
}

bool DecodeUtf16LE(std::string_view bytes, std::u16string& out)
{
    if (bytes.size() % 2 != 0)
        return false;
    std::u16string text;
    text.reserve(bytes.size() / 2);
    for (size_t i = 0; i < bytes.size(); i += 2)
        text.push_back(static_cast<char16_t>(static_cast<unsigned char>(bytes[i]) |
                                             (static_cast<unsigned char>(bytes[i + 1]) << 8)));
    out = std::move(text);
    return true;
}

} // namespace platform
