#pragma once
// TVxParcel: the named-value container of every request, response and plug-in argument.
//
// The whole parcel lives in one buffer whose middle part already is the wire image:
//
//   offset 0     32 bytes reserved: the frame prefix (decimal length + CR) and the 8-byte image
//                header are written here, in place, just before sending
//   offset 32    directory, up to 128 entries of 40 bytes; entry i at 5112 - 40*i (grows downwards)
//   offset 5152  value area: values back to back in item order
//
// Directory entry (little-endian): name[30] (first <= 29 bytes, space padded), attribute (1),
// type tag (1), int32 offset into the value area, int32 length.
//
// Image: int32 count N, int32 value bytes V, the N entries in memory order (N-1 .. 0), V value bytes.
// Frame: decimal ASCII image length, CR (13), image.
//
// Text: names are ASCII. PutString/GetString/PutBinary/GetBinary carry bytes as given.
// PutCodePageString/PutSecureString take UTF-8 and put GBK (code page 936) on the wire;
// GetCodePageString/GetSecureString give UTF-8 back.
//
// A parcel is not thread-safe; one owner at a time. Getters never read outside the buffer.
#include <cstdint>
#include <stdexcept>
#include <string>
#include <string_view>

#include "MemoryStream.h"
#include "VxFish.h"

class TRecordSet;
struct TRecordSetLimits;

// Thrown by Put... only when memory cannot be had ("Out of memory!",
// "Reallocate memory block failed!"), as the middleware's callers expect.
class EParcelError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

class TVxParcel {
public:
    static constexpr int kMaxItems = 128;
    static constexpr int kNameBytes = 29;  // significant name bytes
    static constexpr int kEntrySize = 40;
    static constexpr int kReserved = 32;
    static constexpr int kValueBase = 5152;  // start of the value area
    static constexpr int kBlockSize = 8192;
    static constexpr std::uint16_t kSystemCodePage = 936;

    enum Tag : std::uint8_t {
        tagInteger = 6,
        tagInt64 = 7,
        tagBoolean = 11,
        tagString = 32,
        tagCodePageString = 34,
        tagBinary = 41,
    };

    TVxParcel();
    ~TVxParcel();
    TVxParcel(const TVxParcel&) = delete;
    TVxParcel& operator=(const TVxParcel&) = delete;

    void Clear();
    // Takes the key only when it is 1..56 bytes long and differs from the current one.
    void SetTransferKey(std::string_view key);
    std::string_view TransferKey() const { return std::string_view(m_key, m_keyLength); }

    // Items keep the order they were put in; a look-up compares a one-byte hash of each name
    // before the name itself.
    int IndexOf(std::string_view name) const;
    int ItemCount() const { return m_count; }
    bool ItemExists(std::string_view name) const { return IndexOf(name) != -1; }
    bool IsEmpty() const { return !m_buffer; }

    // Every Put appends when the name is absent and replaces the value when the existing item
    // has the same tag; another tag changes nothing. Returns false when nothing was stored
    // (tag mismatch, a 129th item, or a value that would take the parcel past 2 GiB; each is
    // refused and leaves the parcel unchanged). Names keep their first 29 bytes.
    bool PutInteger(std::string_view name, std::int32_t value, std::uint8_t attr = 1);
    bool PutInt64(std::string_view name, std::int64_t value, std::uint8_t attr = 1);
    bool PutBoolean(std::string_view name, bool value, std::uint8_t attr = 1);
    bool PutString(std::string_view name, std::string_view bytes, std::uint8_t attr = 1);
    bool PutCodePageString(std::string_view name, std::string_view utf8, std::uint8_t attr = 1);
    bool PutSecureString(std::string_view name, std::string_view utf8, std::uint8_t attr = 1);
    bool PutBinary(std::string_view name, std::string_view bytes, std::uint8_t attr = 1);
    // Reads the whole stream from position 0 and leaves it at position 0; null = empty.
    bool PutStream(std::string_view name, TMemoryStream* stream, std::uint8_t attr = 1);

