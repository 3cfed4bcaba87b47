#include "VxParcel.h"

#include <bit>
#include <charconv>
#include <cstdlib>
#include <cstring>
#include <limits>

#include "RecordSet.h"
#include "TextCodec.h"
#include "VxFish.h"

static_assert(std::endian::native == std::endian::little, "the parcel layout is stored in host order");

struct TVxParcel::Entry {
    char name[30];
    std::uint8_t attr;
    std::uint8_t tag;
    std::int32_t offset;  // into the value area
    std::int32_t length;
};

namespace {

// Every component replaces this with the connection's transfer key before the first secure item.
constexpr std::string_view kDefaultKey = "q7Vd2LxN9rTb4WmKc8ZsH3pEy6GjA5uF";
static_assert(kDefaultKey.size() == 32);

constexpr int kDirTop = TVxParcel::kValueBase - TVxParcel::kEntrySize;  // entry 0
constexpr int kHeaderSize = 8;
// Largest value area a parcel may hold, so that every size computed from it stays in int32.
constexpr std::int64_t kMaxUsed =
    std::numeric_limits<std::int32_t>::max() - TVxParcel::kValueBase - TVxParcel::kBlockSize;

std::size_t RoundUp(std::size_t s)
{
    return (s + TVxParcel::kBlockSize - 1) / TVxParcel::kBlockSize * TVxParcel::kBlockSize;
}

std::int32_t LoadLE32(const char* p)
{
    std::int32_t v;
    std::memcpy(&v, p, 4);
    return v;
}

// Bytes of the name field of a directory entry.
constexpr std::size_t kNameField = 30;

std::uint64_t LoadLE64(const char* p)
{
    std::uint64_t v;
    std::memcpy(&v, p, 8);
    return v;
}

char AsciiLower(char c)
{
    return c >= 'A' && c <= 'Z' ? static_cast<char>(c + ('a' - 'A')) : c;
}

// Stored name: up to the first zero byte, trimmed of characters up to and including space.
std::string_view StoredName(const char* name)
{
    const void* zero = std::memchr(name, 0, kNameField);
    std::size_t end = zero ? static_cast<std::size_t>(static_cast<const char*>(zero) - name) : kNameField;
    // Trailing blanks eight bytes at a time: a name written here is padded with spaces to the end
    // of the field. A byte above ' ' keeps its high bit after adding 0x5F to its low seven bits.
    constexpr std::uint64_t kHighs = 0x8080808080808080u;
    while (end >= 8) {
        const std::uint64_t w = LoadLE64(name + end - 8);
        const std::uint64_t kept = (((w & ~kHighs) + 0x5F5F5F5F5F5F5F5Fu) | w) & kHighs;
        if (kept) {
            end -= static_cast<std::size_t>(std::countl_zero(kept)) / 8;
            break;
        }
        end -= 8;
    }
    while (end > 0 && static_cast<unsigned char>(name[end - 1]) <= ' ') --end;
    std::size_t begin = 0;
    while (begin < end && static_cast<unsigned char>(name[begin]) <= ' ') ++begin;
    return std::string_view(name + begin, end - begin);
}

// One byte of a hash of the name as compared (ASCII case folded); hasZero tells whether the name
// holds a zero byte. It runs on every put and every look-up, so it takes eight bytes at a time,
// in whole loads that cover the name (overlapping where the length asks for it).
std::uint8_t NameHash(std::string_view name, bool& hasZero)
{
    constexpr std::uint64_t kOnes = 0x0101010101010101u;
    constexpr std::uint64_t kHighs = 0x8080808080808080u;
    std::uint64_t h = name.size();
    std::uint64_t zeros = 0;
    const auto mix = [&](std::uint64_t w) {
        zeros |= (w - kOnes) & ~w & kHighs;
        // 'A'..'Z' among the bytes below 0x80 get 0x20 added.
        const std::uint64_t low7 = w & ~kHighs;
        const std::uint64_t atLeastA = low7 + (0x80 - 'A') * kOnes;
        const std::uint64_t aboveZ = low7 + (0x80 - 'Z' - 1) * kOnes;
        w |= (atLeastA & ~aboveZ & ~w & kHighs) >> 2;
        h = (h ^ w) * 0x9E3779B97F4A7C15u;
    };
    const char* p = name.data();
    const std::size_t n = name.size();
    if (n >= 8) {
        for (std::size_t at = 0; at + 8 < n; at += 8) mix(LoadLE64(p + at));
        mix(LoadLE64(p + n - 8));
    } else if (n >= 4) {
        mix(static_cast<std::uint32_t>(LoadLE32(p)) |
            (std::uint64_t(static_cast<std::uint32_t>(LoadLE32(p + n - 4))) << 32));
    } else if (n > 0) {
        // The unused bytes read as 0xFF: neither zero nor a letter.
        mix(std::uint64_t(static_cast<unsigned char>(p[0])) |
            (std::uint64_t(static_cast<unsigned char>(p[n / 2])) << 8) |
            (std::uint64_t(static_cast<unsigned char>(p[n - 1])) << 16) | 0xFFFFFFFFFF000000u);
    }
    hasZero = zeros != 0;
    h ^= h >> 32;
    h ^= h >> 16;
    return static_cast<std::uint8_t>(h ^ (h >> 8));
}

// A few spare one-block buffers per thread: a parcel is built and dropped for every request and
// response, and an allocation of this size is not served from the allocator's per-thread caches.
// A parcel dropped after the thread's spares are gone (count -1) frees its buffer.
struct TSpareBuffers {
    static constexpr int kSpares = 4;
    char* spare[kSpares] = {};
    int count = 0;
    ~TSpareBuffers()
    {
        while (count > 0) std::free(spare[--count]);
        count = -1;
    }
};
thread_local TSpareBuffers t_spares;

char* TakeBuffer(std::size_t size)
{
    if (size == TVxParcel::kBlockSize && t_spares.count > 0) return t_spares.spare[--t_spares.count];
    return static_cast<char*>(std::malloc(size));
}

void ReleaseBuffer(char* buffer, std::int32_t blocks)
{
    if (buffer && blocks == 1 && t_spares.count >= 0 && t_spares.count < TSpareBuffers::kSpares)
        t_spares.spare[t_spares.count++] = buffer;
    else
        std::free(buffer);
}

bool SameName(std::string_view a, std::string_view b)
{
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i)
        if (AsciiLower(a[i]) != AsciiLower(b[i])) return false;
    return true;
}

