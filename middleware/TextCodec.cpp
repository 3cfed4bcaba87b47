#include "TextCodec.h"

#include <iconv.h>

#include <array>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <map>
#include <memory>
#include <mutex>
#include <string>

namespace {

// One conversion descriptor per direction and thread: iconv_t carries shift state and must not be
// shared between threads, and opening one per call costs more than most conversions.
class TConverter {
public:
    TConverter(const char* to, const char* from) : m_cd(iconv_open(to, from)) {}
    ~TConverter()
    {
        if (Valid()) iconv_close(m_cd);
    }
    TConverter(const TConverter&) = delete;
    TConverter& operator=(const TConverter&) = delete;
    bool Valid() const { return m_cd != reinterpret_cast<iconv_t>(-1); }

    // Converts all of in. On an input sequence that cannot be converted, onBad(rest, out) is
    // called; it appends a replacement to out and returns how many input bytes to skip (0 = stop).
    // A sequence cut off by the end of the input gets one replacement and ends the conversion.
    template <typename OnBad>
    void Convert(std::string_view in, std::string& out, OnBad onBad)
    {
        iconv(m_cd, nullptr, nullptr, nullptr, nullptr);
        std::size_t used = out.size();
        out.resize(used + in.size() * 2 + 16);
        char* src = const_cast<char*>(in.data());
        std::size_t srcLeft = in.size();
        while (srcLeft > 0) {
            char* dst = out.data() + used;
            std::size_t dstLeft = out.size() - used;
            const std::size_t rc = iconv(m_cd, &src, &srcLeft, &dst, &dstLeft);
            const int err = errno;
            used = out.size() - dstLeft;
            if (rc != static_cast<std::size_t>(-1)) break;
            if (err == E2BIG) {
                out.resize(out.size() * 2 + 16);
                continue;
            }
            out.resize(used);
            const bool cutOff = err == EINVAL;
            const std::size_t skip = onBad(std::string_view(src, srcLeft), out);
            if (cutOff) {
                used = out.size();
                break;
            }
            used = out.size();
            if (skip == 0 || skip > srcLeft) break;
            src += skip;
            srcLeft -= skip;
            if (out.size() - used < srcLeft * 2 + 16) out.resize(used + srcLeft * 2 + 16);
        }
        // Flush any shift state (none for the encodings used here, but cheap).
        for (;;) {
            char* dst = out.data() + used;
            std::size_t dstLeft = out.size() - used;
            const std::size_t rc = iconv(m_cd, nullptr, nullptr, &dst, &dstLeft);
            used = out.size() - dstLeft;
            if (rc == static_cast<std::size_t>(-1) && errno == E2BIG) {
                out.resize(out.size() + 16);
                continue;
            }
            break;
        }
        out.resize(used);
    }

private:
    iconv_t m_cd;
};

// Length of the well-formed UTF-8 sequence at the start of s, or 0 when it is not one.
std::size_t Utf8SequenceLength(std::string_view s)
{
    if (s.empty()) return 0;
    const unsigned char c = static_cast<unsigned char>(s[0]);
    std::size_t len;
    std::uint32_t cp;
    if (c < 0x80) return 1;
    if (c >= 0xC2 && c <= 0xDF) {
        len = 2;
        cp = c & 0x1F;
    } else if (c >= 0xE0 && c <= 0xEF) {
        len = 3;
        cp = c & 0x0F;
    } else if (c >= 0xF0 && c <= 0xF4) {
        len = 4;
        cp = c & 0x07;
    } else {
        return 0;
    }
    if (s.size() < len) return 0;
    for (std::size_t i = 1; i < len; ++i) {
        const unsigned char t = static_cast<unsigned char>(s[i]);
        if ((t & 0xC0) != 0x80) return 0;
        cp = (cp << 6) | (t & 0x3F);
    }
    if ((len == 3 && (cp < 0x800 || (cp >= 0xD800 && cp <= 0xDFFF))) ||
        (len == 4 && (cp < 0x10000 || cp > 0x10FFFF)))
        return 0;
    return len;
}

const char* GbkName()
{
    return "GBK";
}

// Conversion between UTF-8 and GBK one character at a time, through tables of 65536 entries
// filled a page of 256 at a time, on first use, from the converter itself: the bytes are the
// converter's own, without a converter call per text. Text a table cannot answer for (a sequence
// that is not well-formed or not mapped one to one, a code point beyond the plane) goes to the
// converter whole, so its replacements stay the converter's.
template <typename TEntry, TEntry (*Convert)(iconv_t, std::uint32_t)>
class TLazyTable {
public:
    TLazyTable(const char* to, const char* from) : m_to(to), m_from(from) {}

