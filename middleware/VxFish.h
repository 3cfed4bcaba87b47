#pragma once
// TVxFish: the transfer cipher of secure parcel items. Blowfish (Schneier 1993: 16 rounds,
// standard pi tables, big-endian halves), ECB, padded with p = 8 - (len mod 8) bytes of value p,
// and written in Fish Base64: alphabet "+-0-9A-Za-z", no padding characters. Qt-free.
#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <stdexcept>
#include <string>
#include <string_view>

class EKeyError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};
class EInputError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};
class EConvertError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// Blowfish state: P-array and S-boxes. Immutable once keyed, so one keyed schedule serves any
// number of ciphers on any thread.
class TBlowCore {
public:
    void Init(std::string_view key);  // REQUIRES: 1..56 key bytes
    void EncryptBlock(std::uint32_t& left, std::uint32_t& right) const;
    void DecryptBlock(std::uint32_t& left, std::uint32_t& right) const;
    // ECB over n whole blocks, in place, big-endian halves.
    void EncryptBlocks(unsigned char* data, std::size_t blocks) const;
    void DecryptBlocks(unsigned char* data, std::size_t blocks) const;

private:
    template <bool Decrypt>
    void Block(std::uint32_t& left, std::uint32_t& right) const;
    template <bool Decrypt>
    void Blocks(unsigned char* data, std::size_t blocks) const;

    std::array<std::uint32_t, 18> m_p{};
    std::array<std::array<std::uint32_t, 256>, 4> m_s{};
};

// Copying a TVxFish is cheap: keyed schedules are shared, read-only, from a small process-wide
// cache (the most recently used keys), since every parcel keys a cipher and nearly always with
// the same transfer key. Thread-safe to use from several threads once keyed.
class TVxFish {
public:
    static constexpr std::string_view kAlphabet =
        "+-0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz";
    // How many keyed schedules the process keeps for reuse.
    static constexpr std::size_t kCachedKeys = 16;

    // EKeyError "Blowfish: Key must be between 1 and 56 bytes" (the cipher is then unchanged).
    void SetKey(std::string_view key);
    bool KeySet() const { return m_core != nullptr; }
    // EKeyError "Blowfish: Key not set" without a key. Empty in, empty out.
    std::string EncryptString(std::string_view plain) const;
    // As EncryptString, into out (its capacity reused).
    void EncryptString(std::string_view plain, std::string& out) const;
    // Also EConvertError "Blowfish: Error converting from Base64 - invalid character",
    // EInputError "Blowfish: Input not valid - too short".
    std::string DecryptString(std::string_view cipherText) const;

    // ECB over whole 8-byte blocks, in place. REQUIRES: size multiple of 8, key set.
    void EncryptBlocks(std::string& bytes) const;
    void DecryptBlocks(std::string& bytes) const;

    static std::string Base64Encode(std::string_view bytes);
    // EConvertError on a character outside the alphabet.
    static std::string Base64Decode(std::string_view text);

private:
    std::shared_ptr<const TBlowCore> m_core;
};