// Upper-case hexadecimal, at least minDigits wide (a wider value keeps all its digits); returns
// the end of what was written (at most 8 characters).
char* WriteHex(char* out, std::uint32_t v, int minDigits)
{
    char digits[8];
    int n = 0;
    do {
        digits[n++] = "0123456789ABCDEF"[v & 15];
        v >>= 4;
    } while (v);
    for (int i = n; i < minDigits; ++i) *out++ = '0';
    while (n) *out++ = digits[--n];
    return out;
}

// Four hexadecimal characters (either case); false when any is not a hex digit.
bool ParseHex4(std::string_view s, std::uint32_t& v)
{
    v = 0;
    for (char c : s) {
        int d;
        if (c >= '0' && c <= '9')
            d = c - '0';
        else if (c >= 'A' && c <= 'F')
            d = c - 'A' + 10;
        else if (c >= 'a' && c <= 'f')
            d = c - 'a' + 10;
        else
            return false;
        v = (v << 4) | static_cast<std::uint32_t>(d);
    }
    return true;
}

}  // namespace

TVxParcel::TVxParcel()
{
    std::memcpy(m_key, kDefaultKey.data(), kDefaultKey.size());
    m_keyLength = static_cast<std::uint8_t>(kDefaultKey.size());
}

TVxParcel::~TVxParcel()
{
    ReleaseBuffer(m_buffer, m_blocks);
}

void TVxParcel::Clear()
{
    ReleaseBuffer(m_buffer, m_blocks);
    m_buffer = nullptr;
    m_blocks = 0;
    m_count = 0;
    m_used = 0;
    m_frameLength = 0;
    m_hashed = 0;
}

void TVxParcel::SetTransferKey(std::string_view key)
{
    if (key.empty() || key.size() > kMaxKey || key == TransferKey()) return;
    std::memcpy(m_key, key.data(), key.size());
    m_keyLength = static_cast<std::uint8_t>(key.size());
    // A parcel reused under another key must not go on deciphering with the old one.
    m_cipher = TVxFish();
}

TVxParcel::Entry* TVxParcel::EntryAt(int index) const
{
    static_assert(sizeof(Entry) == kEntrySize);
    return reinterpret_cast<Entry*>(m_buffer + kDirTop - kEntrySize * index);
}

