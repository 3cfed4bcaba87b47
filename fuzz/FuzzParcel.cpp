// The parcel loader over arbitrary images, then every getter on every name the directory holds,
// a replacement, and the frame. An accepted image must save and load back to the same image.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>

#include "FrameCutter.h"
#include "MemoryStream.h"
#include "RecordSet.h"
#include "VxParcel.h"

namespace {

// The names as the directory holds them (image: count, value bytes, then 40-byte entries whose
// first 30 bytes are the space-padded name); the parcel has no other way to list them.
std::string NameAt(std::string_view image, int i)
{
    const std::size_t at = 8 + std::size_t(TVxParcel::kEntrySize) * static_cast<std::size_t>(i);
    if (at + 30 > image.size()) return {};
    std::string_view name = image.substr(at, 30);
    while (!name.empty() && (name.back() == ' ' || name.back() == '\0')) name.remove_suffix(1);
    return std::string(name);
}

void ReadEverything(const TVxParcel& p, const std::string& name)
{
    (void)p.GetInteger(name);
    (void)p.GetInt64(name);
    (void)p.GetBoolean(name);
    (void)p.GetString(name);
    (void)p.GetCodePageString(name);
    (void)p.GetSecureString(name);
    (void)p.GetBinary(name);
    TMemoryStream stream;
    p.GetStream(name, stream);
    TVxParcel inner;
    (void)p.GetParcel(name, inner);
    TRecordSet records;
    (void)p.GetDataSet(name, records, TRecordSetLimits::Push());
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const std::string_view bytes(reinterpret_cast<const char*>(data), size);
    TVxParcel p;
    p.SetTransferKey("fuzz-key");
    if (!p.LoadFromString(bytes)) {
        if (!p.IsEmpty() && p.ItemCount() != 0) __builtin_trap();
        return 0;
    }
    const std::string image = p.SaveToString();
    TVxParcel again;
    if (p.ItemCount() > 0 && (!again.LoadFromString(image) || again.SaveToString() != image))
        __builtin_trap();

    // The stream form consumes exactly the image, whatever follows it.
    TMemoryStream stream(std::string(bytes) + "next");
    TVxParcel streamed;
    if (!streamed.LoadFromStream(stream)) __builtin_trap();

    for (int i = 0; i < p.ItemCount(); ++i) {
        const std::string name = NameAt(image, i);
        ReadEverything(p, name);
        // Replacing a value whose entry lies about its place must not write outside the buffer.
        p.PutString(name, "replaced");
        p.PutInteger(name, 7);
    }
    std::string frame;
    if (p.SaveToFrame(frame)) {
        const TFrameCut cut = CutFrame(frame, TFrameLimits{});
        if (cut.status != TFrameStatus::Complete || cut.FrameEnd() != frame.size()) __builtin_trap();
    }
    return 0;
}
