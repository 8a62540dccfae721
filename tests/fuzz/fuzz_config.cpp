// Configuration files and replies of any content: the file read back through the file
// reader, its ConfigurationBody, the LoadConfiguration built from it and the verdict on a
// reply, each checked against a direct model.
#include "protocol/ConfigPackets.h"
#include "transfer/ConfigurationFile.h"
#include "tests/fuzz/FuzzCheck.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>

#include <sys/mman.h>
#include <unistd.h>

namespace {

// The text as the tag codec sees it: up to its first NUL.
std::string_view AsText(const char* text, size_t length)
{
    return {text, strnlen(text, length)};
}

void FuzzBody(const ConfigurationText& file)
{
    const std::string_view text = AsText(file.text, file.length);
    const size_t open = text.find("<Sequence>");
    const size_t close = text.find("</Sequence>\n");
    const bool found = open != std::string_view::npos && close != std::string_view::npos && close >= open + 10;
    const auto body = ConfigurationBody(file.text, file.length);
    Check(body.has_value() == found);
    if (found) {
        Check(body->data() == text.data() + close + 12);
        Check(body->size() == text.size() - close - 12);
    }

    DeviceRecord device;
    device.ProductName = "ZEVuzUradaz";
    device.ProductType = "ZIZIZAduza";
    device.MacAddr = "02:4D:01:00:00:01";
    device.SerialNum = "001000001";
    const std::string_view items = body.value_or(std::string_view());
    const std::string head = BuildLoadConfiguration(device, {}, LoadClosing::BodyAsIs);
    const std::string asIs = BuildLoadConfiguration(device, items, LoadClosing::BodyAsIs);
    Check(asIs == head + std::string(items));
    const std::string closed = BuildLoadConfiguration(device, items, LoadClosing::AddIfMissing);
    if (asIs.find("</XML>\n") != std::string::npos) {
        Check(closed == asIs);
    } else {
        Check(closed == asIs + "</XML>\n");
    }
}

void FuzzReply(const char* data, size_t size)
{
    std::string reply(data, size);  // terminated, as the receive buffer is
    const std::string_view seen = AsText(reply.c_str(), std::min(size, kConfigurationReceiveSize));
    LoadVerdict expected = LoadVerdict::Unknown;
    if (seen.find("<PacketType>Confirmation") != std::string_view::npos) {
        expected = LoadVerdict::Confirmation;
    } else if (seen.find("<PacketType>Rejection") != std::string_view::npos) {
        expected = LoadVerdict::Rejection;
    }
    Check(JudgeLoadReply(reply.c_str(), reply.size()) == expected);
}

}  // namespace

// The first two bytes tell how many of the rest are the file; the others are a reply.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 2) {
        return 0;
    }
    const char* rest = reinterpret_cast<const char*>(data) + 2;
    const size_t restSize = size - 2;
    const size_t fileSize = std::min<size_t>(restSize, data[0] | size_t{data[1]} << 8);

    static const MemoryFile file("fuzz_config.Txt");
    file.Write(rest, fileSize);
    ConfigurationText text;
    const ConfigReadStatus status = ReadConfigurationFile(file.path, text);
    const bool loadable = fileSize >= 1 && fileSize <= kMaxConfigurationFileBytes;
    Check((status == ConfigReadStatus::Ok) == loadable);
    if (loadable) {
        Check(text.length == fileSize && std::memcmp(text.text, rest, fileSize) == 0 && text.text[fileSize] == '\0');
        FuzzBody(text);
    } else {
        Check(status == ConfigReadStatus::ReadFailed && text.length == 0);
    }
    FuzzReply(rest + fileSize, restSize - fileSize);
    return 0;
}