int TVxParcel::IndexOf(std::string_view name) const
{
    int hash;
    return Find(name, hash);
}

int TVxParcel::Find(std::string_view name, int& hash) const
{
    hash = -1;
    // A stored name is trimmed and ends at a zero byte, so a request that is longer than the
    // field, starts or ends with a blank, or holds a zero byte matches nothing.
    if (!name.empty() &&
        (name.size() > sizeof(Entry::name) || static_cast<unsigned char>(name.front()) <= ' ' ||
         static_cast<unsigned char>(name.back()) <= ' '))
        return -1;
    bool hasZero = false;
    const std::uint8_t h = NameHash(name, hasZero);
    if (hasZero) return -1;
    hash = h;
    if (!m_buffer) return -1;
    HashEntries();
    for (int i = 0; i < m_count; ++i)
        if (m_nameHash[i] == h && SameName(StoredName(EntryAt(i)->name), name)) return i;
    return -1;
}

void TVxParcel::HashEntries() const
{
    // The entries of a loaded image are hashed when first needed.
    bool hasZero;
    for (; m_hashed < m_count; ++m_hashed)
        m_nameHash[m_hashed] = NameHash(StoredName(EntryAt(m_hashed)->name), hasZero);
}

void TVxParcel::Reserve(std::size_t bytes)
{
    const std::size_t capacity = static_cast<std::size_t>(m_blocks) * kBlockSize;
    if (m_buffer && bytes <= capacity) return;
    const std::size_t size = RoundUp(bytes);
    if (!m_buffer) {
        char* fresh = TakeBuffer(size);
        if (!fresh) throw EParcelError("Out of memory!");
        m_buffer = fresh;
    } else {
        char* grown = static_cast<char*>(std::realloc(m_buffer, size));
        if (!grown) throw EParcelError("Reallocate memory block failed!");
        m_buffer = grown;
    }
    m_blocks = static_cast<std::int32_t>(size / kBlockSize);
}

void TVxParcel::Append(std::string_view name, int hash, Tag tag, const void* value, int length,
                       std::uint8_t attr)
{
    Entry* e = EntryAt(m_count);
    std::memset(e->name, ' ', sizeof e->name);
    std::memcpy(e->name, name.data(), name.size() < std::size_t(kNameBytes) ? name.size() : kNameBytes);
    // A name that can be looked up and fits is stored as given: its look-up hash is the stored
    // name's. Any other is hashed as stored.
    HashEntries();
    bool hasZero;
    m_nameHash[m_count] = hash >= 0 && name.size() <= std::size_t(kNameBytes)
                              ? static_cast<std::uint8_t>(hash)
                              : NameHash(StoredName(e->name), hasZero);
    m_hashed = m_count + 1;
    e->attr = attr;
    e->tag = tag;
    e->offset = m_used;
    e->length = length;
    if (length) std::memcpy(m_buffer + kValueBase + m_used, value, static_cast<std::size_t>(length));
    m_used += length;
    ++m_count;
}

bool TVxParcel::InValueArea(std::int64_t offset, std::int64_t length) const
{
    return offset >= 0 && length >= 0 && offset + length <= m_used;
}

bool TVxParcel::PutFixed(std::string_view name, Tag tag, const void* value, int width, std::uint8_t attr)
{
    int hash;
    const int index = Find(name, hash);
    if (index >= 0) {
        Entry* e = EntryAt(index);
        if (e->tag != tag || e->length != width || !InValueArea(e->offset, width)) return false;
        std::memcpy(m_buffer + kValueBase + e->offset, value, static_cast<std::size_t>(width));
        return true;
    }
    if (m_count >= kMaxItems || m_used > kMaxUsed - width) return false;
    Reserve(static_cast<std::size_t>(kValueBase) + m_used + width);
    Append(name, hash, tag, value, width, attr);
    return true;
}

