#include "engine/encoder/encoder_choice.h"

#include "engine/platform/embedded_encoder.h"
#include "engine/platform/errors.h"
#include "engine/platform/platform.h"

#include <optional>

namespace vandrel {
namespace {

std::string g_encoderPath;

// The external encoder's name as found beside the program, when it is one
// that only this user or the administrator could have put there.
std::optional<std::string> TrustedExternalEncoder(const std::string& folder)
{
    auto found = platform::FindFileIgnoringCase(folder, std::string(kEncoderFileName));
    if (found && !platform::IsTrustedProgram(folder, *found))
        return std::nullopt;
    return found;
}

} // namespace

const std::string& EncoderPath()
{
    return g_encoderPath;
}

std::string EncoderPathFor(EncoderChoice choice, const std::string& workFolder, const std::string& programFolder)
{
    if (choice == EncoderChoice::External) {
        auto found = TrustedExternalEncoder(programFolder);
        return programFolder + found.value_or(std::string(kEncoderFileName));
    }
    // The name ExtractEncoder writes: on a file system that heeds letter case
    // the job must invoke exactly that file.
    return workFolder + std::string(kEncoderFileName);
}

EncoderChoice ChooseEncoder(const std::string& workFolder)
{
    return ChooseEncoder(workFolder, platform::ProgramFolder());
}

EncoderChoice ChooseEncoder(const std::string& workFolder, const std::string& programFolder)
{
    const bool external = TrustedExternalEncoder(programFolder).has_value();
    const EncoderChoice choice = external ? EncoderChoice::External : EncoderChoice::BuiltIn;
    g_encoderPath = EncoderPathFor(choice, workFolder, programFolder);
    return choice;
}

std::string EncoderForJob(const std::string& chosen, const std::string& workFolder)
{
    platform::ScopedHeldInput unheld;
    return EncoderForJob(chosen, workFolder, unheld.input);
}

std::string EncoderForJob(const std::string& chosen, const std::string& workFolder, platform::HeldInput& held)
{
    const std::string builtIn = workFolder + std::string(kEncoderFileName);
    if (chosen == builtIn)
        return builtIn;
    // Held first, then checked: what is checked can no longer change.
    held = platform::HoldInput(chosen).value_or(platform::HeldInput{});
    std::optional<std::string> checked = platform::ProgramToRun(chosen);
    if (!checked)
        platform::ReleaseInput(held);
    return checked.value_or(builtIn);
}

namespace {

void WriteBuiltInEncoder(const std::string& path)
{
    std::span<const unsigned char> bytes = EmbeddedEncoderBytes();
    if (bytes.empty())
        throw PlatformError("Resource xdelta not found");
    platform::WriteExecutableFile(path, bytes);
}

} // namespace

void ExtractEncoder(const std::string& workFolder)
{
    if (TrustedExternalEncoder(""))
        return;
    WriteBuiltInEncoder(workFolder + std::string(kEncoderFileName));
}

std::string ExtractTrialDecoder(const std::string& workFolder)
{
    const std::string path = workFolder + std::string(kTrialDecoderName);
    WriteBuiltInEncoder(path);
    return path;
}

} // namespace vandrel