    std::int32_t GetInteger(std::string_view name) const;
    std::int64_t GetInt64(std::string_view name) const;
    bool GetBoolean(std::string_view name) const;
    std::string GetString(std::string_view name) const;
    std::string GetCodePageString(std::string_view name) const;
    // The cipher is created and keyed with TransferKey() on the first secure access and keeps that
    // key: set the key before. Cipher failures read as, and store, the empty text.
    std::string GetSecureString(std::string_view name) const;
    std::string GetBinary(std::string_view name) const;
    // Clears the stream, writes the value bytes, position 0. Always true.
    bool GetStream(std::string_view name, TMemoryStream& stream) const;
    // Clears target and loads it from the item's image; false when absent or not a valid image.
    bool GetParcel(std::string_view name, TVxParcel& target) const;
    // False (record set untouched) when absent or empty; otherwise loads the record-set stream,
    // held to `limits` (the short form: TRecordSetLimits::Page()).
    bool GetDataSet(std::string_view name, TRecordSet& records) const;
    bool GetDataSet(std::string_view name, TRecordSet& records, const TRecordSetLimits& limits) const;

    // False (stream untouched) when the parcel has no buffer.
    bool SaveToStream(TMemoryStream& stream) const;
    // Image as a byte string; empty when the parcel has no buffer.
    std::string SaveToString() const;
    // Loading refuses, leaving the parcel empty: fewer than 8 bytes, a negative or over-128 item
    // count, a negative or oversized value size, or fewer bytes than the header announces.
    // A header announcing 0 items loads an empty parcel. The stream variant consumes exactly the
    // image (position unchanged on refusal). Directory entries are not trusted: every getter and
    // replacement checks an entry's offset and length against the value area.
    bool LoadFromStream(TMemoryStream& stream);
    bool LoadFromString(std::string_view bytes);
    // False when the parcel has no buffer; otherwise the frame (length text, CR, image).
    bool SaveToFrame(std::string& frame) const;
    // Builds the frame in the reserved bytes ahead of the directory and returns a view of it,
    // valid until the parcel is next changed. Empty view when the parcel has no buffer.
    std::string_view BuildFrameInPlace();
    std::int32_t FrameLength() const { return m_frameLength; }

    std::uint16_t CodePage() const { return m_codePage; }

private:
    bool PutFixed(std::string_view name, Tag tag, const void* value, int width, std::uint8_t attr);
    bool PutVariable(std::string_view name, Tag tag, std::string_view bytes, std::uint8_t attr);
    // Index of the item, -1 when absent; hash: the name's look-up hash, -1 when no item can
    // have that name.
    int Find(std::string_view name, int& hash) const;
    void HashEntries() const;  // brings m_nameHash up to m_count
    void Append(std::string_view name, int hash, Tag tag, const void* value, int length, std::uint8_t attr);
    // Makes the capacity at least bytes (rounded up to whole blocks); throws EParcelError.
    void Reserve(std::size_t bytes);
    bool InValueArea(std::int64_t offset, std::int64_t length) const;
    std::string_view ValueAt(int index) const;  // empty when index < 0 or the entry is out of bounds
    bool ReadFixed(std::string_view name, void* value, int width) const;
    std::string_view ImageBody() const;  // directory and values, as they follow the header
    void WriteHeader(char* at) const;
    bool LoadImage(std::string_view bytes, std::size_t& consumed);
    TVxFish& Cipher() const;
    struct Entry;  // 40-byte directory entry, defined with the implementation
    Entry* EntryAt(int index) const;

    static constexpr std::size_t kMaxKey = 56;
    char m_key[kMaxKey];
    std::uint8_t m_keyLength = 0;
    std::int32_t m_count = 0;
    std::int32_t m_used = 0;
    char* m_buffer = nullptr;
    std::int32_t m_blocks = 0;
    std::uint16_t m_codePage = 0;
    mutable TVxFish m_cipher;  // keyed on first secure access
    std::int32_t m_frameLength = 0;
    // Hash of the stored name of entries 0 .. m_hashed-1: set as an item is put, and for the
    // entries of a loaded image on the first look-up.
    mutable std::uint8_t m_nameHash[kMaxItems];
    mutable std::int32_t m_hashed = 0;
};