bool TVxParcel::PutVariable(std::string_view name, Tag tag, std::string_view bytes, std::uint8_t attr)
{
    // A view into this very buffer would dangle once the buffer moves.
    std::string copy;
    if (m_buffer && bytes.data() >= m_buffer &&
        bytes.data() < m_buffer + static_cast<std::ptrdiff_t>(m_blocks) * kBlockSize) {
        copy.assign(bytes);
        bytes = copy;
    }
    if (bytes.size() > static_cast<std::size_t>(kMaxUsed)) return false;
    const auto length = static_cast<std::int32_t>(bytes.size());

    int hash;
    const int index = Find(name, hash);
    if (index < 0) {
        if (m_count >= kMaxItems || m_used > kMaxUsed - length) return false;
        Reserve(static_cast<std::size_t>(kValueBase) + m_used + length);
        Append(name, hash, tag, bytes.data(), length, attr);
        return true;
    }

    Entry* e = EntryAt(index);
    if (e->tag != tag || !InValueArea(e->offset, e->length)) return false;
    const std::int32_t offset = e->offset;
    const std::int32_t old = e->length;
    char* values = m_buffer + kValueBase;
    if (old != length) {
        if (std::int64_t(m_used) - old + length > kMaxUsed) return false;
        Reserve(static_cast<std::size_t>(kValueBase) + m_used - old + length);
        values = m_buffer + kValueBase;
        // Close the old value's gap, then open one of the new size at the same place.
        std::memmove(values + offset, values + offset + old, static_cast<std::size_t>(m_used - offset - old));
        m_used -= old;
        std::memmove(values + offset + length, values + offset, static_cast<std::size_t>(m_used - offset));
        m_used += length;
        EntryAt(index)->length = length;
        // Values stay contiguous in item order. The sum wraps instead of overflowing: entries of a
        // corrupt image may hold anything, and every reader checks them.
        for (int k = index + 1; k < m_count; ++k) {
            const auto previous = static_cast<std::uint32_t>(EntryAt(k - 1)->offset) +
                                  static_cast<std::uint32_t>(EntryAt(k - 1)->length);
            EntryAt(k)->offset = static_cast<std::int32_t>(previous);
        }
    }
    if (length) std::memcpy(values + offset, bytes.data(), static_cast<std::size_t>(length));
    return true;
}

bool TVxParcel::PutInteger(std::string_view name, std::int32_t value, std::uint8_t attr)
{
    return PutFixed(name, tagInteger, &value, 4, attr);
}

bool TVxParcel::PutInt64(std::string_view name, std::int64_t value, std::uint8_t attr)
{
    return PutFixed(name, tagInt64, &value, 8, attr);
}

bool TVxParcel::PutBoolean(std::string_view name, bool value, std::uint8_t attr)
{
    const std::uint8_t byte = value ? 1 : 0;
    return PutFixed(name, tagBoolean, &byte, 1, attr);
}

bool TVxParcel::PutString(std::string_view name, std::string_view bytes, std::uint8_t attr)
{
    return PutVariable(name, tagString, bytes, attr);
}

bool TVxParcel::PutCodePageString(std::string_view name, std::string_view utf8, std::uint8_t attr)
{
    std::string converted;
    const std::string_view text = TextCodec::IsAscii(utf8) ? utf8 : (converted = TextCodec::Utf8ToGbk(utf8));
    const std::uint32_t codePage = m_codePage ? m_codePage : kSystemCodePage;
    const auto n = static_cast<std::uint32_t>(text.size());
    // Code page, length, text, check: built on the stack when it fits, as nearly every one does.
    char onStack[256];
    std::string onHeap;
    char* value = onStack;
    if (text.size() + 24 > sizeof onStack) {
        onHeap.resize(text.size() + 24);
        value = onHeap.data();
    }
    char* end = WriteHex(value, codePage, 4);
    end = WriteHex(end, n, 4);
    if (n) std::memcpy(end, text.data(), text.size());
    end = WriteHex(end + text.size(), (codePage ^ n) & 0xFFFF, 4);
    return PutVariable(name, tagCodePageString,
                       std::string_view(value, static_cast<std::size_t>(end - value)), attr);
}

bool TVxParcel::PutSecureString(std::string_view name, std::string_view utf8, std::uint8_t attr)
{
    // The Fish text is built in a per-thread buffer: one allocation less per secure item.
    thread_local std::string cipherText;
    cipherText.clear();
    if (!utf8.empty()) {
        try {
            if (TextCodec::IsAscii(utf8))
                Cipher().EncryptString(utf8, cipherText);
            else
                Cipher().EncryptString(TextCodec::Utf8ToGbk(utf8), cipherText);
        } catch (const EKeyError&) {
            cipherText.clear();
        }
    }
    const bool stored = PutString(name, cipherText, attr);
    // A thread keeps the buffer of ordinary items, not of an exceptional one.
    if (cipherText.capacity() > 65536) std::string().swap(cipherText);
    return stored;
}

