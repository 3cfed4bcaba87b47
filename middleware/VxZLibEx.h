#pragma once
// zlib errors as exceptions carrying zlib's code and message. Qt-free.
#include <stdexcept>
#include <string>

class EZLibError : public std::runtime_error {
public:
    EZLibError(int code, const std::string& message) : std::runtime_error(message), m_code(code) {}
    int ErrorCode() const { return m_code; }

private:
    int m_code;
};
class EZCompressionError : public EZLibError {
public:
    using EZLibError::EZLibError;
};
class EZDecompressionError : public EZLibError {
public:
    using EZLibError::EZLibError;
};

// zlib's message for a code ("data error" for Z_DATA_ERROR, ...).
std::string ZLibMessage(int code);