    // The entry at index (below 65536); unavailable when there is no converter.
    TEntry Lookup(std::uint32_t index, TEntry unavailable)
    {
        const TPage* page = m_pages[index >> 8].load(std::memory_order_acquire);
        if (!page) page = Fill(index >> 8);
        return page ? (*page)[index & 0xFF] : unavailable;
    }

private:
    using TPage = std::array<TEntry, 256>;

    const TPage* Fill(std::uint32_t high)
    {
        std::lock_guard lock(m_lock);
        if (const TPage* page = m_pages[high].load(std::memory_order_acquire)) return page;
        if (m_cd == reinterpret_cast<iconv_t>(-1)) m_cd = iconv_open(m_to, m_from);
        if (m_cd == reinterpret_cast<iconv_t>(-1)) return nullptr;
        auto page = std::make_unique<TPage>();
        for (std::uint32_t low = 0; low < 256; ++low) {
            iconv(m_cd, nullptr, nullptr, nullptr, nullptr);
            (*page)[low] = Convert(m_cd, high << 8 | low);
        }
        m_pages[high].store(page.get(), std::memory_order_release);
        return page.release();  // kept for the life of the process, as the table is
    }

    const char* m_to;
    const char* m_from;
    std::atomic<const TPage*> m_pages[256] = {};
    std::mutex m_lock;
    iconv_t m_cd = reinterpret_cast<iconv_t>(-1);
};

// Runs cd over in; the bytes written, or -1 when it refused or left input unconverted.
int ConvertOne(iconv_t cd, char* in, std::size_t inLeft, char (&out)[8])
{
    char* dst = out;
    std::size_t outLeft = sizeof out;
    const std::size_t rc = iconv(cd, &in, &inLeft, &dst, &outLeft);
    if (rc == static_cast<std::size_t>(-1) || inLeft != 0) return -1;
    return static_cast<int>(sizeof out - outLeft);
}

// Utf8ToGbk entries, by code point: not in GBK (the converter gives '?'), ask the converter,
// or below 0x100 one byte, else two bytes, lead byte high.
constexpr std::uint16_t kGbkUnmapped = 0;
constexpr std::uint16_t kGbkAskConverter = 1;

std::uint16_t GbkOfCodePoint(iconv_t cd, std::uint32_t cp)
{
    // ASCII never reaches the table; surrogates are not well-formed UTF-8.
    if (cp < 0x80 || (cp >= 0xD800 && cp <= 0xDFFF)) return kGbkAskConverter;
    char in[3];
    std::size_t inLeft;
    if (cp < 0x800) {
        in[0] = static_cast<char>(0xC0 | (cp >> 6));
        in[1] = static_cast<char>(0x80 | (cp & 0x3F));
        inLeft = 2;
    } else {
        in[0] = static_cast<char>(0xE0 | (cp >> 12));
        in[1] = static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        in[2] = static_cast<char>(0x80 | (cp & 0x3F));
        inLeft = 3;
    }
    char out[8];
    char* src = in;
    char* dst = out;
    std::size_t outLeft = sizeof out;
    const std::size_t rc = iconv(cd, &src, &inLeft, &dst, &outLeft);
    const int err = errno;
    const std::size_t n = sizeof out - outLeft;
    if (rc == static_cast<std::size_t>(-1)) return err == EILSEQ && n == 0 ? kGbkUnmapped : kGbkAskConverter;
    const auto b0 = static_cast<unsigned char>(out[0]);
    const auto b1 = static_cast<unsigned char>(out[1]);
    if (n == 1 && b0 > 1) return b0;
    if (n == 2 && b0 >= 0x80) return static_cast<std::uint16_t>(b0 << 8 | b1);
    return kGbkAskConverter;
}

// GbkToUtf8 entries, by lead byte and trail byte: 0 asks the converter; otherwise the UTF-8
// length in the top byte and up to three UTF-8 bytes below it, first byte highest.
std::uint32_t Utf8OfGbkPair(iconv_t cd, std::uint32_t pair)
{
    char in[2] = {static_cast<char>(pair >> 8), static_cast<char>(pair & 0xFF)};
    if ((pair >> 8) < 0x81 || (pair >> 8) == 0xFF) return 0;
    char out[8];
    const int n = ConvertOne(cd, in, 2, out);
    if (n < 1 || n > 3 ||
        Utf8SequenceLength(std::string_view(out, static_cast<std::size_t>(n))) != std::size_t(n))
        return 0;  // one character, or the converter decides
    std::uint32_t entry = static_cast<std::uint32_t>(n) << 24;
    for (int i = 0; i < n; ++i) entry |= std::uint32_t(static_cast<unsigned char>(out[i])) << (16 - 8 * i);
    return entry;
}

using TUtf8ToGbkTable = TLazyTable<std::uint16_t, GbkOfCodePoint>;
using TGbkToUtf8Table = TLazyTable<std::uint32_t, Utf8OfGbkPair>;

// Never destroyed: a thread may still convert while the process exits.
TUtf8ToGbkTable& Utf8ToGbkTable()
{
    static auto* table = new TUtf8ToGbkTable(GbkName(), "UTF-8");
    return *table;
}

TGbkToUtf8Table& GbkToUtf8Table()
{
    static auto* table = new TGbkToUtf8Table("UTF-8", GbkName());
    return *table;
}

// GbkToUtf8 through the table; false (out unspecified) when the converter must do the text.
bool GbkToUtf8ByTable(std::string_view gbk, std::string& out)
{
    TGbkToUtf8Table& table = GbkToUtf8Table();
    // Three UTF-8 bytes at most for a pair of GBK bytes.
    out.resize(gbk.size() + gbk.size() / 2 + 1);
    char* o = out.data();
    const auto* in = reinterpret_cast<const unsigned char*>(gbk.data());
    std::size_t i = 0;
    while (i < gbk.size()) {
        if (in[i] < 0x80) {
            *o++ = static_cast<char>(in[i++]);
            continue;
        }
        if (i + 1 == gbk.size()) return false;
        const std::uint32_t entry = table.Lookup(std::uint32_t(in[i]) << 8 | in[i + 1], 0);
        if (!entry) return false;
        const std::uint32_t n = entry >> 24;
        for (std::uint32_t k = 0; k < n; ++k) *o++ = static_cast<char>(entry >> (16 - 8 * k));
        i += 2;
    }
    out.resize(static_cast<std::size_t>(o - out.data()));
    return true;
}

// Utf8ToGbk through the table; false (out unspecified) when the converter must do the text.
bool Utf8ToGbkByTable(std::string_view utf8, std::string& out)
{
    TUtf8ToGbkTable& table = Utf8ToGbkTable();
    // GBK never takes more bytes than UTF-8 for a code point of the plane.
    out.resize(utf8.size());
    char* o = out.data();
    std::size_t i = 0;
    while (i < utf8.size()) {
        const auto c = static_cast<unsigned char>(utf8[i]);
        if (c < 0x80) {
            *o++ = static_cast<char>(c);
            ++i;
            continue;
        }
        const std::size_t len = Utf8SequenceLength(utf8.substr(i));
        if (len < 2 || len > 3) return false;
        const auto* b = reinterpret_cast<const unsigned char*>(utf8.data() + i);
        const std::uint32_t cp =
            len == 2 ? (std::uint32_t(b[0] & 0x1F) << 6) | (b[1] & 0x3F)
                     : (std::uint32_t(b[0] & 0x0F) << 12) | (std::uint32_t(b[1] & 0x3F) << 6) | (b[2] & 0x3F);
        const std::uint16_t v = table.Lookup(cp, kGbkAskConverter);
        if (v == kGbkAskConverter) return false;
        if (v == kGbkUnmapped) {
            *o++ = '?';
        } else if (v < 0x100) {
            *o++ = static_cast<char>(v);
        } else {
            *o++ = static_cast<char>(v >> 8);
            *o++ = static_cast<char>(v & 0xFF);
        }
        i += len;
    }
    out.resize(static_cast<std::size_t>(o - out.data()));
    return true;
}

TConverter& Utf8ToGbkConverter()
{
    thread_local TConverter conv(GbkName(), "UTF-8");
    return conv;
}

TConverter& GbkToUtf8Converter()
{
    thread_local TConverter conv("UTF-8", GbkName());
    return conv;
}

// Descriptors for other code pages, opened on first use per thread.
TConverter* CodePageConverter(std::uint16_t codePage, bool toUtf8)
{
    thread_local std::map<std::pair<std::uint16_t, bool>, std::unique_ptr<TConverter>> cache;
    auto& slot = cache[{codePage, toUtf8}];
    if (!slot) {
        const std::string name = "CP" + std::to_string(codePage);
        slot = toUtf8 ? std::make_unique<TConverter>("UTF-8", name.c_str())
                      : std::make_unique<TConverter>(name.c_str(), "UTF-16LE");
    }
    return slot->Valid() ? slot.get() : nullptr;
}

const std::string kReplacement = "\xEF\xBF\xBD";

std::size_t ReplaceUndecodable(std::string_view rest, std::string& out)
{
    out += kReplacement;
    return rest.empty() ? 0 : 1;
}

void ToUtf8(TConverter& conv, std::string_view bytes, std::string& out)
{
    conv.Convert(bytes, out, ReplaceUndecodable);
}

// From UTF-16LE: an unmappable or unpaired code unit (or pair) becomes '?'.
std::size_t ReplaceUnmappableUnit(std::string_view rest, std::string& out)
{
    out += '?';
    if (rest.size() < 2) return 0;
    const unsigned unit = static_cast<unsigned char>(rest[0]) | (static_cast<unsigned char>(rest[1]) << 8);
    if (unit >= 0xD800 && unit <= 0xDBFF && rest.size() >= 4) {
        const unsigned next =
            static_cast<unsigned char>(rest[2]) | (static_cast<unsigned char>(rest[3]) << 8);
        if (next >= 0xDC00 && next <= 0xDFFF) return 4;
    }
    return 2;
}

}  // namespace