bool TVxParcel::PutBinary(std::string_view name, std::string_view bytes, std::uint8_t attr)
{
    try {
        return PutVariable(name, tagBinary, bytes, attr);
    } catch (const EParcelError&) {
        return false;
    }
}

bool TVxParcel::PutStream(std::string_view name, TMemoryStream* stream, std::uint8_t attr)
{
    if (!stream) return PutBinary(name, {}, attr);
    stream->Seek(0);
    return PutBinary(name, stream->Bytes(), attr);
}

std::string_view TVxParcel::ValueAt(int index) const
{
    if (index < 0) return {};
    const Entry* e = EntryAt(index);
    if (!InValueArea(e->offset, e->length)) return {};
    return std::string_view(m_buffer + kValueBase + e->offset, static_cast<std::size_t>(e->length));
}

bool TVxParcel::ReadFixed(std::string_view name, void* value, int width) const
{
    const int index = IndexOf(name);
    if (index < 0) return false;
    const Entry* e = EntryAt(index);
    if (!InValueArea(e->offset, width)) return false;
    std::memcpy(value, m_buffer + kValueBase + e->offset, static_cast<std::size_t>(width));
    return true;
}

std::int32_t TVxParcel::GetInteger(std::string_view name) const
{
    std::int32_t v = 0;
    return ReadFixed(name, &v, 4) ? v : 0;
}

std::int64_t TVxParcel::GetInt64(std::string_view name) const
{
    std::int64_t v = 0;
    return ReadFixed(name, &v, 8) ? v : 0;
}

bool TVxParcel::GetBoolean(std::string_view name) const
{
    std::uint8_t v = 0;
    return ReadFixed(name, &v, 1) && v != 0;
}

std::string TVxParcel::GetString(std::string_view name) const
{
    return std::string(ValueAt(IndexOf(name)));
}

std::string TVxParcel::GetBinary(std::string_view name) const
{
    return std::string(ValueAt(IndexOf(name)));
}

std::string TVxParcel::GetCodePageString(std::string_view name) const
{
    const std::string_view v = ValueAt(IndexOf(name));
    if (v.size() < 12) return {};
    std::uint32_t codePage, n, check;
    if (!ParseHex4(v.substr(0, 4), codePage)) codePage = 0;
    if (!ParseHex4(v.substr(4, 4), n)) n = 0;
    if (codePage == 0 || n == 0) return {};
    const std::size_t body = v.size() - 12;
    if (body < n || body % n != 0) return {};
    if (!ParseHex4(v.substr(v.size() - 4), check) || check != ((codePage ^ n) & 0xFFFF)) return {};
    const auto cp = static_cast<std::uint16_t>(codePage);
    if (body == n) return TextCodec::CodePageToUtf8(v.substr(8, n), cp);
    return TextCodec::Utf16LeToUtf8(v.substr(8, 2 * std::size_t(n)), cp);
}

std::string TVxParcel::GetSecureString(std::string_view name) const
{
    const std::string_view cipherText = ValueAt(IndexOf(name));
    if (cipherText.empty()) return {};
    try {
        std::string plain = Cipher().DecryptString(cipherText);
        if (TextCodec::IsAscii(plain)) return plain;
        return TextCodec::GbkToUtf8(plain);
    } catch (const EKeyError&) {
    } catch (const EInputError&) {
    } catch (const EConvertError&) {
    }
    return {};
}

bool TVxParcel::GetStream(std::string_view name, TMemoryStream& stream) const
{
    stream.Clear();
    stream.Write(ValueAt(IndexOf(name)));
    stream.Seek(0);
    return true;
}

bool TVxParcel::GetParcel(std::string_view name, TVxParcel& target) const
{
    TMemoryStream image;
    GetStream(name, image);
    target.Clear();
    return target.LoadFromStream(image);
}

bool TVxParcel::GetDataSet(std::string_view name, TRecordSet& records) const
{
    return GetDataSet(name, records, TRecordSetLimits::Page());
}

bool TVxParcel::GetDataSet(std::string_view name, TRecordSet& records, const TRecordSetLimits& limits) const
{
    const std::string_view bytes = ValueAt(IndexOf(name));
    if (bytes.empty()) return false;
    return records.LoadFromBytes(bytes, limits);
}

TVxFish& TVxParcel::Cipher() const
{
    if (!m_cipher.KeySet()) m_cipher.SetKey(TransferKey());
    return m_cipher;
}

