#include "engine/texts/encoder_messages.h"

#include "engine/platform/header_names.h"
#include "engine/platform/platform.h"
#include "engine/texts/shown_text.h"

#include <algorithm>
#include <array>

namespace vandrel {
namespace {

using Where = EncoderMessage::Where;

constexpr std::array kMessages{
    EncoderMessage{Where::Start, "target window checksum mismatch",
                   "原始文件与制作该补丁时所用的原始文件不同，请选择制作补丁时使用的那个原始文件后再试。", true},
    EncoderMessage{Where::Start, "source file too short",
                   "原始文件比制作该补丁时所用的原始文件短，可能选错了文件或文件不完整，请选择制作补丁时使用的完整原始文件后再试。", true},
    EncoderMessage{Where::Start, "not a VCDIFF input",
                   "所选的补丁文件不是有效的补丁文件，请选择用本程序或 xdelta3 制作的补丁文件。"},
    // The encoder could not get the memory it needs, above all for its source
    // window; the reason that follows is in the system's own words.
    EncoderMessage{Where::Start, "malloc: ",
                   "内存不足，无法为该任务分配所需的内存，请关闭其他程序以释放内存后再试。"},
    EncoderMessage{Where::WriteReason, "No such file or directory",
                   "保存文件的文件夹不存在，请先建立该文件夹或选择其他保存位置。"},
    EncoderMessage{Where::WriteReason, "Permission denied",
                   "您没有在该文件夹中保存文件的权限，请选择您有写入权限的文件夹。"},
    EncoderMessage{Where::WriteReason, "Read-only file system",
                   "保存位置所在的磁盘是只读的，请选择其他可以写入的磁盘或文件夹。"},
    EncoderMessage{Where::WriteReason, "No space left on device",
                   "磁盘空间不足，请清理出足够的空间或选择其他磁盘后再试。"},
    EncoderMessage{Where::WriteReason, "File too large",
                   "生成的文件超过了该磁盘的文件系统所允许的最大文件大小（例如 FAT32 为 4 GB），请保存到其他文件系统（如 NTFS 或 ext4）的磁盘上。"},
};

constexpr std::string_view kEncoderName = "xdelta3: ";
// The encoder's two ways of saying that it could not write its output.
constexpr std::array<std::string_view, 2> kWriteFailures{"xdelta3: file open failed: write: ", "xdelta3: write failed: "};

bool Matches(const EncoderMessage& message, std::string_view line)
{
    if (message.where == Where::Start)
        return line.starts_with(kEncoderName) && line.substr(kEncoderName.size()).starts_with(message.key);
    if (std::ranges::none_of(kWriteFailures, [&](std::string_view start) { return line.starts_with(start); }))
        return false;
    // The reason is in the words the encoder uses on this system, as they
    // stand in the program's own line or as an encoder's line is shown.
    const std::string reason = platform::EncoderReasonWords(message.key);
    for (const std::string& words : {reason, ShownEncoderLine(reason)}) {
        if (line.ends_with(": " + words))
            return true;
    }
    return false;
}

} // namespace

std::string ShownEncoderLine(std::string_view line)
{
    // The encoder prints a patch's header bytes as they are, in whatever
    // encoding the machine that made the patch wrote them.
    if (!ShowsAsWritten(line)) {
        if (const std::optional<std::string> utf8 = HeaderNameAsUtf8(line))
            return ShowableText(*utf8, kMaxShownEncoderLine);
    }
    return ShowableText(line, kMaxShownEncoderLine);
}

std::span<const EncoderMessage> EncoderMessages()
{
    return kMessages;
}

std::string ExplainEncoderMessage(const std::string& line)
{
    for (const EncoderMessage& message : kMessages) {
        if (Matches(message, line))
            return line + "\n\n" + std::string(message.sentence);
    }
    return line;
}

bool MeansWrongOriginal(const std::string& line)
{
    return std::ranges::any_of(kMessages,
                               [&](const EncoderMessage& message) { return message.wrongOriginal && Matches(message, line); });
}

} // namespace vandrel