namespace TextCodec {

bool IsAscii(std::string_view text)
{
    // Eight bytes at a time: most text on the wire is short and ASCII, and this runs on every item.
    const char* p = text.data();
    std::size_t n = text.size();
    std::uint64_t any = 0;
    for (; n >= 8; n -= 8, p += 8) {
        std::uint64_t word;
        std::memcpy(&word, p, 8);
        any |= word;
    }
    for (; n; --n, ++p) any |= static_cast<unsigned char>(*p);
    return (any & 0x8080808080808080u) == 0;
}

std::string Utf8ToGbk(std::string_view utf8)
{
    if (IsAscii(utf8)) return std::string(utf8);
    std::string out;
    if (Utf8ToGbkByTable(utf8, out)) return out;
    out.clear();
    TConverter& conv = Utf8ToGbkConverter();
    if (!conv.Valid()) return out;
    conv.Convert(utf8, out, [](std::string_view rest, std::string& o) -> std::size_t {
        o += '?';
        if (rest.empty()) return 0;
        const std::size_t len = Utf8SequenceLength(rest);
        return len ? len : 1;
    });
    return out;
}

std::string GbkToUtf8(std::string_view gbk)
{
    if (IsAscii(gbk)) return std::string(gbk);
    std::string out;
    if (GbkToUtf8ByTable(gbk, out)) return out;
    out.clear();
    TConverter& conv = GbkToUtf8Converter();
    if (!conv.Valid()) return out;
    ToUtf8(conv, gbk, out);
    return out;
}

std::string CodePageToUtf8(std::string_view bytes, std::uint16_t codePage)
{
    if (codePage == 65001) {
        // Already UTF-8; still repair malformed sequences so callers always get valid text.
        std::string out;
        out.reserve(bytes.size());
        std::size_t i = 0;
        while (i < bytes.size()) {
            const std::size_t len = Utf8SequenceLength(bytes.substr(i));
            if (len) {
                out.append(bytes.substr(i, len));
                i += len;
            } else {
                out += kReplacement;
                ++i;
            }
        }
        return out;
    }
    if (IsAscii(bytes)) return std::string(bytes);
    if (codePage == 936 || codePage == 0) return GbkToUtf8(bytes);
    TConverter* conv = CodePageConverter(codePage, true);
    if (!conv) return GbkToUtf8(bytes);
    std::string out;
    ToUtf8(*conv, bytes, out);
    return out;
}

std::string Utf16LeToUtf8(std::string_view utf16le, std::uint16_t codePage)
{
    utf16le = utf16le.substr(0, utf16le.size() & ~std::size_t(1));
    if (codePage == 0) codePage = 936;
    std::string narrow;
    if (codePage == 65001) {
        thread_local TConverter conv("UTF-8", "UTF-16LE");
        if (!conv.Valid()) return {};
        conv.Convert(utf16le, narrow, ReplaceUnmappableUnit);
        return narrow;
    }
    TConverter* conv = CodePageConverter(codePage, false);
    if (!conv) {
        codePage = 936;
        conv = CodePageConverter(codePage, false);
        if (!conv) return {};
    }
    conv->Convert(utf16le, narrow, ReplaceUnmappableUnit);
    return CodePageToUtf8(narrow, codePage);
}

}  // namespace TextCodec
