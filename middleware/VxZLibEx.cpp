/*
 * Turns a zlib status code into zlib's own message text.
 */
#include "VxZLibEx.h"

#include <zlib.h>

std::string ZLibMessage(int code)
{
    // zError's C string is copied into the returned std::string.
    return zError(code);
}