std::string_view TVxParcel::ImageBody() const
{
    const std::size_t directory = static_cast<std::size_t>(kEntrySize) * m_count;
    return std::string_view(m_buffer + kValueBase - directory, directory + static_cast<std::size_t>(m_used));
}

void TVxParcel::WriteHeader(char* at) const
{
    std::memcpy(at, &m_count, 4);
    std::memcpy(at + 4, &m_used, 4);
}

bool TVxParcel::SaveToStream(TMemoryStream& stream) const
{
    if (!m_buffer) return false;
    char header[kHeaderSize];
    WriteHeader(header);
    stream.Clear();
    stream.Write(header, kHeaderSize);
    stream.Write(ImageBody());
    return true;
}

std::string TVxParcel::SaveToString() const
{
    if (!m_buffer) return {};
    const std::string_view body = ImageBody();
    std::string image(kHeaderSize + body.size(), '\0');
    WriteHeader(image.data());
    std::memcpy(image.data() + kHeaderSize, body.data(), body.size());
    return image;
}

bool TVxParcel::SaveToFrame(std::string& frame) const
{
    if (!m_buffer) return false;
    const std::string_view body = ImageBody();
    char digits[24];
    const auto [end, ec] = std::to_chars(digits, digits + sizeof digits, kHeaderSize + body.size());
    (void)ec;
    const auto prefix = static_cast<std::size_t>(end - digits);
    frame.resize(prefix + 1 + kHeaderSize + body.size());
    char* out = frame.data();
    std::memcpy(out, digits, prefix);
    out[prefix] = '\r';
    WriteHeader(out + prefix + 1);
    std::memcpy(out + prefix + 1 + kHeaderSize, body.data(), body.size());
    return true;
}

std::string_view TVxParcel::BuildFrameInPlace()
{
    if (!m_buffer) return {};
    const std::string_view body = ImageBody();
    char* header = m_buffer + kValueBase - kEntrySize * m_count - kHeaderSize;
    WriteHeader(header);
    char digits[12];
    const auto [end, ec] = std::to_chars(digits, digits + sizeof digits, kHeaderSize + body.size());
    (void)ec;
    const auto prefix = static_cast<std::size_t>(end - digits);
    char* start = header - prefix - 1;
    std::memcpy(start, digits, prefix);
    start[prefix] = '\r';
    m_frameLength = static_cast<std::int32_t>(prefix + 1 + kHeaderSize + body.size());
    return std::string_view(start, static_cast<std::size_t>(m_frameLength));
}

bool TVxParcel::LoadImage(std::string_view bytes, std::size_t& consumed)
{
    consumed = 0;
    if (bytes.size() < kHeaderSize) {
        Clear();
        return false;
    }
    const std::int32_t count = LoadLE32(bytes.data());
    const std::int32_t used = LoadLE32(bytes.data() + 4);
    if (count < 0 || used < 0 || count > kMaxItems || used > kMaxUsed) {
        Clear();
        return false;
    }
    if (count == 0) {
        Clear();
        consumed = kHeaderSize;
        return true;
    }
    const std::size_t body = static_cast<std::size_t>(kEntrySize) * count + static_cast<std::size_t>(used);
    if (bytes.size() - kHeaderSize < body) {
        Clear();
        return false;
    }
    const std::size_t size = RoundUp(static_cast<std::size_t>(kValueBase) + used);
    if (!m_buffer || static_cast<std::size_t>(m_blocks) * kBlockSize != size) {
        Clear();
        m_buffer = TakeBuffer(size);
        if (!m_buffer) return false;
        m_blocks = static_cast<std::int32_t>(size / kBlockSize);
    }
    std::memcpy(m_buffer + kValueBase - kEntrySize * count, bytes.data() + kHeaderSize, body);
    m_count = count;
    m_used = used;
    m_frameLength = 0;
    m_hashed = 0;
    consumed = kHeaderSize + body;
    return true;
}

bool TVxParcel::LoadFromString(std::string_view bytes)
{
    std::size_t consumed;
    return LoadImage(bytes, consumed);
}

bool TVxParcel::LoadFromStream(TMemoryStream& stream)
{
    std::size_t consumed;
    if (!LoadImage(std::string_view(stream.Data() + stream.Position(), stream.Remaining()), consumed))
        return false;
    stream.Seek(stream.Position() + consumed);
    return true;
}
