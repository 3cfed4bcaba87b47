#pragma once
// A growable byte stream with a position, the in-memory stream that parcels, gzip and
// record sets read from and write to. Qt-free. Not thread-safe: one owner at a time.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

class TMemoryStream {
public:
    TMemoryStream() = default;
    explicit TMemoryStream(std::string bytes) : m_data(std::move(bytes)) {}

    std::size_t Size() const { return m_data.size(); }
    std::size_t Position() const { return m_pos; }
    // Positions past the end are clamped to the end.
    void Seek(std::size_t pos) { m_pos = pos > m_data.size() ? m_data.size() : pos; }
    std::size_t Remaining() const { return m_data.size() - m_pos; }

    // Copies up to n bytes from the current position into dst; returns the count copied.
    std::size_t Read(void* dst, std::size_t n);
    // Reads up to n bytes as a string (fewer at the end).
    std::string ReadBytes(std::size_t n);
    // Writes at the current position, overwriting and extending as needed.
    void Write(const void* src, std::size_t n);
    void Write(std::string_view bytes) { Write(bytes.data(), bytes.size()); }
    // Moves the position back by n bytes (never before 0): used by gunzip to give back unread input.
    void Unread(std::size_t n) { m_pos = n > m_pos ? 0 : m_pos - n; }

    void Clear()
    {
        m_data.clear();
        m_pos = 0;
    }
    void SetSize(std::size_t n)
    {
        m_data.resize(n);
        if (m_pos > n) m_pos = n;
    }

    const std::string& Bytes() const { return m_data; }
    std::string TakeBytes()
    {
        std::string out = std::move(m_data);
        Clear();
        return out;
    }
    const char* Data() const { return m_data.data(); }
    // For writers that fill a SetSize'd region directly (gzip); valid until the next resize.
    char* MutableData() { return m_data.data(); }

private:
    std::string m_data;
    std::size_t m_pos = 0;
};
